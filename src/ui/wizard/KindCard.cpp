/*
 * Makes a button whose face is a layout of child widgets. QAbstractButton supplies the click
 * handling, while the size methods ask the layout and paintEvent draws the box behind the
 * children. The selected look hangs on m_selected alone, not on the button's checked state: a
 * click does not change it, only setSelected does.
 */
#include "ui/wizard/KindCard.h"

#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/wizard/WizardLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal kRadius = 12;

} // namespace

KindCard::KindCard(BackendKind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_symbol = new SymbolView(BackendKinds::symbolName(kind), Theme::secondary(), 16);
    titleRow->addWidget(m_symbol);
    titleRow->addWidget(Theme::label(BackendKinds::title(kind), Theme::font(13, QFont::DemiBold),
                                     Theme::primary()));
    titleRow->addStretch();
    m_check = new SymbolView(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 14);
    titleRow->addWidget(m_check);
    column->addLayout(titleRow);

    column->addWidget(WizardLook::wrappingLabel(BackendKinds::tagline(kind), Theme::font(11),
                                                Theme::secondary()));
    column->addWidget(Theme::label(BackendKinds::transportLabel(kind),
                                   Theme::font(9, QFont::Normal, Theme::Design::monospaced),
                                   Theme::tertiary()));

    // Clicks anywhere on the face belong to the button.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Not redundant although m_selected starts as false: this call hides the check mark and makes
    // it keep its room.
    setSelected(false);
}

void KindCard::setSelected(bool selected) {
    m_selected = selected;
    m_symbol->setColor(selected ? Theme::accent() : Theme::secondary());
    // Hidden but keeping its room, so the title row does not move.
    QSizePolicy keep = m_check->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_check->setSizePolicy(keep);
    m_check->setVisible(selected);
    update();
}

// This and the next three methods rely on the layout that the constructor installs, so it is never
// null here.
QSize KindCard::sizeHint() const {
    return layout()->sizeHint();
}

QSize KindCard::minimumSizeHint() const {
    return layout()->minimumSize();
}

// The tagline sits in a wrapping label, so a narrower card may need more height; the parent layout
// learns this through this method and heightForWidth.
bool KindCard::hasHeightForWidth() const {
    return layout()->hasHeightForWidth();
}

int KindCard::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void KindCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = m_selected ? 1.5 : 1.0;
    // A pen is centred on the outline, so half of it would fall outside the widget and be clipped.
    // The inset of half the line prevents this: selected and 200 wide, the box runs from 0.75 to
    // 199.25 and the left stroke covers 0 to 1.5.
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setBrush(m_selected ? Theme::withOpacity(Theme::accent(), 0.08)
                                : Theme::withOpacity(Theme::primary(), 0.03));
    painter.setPen(QPen(m_selected ? Theme::withOpacity(Theme::accent(), 0.55)
                                   : Theme::withOpacity(Theme::primary(), 0.07),
                        line));
    painter.drawRoundedRect(box, kRadius, kRadius);
}
