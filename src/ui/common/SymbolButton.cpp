/*
 * Paints one symbol centred in a square button and takes its opacity from the button state,
 * leaving clicks and keys to QAbstractButton.
 */
#include "ui/common/SymbolButton.h"

#include "ui/common/Symbols.h"
#include "ui/common/Theme.h"

#include <QPainter>

SymbolButton::SymbolButton(const QString& symbolName, const QColor& color, int pixelSize,
                           QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbolName), m_color(color), m_pixelSize(pixelSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Symbols::require(m_symbol);
}

void SymbolButton::setSymbol(const QString& symbolName, const QColor& color) {
    if (m_symbol == symbolName && m_color == color)
        return;
    m_symbol = symbolName;
    m_color = color;
    Symbols::require(m_symbol);
    // The size depends on the pixel size alone, so a repaint is enough and no new layout is
    // needed.
    update();
}

QSize SymbolButton::sizeHint() const {
    // A 16-pixel symbol gives a side of 16 + 2 * 2 = 20.
    const int side = m_pixelSize + 2 * kPadding;
    return QSize(side, side);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = m_color;
    // Disabled is tested first, so it wins over pressed.
    if (!isEnabled())
        color = Theme::withOpacity(color, 0.35);
    else if (isDown())
        color = Theme::withOpacity(color, 0.6);
    const QRectF glyph((width() - m_pixelSize) / 2.0, (height() - m_pixelSize) / 2.0, m_pixelSize,
                       m_pixelSize);
    Symbols::paint(painter, glyph, m_symbol, color);
}
