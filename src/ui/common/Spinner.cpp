/*
 * Turns a ring of spokes by advancing m_step on a timer that runs between the show and hide
 * events, while paintEvent() derives each spoke's opacity from its distance behind m_step.
 */
#include "ui/common/Spinner.h"

#include "ui/common/Theme.h"

#include <QPainter>

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = m_diameter / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(Theme::primary());
    pen.setWidthF(std::max(1.5, m_diameter / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is darkest; the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // Age 0 gives 0.85 and age 11 gives 0.2, both multiplied into the alpha of primary().
        pen.setColor(Theme::withOpacity(Theme::primary(), 0.85 - 0.65 * age / (kSpokes - 1)));
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        // The round cap reaches half a pen width past the end, so the line stops that much short
        // to stay inside the widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}
