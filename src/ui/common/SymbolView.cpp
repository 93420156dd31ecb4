/*
 * Paints a symbol over an optional rounded square, both centred, in a widget fixed to the larger
 * of the two.
 */
#include "ui/common/SymbolView.h"

#include "ui/common/Symbols.h"

#include <QPainter>

SymbolView::SymbolView(const QString& symbolName, const QColor& color, int pixelSize,
                       QWidget* parent)
    : QWidget(parent), m_symbol(symbolName), m_color(color), m_pixelSize(pixelSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_side is still 0 here, so the first size is that of the bare symbol.
    setFixedSize(sizeHint());
    Symbols::require(m_symbol);
}

void SymbolView::setSymbol(const QString& symbolName) {
    if (m_symbol == symbolName)
        return;
    m_symbol = symbolName;
    Symbols::require(m_symbol);
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void SymbolView::setBackground(const QColor& fill, int side, qreal radius) {
    m_fill = fill;
    m_side = side;
    m_radius = radius;
    // The constructor fixed the size, so it has to be fixed again for the new side.
    setFixedSize(sizeHint());
    update();
}

QSize SymbolView::sizeHint() const {
    // A 16-pixel symbol on a 28-pixel square gives 28, leaving 6 pixels on every side of the
    // symbol.
    const int side = std::max(m_pixelSize, m_side);
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A side of 0 or less means no background.
    if (m_side > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const QRectF square((width() - m_side) / 2.0, (height() - m_side) / 2.0, m_side, m_side);
        painter.drawRoundedRect(square, m_radius, m_radius);
    }
    const QRectF glyph((width() - m_pixelSize) / 2.0, (height() - m_pixelSize) / 2.0, m_pixelSize,
                       m_pixelSize);
    Symbols::paint(painter, glyph, m_symbol, m_color);
}
