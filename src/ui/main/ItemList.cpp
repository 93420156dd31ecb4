/*
 * Shows a long list through a small pool of row widgets. setItems() computes the top of every row
 * from heights measured once, and layoutRows() then finds the rows that meet the viewport and
 * gives each a widget. Scrolling and resizing run layoutRows() again. A widget in use is in m_rows
 * under its item's id; one that is not needed waits hidden in m_spare.
 */
#include "ui/main/ItemList.h"

#include <QScrollBar>

#include <algorithm>

ItemList::ItemList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    measureRows();
}

// The sample gains a note and then a verdict without losing the earlier fields, which works
// because ItemRow::detailOf() prefers a verdict to a note and a note to a reason.
void ItemList::measureRows() {
    // Every row of one kind of detail line has the same height, so one sample
    // of each kind measures them all.
    ScanItem sample;
    sample.name = QStringLiteral("M");
    sample.path = QStringLiteral("/M");
    sample.reason = QStringLiteral("M");
    ItemRow row(sample, true);
    m_heights[size_t(ItemRow::Detail::reason)] = row.sizeHint().height();
    sample.aiNote = QStringLiteral("M");
    row.setItem(sample, true);
    m_heights[size_t(ItemRow::Detail::note)] = row.sizeHint().height();
    sample.verdict = AIVerdict{AIDecision::keep, QStringLiteral("M"), QString(), 0.5};
    row.setItem(sample, true);
    m_heights[size_t(ItemRow::Detail::verdict)] = row.sizeHint().height();
}

int ItemList::rowHeight(const ScanItem& item) const {
    return m_heights[size_t(ItemRow::detailOf(item))];
}

// m_tops leaves out the padding. Two rows of heights 50 and 60 get tops 0 and 52, top ends at 114,
// and the content height is 20 + 114 - 2 = 132.
void ItemList::setItems(const QList<ScanItem>& items, bool showAI) {
    m_items = items;
    m_showAI = showAI;
    m_tops.resize(m_items.size());
    int top = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        m_tops[i] = top;
        top += rowHeight(m_items[i]) + kSpacing;
    }
    m_contentHeight = 2 * kPadding + (m_items.isEmpty() ? 0 : top - kSpacing);
    // The tops must be complete by now: a shorter range can move the scroll bar, which calls
    // layoutRows() through scrollContentsBy().
    updateScrollRange();
    // Still needed when the scroll position stays the same, since the items themselves may have
    // changed.
    layoutRows();
}

void ItemList::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, m_contentHeight - page));
}

ItemRow* ItemList::rowFor(const QUuid& id) const {
    return m_rows.value(id, nullptr);
}

// The hash has no useful order, so the rows are sorted by their position on screen.
QList<ItemRow*> ItemList::visibleRows() const {
    QList<ItemRow*> rows = m_rows.values();
    std::sort(rows.begin(), rows.end(),
              [](const ItemRow* a, const ItemRow* b) { return a->y() < b->y(); });
    return rows;
}

// The row lands kPadding below the top of the view, unless the end of the range stops the bar
// earlier. An index outside the list is ignored.
void ItemList::scrollToIndex(qsizetype index) {
    if (index >= 0 && index < m_tops.size())
        verticalScrollBar()->setValue(m_tops[index]);
}

// The signals are connected only when a row is built, so a reused row does not emit twice. The
// caller fills, places and shows the row.
ItemRow* ItemList::takeSpareRow() {
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    auto* row = new ItemRow(viewport());
    // The row's own copy of its item is what it stands for when clicked.
    connect(row, &ItemRow::toggleRequested, this,
            [this, row] { Q_EMIT toggleRequested(row->item()); });
    connect(row, &ItemRow::askAIRequested, this,
            [this, row] { Q_EMIT askAIRequested(row->item()); });
    return row;
}

void ItemList::layoutRows() {
    const int offset = verticalScrollBar()->value();
    const int viewHeight = viewport()->height();
    const int width = std::max(0, viewport()->width() - 2 * kPadding);

    // The first row whose bottom is below the top of the view.
    const int firstTop = offset - kPadding;
    // Finds the first top beyond firstTop and steps back one row. With tops 0, 52 and 104 and an
    // offset of 70, firstTop is 60, the search gives row 2 and the loop starts at row 1.
    auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), firstTop);
    qsizetype index = std::max<qsizetype>(0, (first - m_tops.cbegin()) - 1);

    QHash<QUuid, ItemRow*> previous;
    previous.swap(m_rows);
    for (; index < m_items.size(); ++index) {
        const int y = kPadding + m_tops[index] - offset;
        if (y >= viewHeight)
            break;
        const ScanItem& item = m_items[index];
        const int height = rowHeight(item);
        // The starting row may lie wholly above the view when the view's top edge falls in the gap
        // after it.
        if (y + height <= 0)
            continue;
        // An item that stays in view keeps its widget. Ids are expected to be unique within the
        // list.
        ItemRow* row = previous.take(item.id);
        if (!row)
            row = takeSpareRow();
        row->setItem(item, m_showAI);
        row->setGeometry(kPadding, y, width, height);
        row->show();
        m_rows.insert(item.id, row);
    }
    // Only after the loop is it known which old rows no item claimed; those become spare.
    for (ItemRow* row : std::as_const(previous)) {
        row->hide();
        m_spare.append(row);
    }
}

void ItemList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutRows();
}

// The distances are not used: every position is worked out afresh from the scroll bar's value.
void ItemList::scrollContentsBy(int, int) {
    layoutRows();
}
