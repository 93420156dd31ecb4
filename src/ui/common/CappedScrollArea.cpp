/*
 * Holds a scroll area at its content's height, up to a limit, measuring again on each resize.
 */
#include "ui/common/CappedScrollArea.h"

#include <QScrollBar>

CappedScrollArea::CappedScrollArea(int heightLimit, QWidget* parent)
    : QScrollArea(parent), m_limit(heightLimit) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
}

void CappedScrollArea::fitHeight() {
    if (!widget())
        return;
    // A visible bar's width is added back, so the bar's own appearance does not change the
    // measured height.
    int width = viewport()->width();
    if (verticalScrollBar()->isVisible())
        width += verticalScrollBar()->width();
    const int wanted = widget()->hasHeightForWidth() ? widget()->heightForWidth(width)
                                                     : widget()->sizeHint().height();
    const int height = std::min(wanted, m_limit);
    // The new height comes back here through resizeEvent(); an equal one ends the round.
    if (height != this->height())
        setFixedHeight(height);
}

void CappedScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}
