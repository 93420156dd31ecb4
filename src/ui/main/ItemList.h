#pragma once

#include "model/ScanItem.h"
#include "ui/main/ItemRow.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QUuid>

#include <array>

// The scrolling list of item rows of the clean and archive screens. Rows are
// built only for the part that is in view and reused as the list scrolls or
// changes, so a list of thousands of items builds and refreshes quickly, and a
// row is never destroyed under a click it is handling.
class ItemList final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ItemList(QWidget* parent = nullptr);

    void setItems(const QList<ScanItem>& items, bool showAI);
    const QList<ScanItem>& items() const { return m_items; }

    // The row showing the item with `id`, when it is in view.
    ItemRow* rowFor(const QUuid& id) const;
    // The rows in view, top to bottom.
    QList<ItemRow*> visibleRows() const;
    void scrollToIndex(qsizetype index);

    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 2;

Q_SIGNALS:
    void toggleRequested(const ScanItem& item);
    void askAIRequested(const ScanItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowHeight(const ScanItem& item) const;
    void measureRows();
    void updateScrollRange();
    void layoutRows();
    ItemRow* takeSpareRow();

    QList<ScanItem> m_items;
    bool m_showAI = false;
    QList<int> m_tops; // top of each row inside the padded content
    int m_contentHeight = 0;
    std::array<int, 3> m_heights{}; // per ItemRow::Detail
    QHash<QUuid, ItemRow*> m_rows;
    QList<ItemRow*> m_spare;
};
