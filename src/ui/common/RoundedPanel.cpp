/*
 * Paints a filled rounded rectangle over the whole widget and repaints when its fill changes.
 */
#include "ui/common/RoundedPanel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(const QColor& fill, qreal radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(radius) {}

void RoundedPanel::setFill(const QColor& fill) {
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // QPainter starts with a pen that would outline the shape.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}
