/*
 * Builds small widgets for the wizard and paints a rounded panel. The functions that build
 * something return a new widget, which belongs to the given parent or, without one, to the widget
 * whose layout it is put into later. wrappingLabel() supplies the text part of the composed rows.
 * RoundedPanel keeps just its radius, colours and border width; its setters schedule a repaint,
 * and paintEvent() reads the values then.
 */
#include "ui/wizard/WizardLook.h"

#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPainter>

namespace WizardLook {

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color,
                      QWidget* parent) {
    QLabel* label = Theme::label(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* symbolText(const QString& symbolName, const QString& text, const QFont& font,
                    const QColor& color, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // QFontInfo reports pixels even for a font set in points, where QFont::pixelSize() returns -1.
    // The gap follows the size: 12 pixels give 4, while 8 would give 2 and is raised to 3.
    const int side = QFontInfo(font).pixelSize();
    layout->setSpacing(std::max(3, side / 3));
    auto* symbol = new SymbolView(symbolName, color, side);
    // Centred on the first line of the text.
    const int lift = (QFontMetrics(font).height() - side) / 2;
    symbol->setContentsMargins(0, 0, 0, 0);
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, std::max(0, lift), 0, 0);
    symbolColumn->addWidget(symbol);
    symbolColumn->addStretch();
    layout->addLayout(symbolColumn);
    layout->addWidget(wrappingLabel(text, font, color), 1);
    return row;
}

QWidget* bulletRow(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(Theme::label(QStringLiteral("·"), Theme::font(10), Theme::tertiary()), 0,
                      Qt::AlignTop);
    layout->addWidget(wrappingLabel(text, Theme::font(10), Theme::secondary()), 1);
    return row;
}

// The block takes ownership of `edit`; the caller's pointer stays usable as long as the block
// lives. An empty hint adds no label, so it leaves no gap either.
QWidget* field(const QString& title, QLineEdit* edit, const QString& hint, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(Theme::label(title, Theme::font(11, QFont::Medium), Theme::secondary()));
    layout->addWidget(edit);
    if (!hint.isEmpty())
        layout->addWidget(wrappingLabel(hint, Theme::font(9), Theme::tertiary()));
    return block;
}

void showText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

QWidget* verticalDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedWidth(1);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The line is nothing but the widget's background, and a plain QWidget does not fill itself
    // from its palette without this.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::withOpacity(QColor(Qt::black), 0.1));
    line->setPalette(palette);
    return line;
}

RoundedPanel::RoundedPanel(qreal radius, const QColor& fill, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(fill) {}

void RoundedPanel::setFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void RoundedPanel::setBorder(const QColor& color, qreal width) {
    m_border = color;
    m_borderWidth = width;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the outline, so half of it would fall outside the widget and be clipped.
    // A border of 2 moves the box in by 1 on each side.
    const qreal inset = m_borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A QPen of width 0 still draws a one-pixel line, so no border has to mean no pen.
    painter.setPen(m_borderWidth > 0 ? QPen(m_border, m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, m_radius, m_radius);
}

} // namespace WizardLook
