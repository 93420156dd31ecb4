/*
 * Paints a text centred on a filled capsule and sizes itself to that text plus its padding.
 * Setters that can change the size also call updateGeometry(); those for colours only repaint.
 */
#include "ui/common/CapsuleLabel.h"

#include "ui/common/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

CapsuleLabel::CapsuleLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void CapsuleLabel::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void CapsuleLabel::setFillOpacity(double opacity) {
    m_fillOpacity = opacity;
    update();
}

void CapsuleLabel::setFillColor(const QColor& fill) {
    m_fill = fill;
    update();
}

void CapsuleLabel::setPadding(int horizontal, int vertical) {
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    updateGeometry();
    update();
}

QSize CapsuleLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding counts on both sides: a text 30 wide with the default 8 asks for 30 + 2 * 8 = 46.
    return QSize(metrics.horizontalAdvance(m_text) + 2 * m_horizontalPadding,
                 metrics.height() + 2 * m_verticalPadding);
}

void CapsuleLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // Half the height rounds the ends into half circles.
    const qreal radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    // m_fill is invalid until setFillColor() gives it a colour; until then the text colour at
    // m_fillOpacity fills the capsule.
    painter.setBrush(m_fill.isValid() ? m_fill : Theme::withOpacity(m_color, m_fillOpacity));
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, m_text);
}
