/*
 * Draws a two-state switch whose look depends on one number, m_position, running from 0 to 1. A
 * click goes through nextCheckState(), which animates m_position to the new end; setChecked() goes
 * through checkStateSet(), which puts it there at once. paintEvent() derives both the track colour
 * and the knob's place from it, so the two move together.
 */
#include "ui/common/SwitchButton.h"

#include "ui/common/Theme.h"

#include <QPainter>

namespace {

constexpr int kAnimationMilliseconds = 120;

} // namespace

SwitchButton::SwitchButton(Size size, QWidget* parent) : QAbstractButton(parent), m_size(size) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_animation.setDuration(kAnimationMilliseconds);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toDouble();
        update();
    });
}

QSize SwitchButton::sizeHint() const {
    return m_size == Size::mini ? QSize(26, 15) : QSize(38, 22);
}

void SwitchButton::checkStateSet() {
    // Set from code (setChecked): no animation, the switch simply is in place.
    m_animation.stop();
    m_position = isChecked() ? 1.0 : 0.0;
    update();
}

void SwitchButton::nextCheckState() {
    // The base flips the state first, so isChecked() below is the new target.
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void SwitchButton::animateTo(bool on) {
    m_animation.stop();
    // Starting from the present position lets a click halfway through turn the knob back without a
    // jump; the shorter way still takes the full duration.
    m_animation.setStartValue(m_position);
    m_animation.setEndValue(on ? 1.0 : 0.0);
    m_animation.start();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    const QRectF track((width() - hint.width()) / 2.0, (height() - hint.height()) / 2.0,
                       hint.width(), hint.height());
    const qreal radius = track.height() / 2;
    QColor off = Theme::withOpacity(QColor(Qt::black), 0.12);
    QColor on = Theme::accent();
    // Blends all four channels: halfway, the alpha is 0.12 + 0.88 * 0.5 = 0.56.
    QColor fill = QColor::fromRgbF(float(off.redF() + (on.redF() - off.redF()) * m_position),
                                   float(off.greenF() + (on.greenF() - off.greenF()) * m_position),
                                   float(off.blueF() + (on.blueF() - off.blueF()) * m_position),
                                   float(off.alphaF() + (on.alphaF() - off.alphaF()) * m_position));
    if (!isEnabled())
        fill = Theme::withOpacity(fill, 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 1.5;
    const qreal knob = track.height() - 2 * inset;
    // Regular size: the knob is 22 - 3 = 19 wide and travels 38 - 3 - 19 = 16, so its left edge
    // runs from 1.5 to 17.5.
    const qreal travel = track.width() - 2 * inset - knob;
    const QRectF circle(track.left() + inset + travel * m_position, track.top() + inset, knob,
                        knob);
    painter.setPen(QPen(Theme::withOpacity(QColor(Qt::black), 0.12), 0.5));
    painter.setBrush(isDown() ? QColor(0xee, 0xee, 0xee) : QColor(Qt::white));
    painter.drawEllipse(circle);
}
