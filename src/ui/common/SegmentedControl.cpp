/*
 * Draws equal segments in a row and makes the one under a released left click current.
 * segmentRect() serves both the painting and the hit test, so the two agree. The click goes
 * through setCurrentIndex(), which repaints and emits currentChanged().
 */
#include "ui/common/SegmentedControl.h"

#include "ui/common/Theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kHeight = 24;
constexpr int kInset = 2;
constexpr int kTextPadding = 14;

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), m_titles(titles) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SegmentedControl::setCurrentIndex(int index) {
    // An unchanged index emits nothing, so a listener that sets the same index again does not
    // loop.
    if (index < 0 || index >= m_titles.size() || index == m_current)
        return;
    m_current = index;
    update();
    Q_EMIT currentChanged(index);
}

int SegmentedControl::segmentWidth() const {
    // The division's remainder stays free at the right: 3 titles in a width of 306 get 302 / 3 =
    // 100 each, with 2 pixels over.
    return m_titles.isEmpty() ? 0 : (width() - 2 * kInset) / int(m_titles.size());
}

QRect SegmentedControl::segmentRect(int index) const {
    return QRect(kInset + index * segmentWidth(), kInset, segmentWidth(), height() - 2 * kInset);
}

QSize SegmentedControl::sizeHint() const {
    // Every segment as wide as the widest title.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& title : m_titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // Three titles, the widest 40, ask for 3 * (40 + 28) + 4 = 208.
    return QSize(int(m_titles.size()) * (widest + 2 * kTextPadding) + 2 * kInset,
                 std::max(kHeight, metrics.height() + 8));
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the control leaves the choice as it was.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint()))
            setCurrentIndex(i);
    }
}

void SegmentedControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(QColor(Qt::black), 0.07));
    painter.drawRoundedRect(track, 6, 6);
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF segment = segmentRect(i);
        // Other segments draw a divider at their left edge, except the first and the one right
        // after the current segment. With index 1 of 4 current, only segment 3 draws one.
        if (i == m_current) {
            painter.setPen(QPen(Theme::withOpacity(QColor(Qt::black), 0.12), 0.5));
            painter.setBrush(QColor(Qt::white));
            painter.drawRoundedRect(segment, 5, 5);
        } else if (i > 0 && i - 1 != m_current) {
            painter.setPen(Theme::withOpacity(QColor(Qt::black), 0.12));
            painter.drawLine(QPointF(segment.left(), segment.top() + 5),
                             QPointF(segment.left(), segment.bottom() - 5));
        }
        QFont font = this->font();
        if (i == m_current)
            font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(isEnabled() ? Theme::primary() : Theme::tertiary());
        painter.drawText(segment, Qt::AlignCenter, m_titles[i]);
    }
}
