/*
 * Lays out read-only text whose height follows from its width. The size queries measure clones of
 * the document, so asking for a size leaves the visible layout alone. Resizes and font changes
 * then call updateGeometry(), which makes the surrounding layout ask again.
 */
#include "ui/common/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>
#include <memory>

SelectableText::SelectableText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setContextMenuPolicy(Qt::NoContextMenu);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setPlainText(text);
}

int SelectableText::heightForWidth(int width) const {
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    // A text width of -1 would turn wrapping off, so negative widths are raised to 1.
    copy->setTextWidth(std::max(1, width));
    return int(std::ceil(copy->size().height()));
}

QSize SelectableText::sizeHint() const {
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(-1);
    // Unwrapped, idealWidth() is the longest line; rounding up keeps a fraction of a pixel from
    // forcing a wrap.
    const int width = int(std::ceil(copy->idealWidth()));
    return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Asks for a new layout only while the height does not fit the width, so resizing settles once
    // the two agree.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

void SelectableText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void SelectableText::wheelEvent(QWheelEvent* event) {
    event->ignore();
}
