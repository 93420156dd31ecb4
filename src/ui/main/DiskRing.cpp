/*
 * Draws a ring gauge of used disk space and animates its arc when the figures change. setInfo()
 * stores the new figures at once, then lets m_animation move m_shown from its present value to the
 * new fraction, repainting at each step. Painting mixes both states: the arc length comes from
 * m_shown, while the colours and the percentage come from m_info and so change immediately.
 */
#include "ui/main/DiskRing.h"

#include "ui/common/Theme.h"

#include <QConicalGradient>
#include <QEasingCurve>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace {

struct RingPair {
    double above; // the pair applies when the fraction is above this
    QColor first;
    QColor second;
};

QColor srgb(double red, double green, double blue) {
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

// First match wins; the last pair is the fallback.
const std::array<RingPair, 2>& ringPairs() {
    // The limits must run from high to low because the search stops at the first match. A fraction
    // of 0.95 would take the 0.8 pair if that stood first.
    static const std::array<RingPair, 2> pairs{{
        {0.92, srgb(0.95, 0.25, 0.25), srgb(1, 0.45, 0.2)},
        {0.8, srgb(1, 0.62, 0.2), srgb(1, 0.78, 0.25)},
    }};
    return pairs;
}

// The platform's ease-out curve.
QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

// m_shown starts at the fraction of the given info, so a new ring appears at its final length
// without an animation.
DiskRing::DiskRing(const DiskInfo& info, QWidget* parent)
    : QWidget(parent), m_info(info), m_shown(usedFraction(info)) {
    setFixedSize(kSide, kSide);
    m_animation.setDuration(kAnimationMilliseconds);
    m_animation.setEasingCurve(easeOut());
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
}

// Unchanged figures return early, so a running animation is not restarted by repeated refreshes.
void DiskRing::setInfo(const DiskInfo& info) {
    if (m_info == info)
        return;
    m_info = info;
    const double target = usedFraction(info);
    // Ends any earlier run, which would otherwise carry on towards an outdated fraction. The new
    // run starts from m_shown, so a change in mid-animation continues from where the arc is.
    m_animation.stop();
    if (target != m_shown) {
        m_animation.setStartValue(m_shown);
        m_animation.setEndValue(target);
        m_animation.start();
    }
    // Needed even without an animation, since the colours and the text depend on m_info directly.
    update();
}

// With total 500 and free 125 the result is 375 / 500 = 0.75. The test on total also keeps the
// division away from zero.
double DiskRing::usedFraction(const DiskInfo& info) {
    if (info.total <= 0)
        return 0.0;
    return double(info.total - info.free) / double(info.total);
}

// The limits are exclusive: 0.85 gives the 0.8 pair, while exactly 0.8 gets the green and blue
// pair below, as does an unknown total.
std::pair<QColor, QColor> DiskRing::ringColors(const DiskInfo& info) {
    const double fraction = usedFraction(info);
    if (info.total > 0) {
        for (const RingPair& pair : ringPairs()) {
            if (fraction > pair.above)
                return {pair.first, pair.second};
        }
    }
    return {srgb(0.25, 0.78, 0.55), srgb(0.2, 0.62, 0.9)};
}

QString DiskRing::percentText(double fraction) {
    const QLocale locale;
    // Halves go to the even neighbour, as the platform's percent formatting does.
    const double percent = std::nearbyint(fraction * 100.0);
    return locale.toString(qint64(percent)) + locale.percent();
}

void DiskRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the circle is inset by half the line width. With a side of
    // 172 and a width of 16 it spans 8 to 164, and the stroke just touches the edges.
    const qreal half = kLineWidth / 2.0;
    const QRectF circle = QRectF(rect()).adjusted(half, half, -half, -half);
    const QPointF centre = circle.center();

    QPen track(Theme::withOpacity(Theme::primary(), 0.08), kLineWidth);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    // The gradient runs clockwise from the top, like the arc. Qt's conical
    // gradient runs counter-clockwise, so its stops are given in reverse.
    const auto [first, second] = ringColors(m_info);
    QConicalGradient gradient(centre, 90);
    gradient.setColorAt(0.0, second);
    gradient.setColorAt(1.0, first);
    QPen arcPen(QBrush(gradient), kLineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arcPen);
    // The lower bound keeps a dot at the top when nothing is used, drawn by the round caps; the
    // upper bound stops the arc at one full turn.
    const double trimmed = std::max(std::min(m_shown, 1.0), 0.001);
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    // Angles start at three o'clock and grow counter-clockwise, so 90 is the top and a negative
    // sweep runs clockwise. A fraction of 0.75 sweeps -270 degrees and ends at nine o'clock.
    arc.arcTo(circle, 90, -360.0 * trimmed);
    painter.drawPath(arc);

    const QFont percentFont = Theme::font(34, QFont::Bold, Theme::Design::rounded);
    const QFont captionFont = Theme::caption();
    const QFontMetrics percentMetrics(percentFont);
    const QFontMetrics captionMetrics(captionFont);
    const int spacing = 2;
    // The number and its caption are centred as one block, so the number alone sits above the
    // middle.
    const int total = percentMetrics.height() + spacing + captionMetrics.height();
    const int top = (height() - total) / 2;
    painter.setFont(percentFont);
    painter.setPen(Theme::primary());
    painter.drawText(QRect(0, top, width(), percentMetrics.height()), Qt::AlignCenter,
                     percentText());
    painter.setFont(captionFont);
    painter.setPen(Theme::secondary());
    painter.drawText(
        QRect(0, top + percentMetrics.height() + spacing, width(), captionMetrics.height()),
        Qt::AlignCenter, QStringLiteral("已用"));
}
