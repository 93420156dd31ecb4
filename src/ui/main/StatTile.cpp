/*
 * Builds a tile once in the constructor and afterwards changes only its value. The tile keeps no
 * copy of its texts besides the three labels: the getters read them back and setValue() writes to
 * one. Title and value stand beside the symbol, with the subtitle below both, and the whole layout
 * goes into a Card that fills the tile.
 */
#include "ui/main/StatTile.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

StatTile::StatTile(const QString& title, const QString& value, const QString& subtitle,
                   const QColor& color, const QString& icon, QWidget* parent)
    : QWidget(parent), m_title(new ElidedLabel(title)), m_value(new ElidedLabel(value)),
      m_subtitle(new ElidedLabel(subtitle)) {
    auto* symbol = new SymbolView(icon, color, 16);
    // One colour argument gives both the symbol and, at 12 percent opacity, its background.
    symbol->setBackground(Theme::withOpacity(color, 0.12), 32, 8);

    Theme::setText(m_title, Theme::font(11), Theme::secondary());
    Theme::setText(m_value, Theme::font(17, QFont::DemiBold, Theme::Design::rounded),
                   Theme::primary());
    m_value->setMinimumScaleFactor(0.7);
    Theme::setText(m_subtitle, Theme::font(10), Theme::tertiary());
    m_subtitle->setMaximumLineCount(2);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(m_title);
    texts->addWidget(m_value);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(symbol, 0, Qt::AlignVCenter);
    top->addLayout(texts, 1);

    auto* content = new QVBoxLayout;
    content->setSpacing(7);
    content->addLayout(top);
    content->addWidget(m_subtitle);

    auto* layout = new QVBoxLayout(this);
    // The card reaches the tile's edges, so gaps between tiles are up to the row that holds them.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Card(content));
    // The width comes from the row alone, so every tile of a row gets the same share.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString StatTile::title() const {
    return m_title->text();
}

QString StatTile::value() const {
    return m_value->text();
}

void StatTile::setValue(const QString& value) {
    m_value->setText(value);
}

QString StatTile::subtitle() const {
    return m_subtitle->text();
}
