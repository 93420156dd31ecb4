#pragma once

#include "model/ScanCategory.h"
#include "model/ScanItem.h"

#include <QList>
#include <QWidget>

class AppState;
class DeferredCall;
class ElidedLabel;
class ItemList;
class QStackedLayout;
class QVBoxLayout;

// The frame of the clean and archive screens: a header, a divider, the rows of
// the screen's items (or an empty state), a divider and a footer. It lists the
// items of one category, sends each row's check and ask-AI clicks to the
// application state, and selects all listed items on request. The screen fills
// the header and footer and follows `refreshed()`.
class ItemListFrame final : public QWidget {
    Q_OBJECT

public:
    ItemListFrame(AppState* state, ScanCategory category, const QString& emptySymbol,
                  const QString& emptyText, QWidget* parent = nullptr);

    QVBoxLayout* header() const { return m_header; }
    QVBoxLayout* footer() const { return m_footer; }
    ItemList* itemList() const { return m_list; }

    // Derived at the last refresh.
    const QList<ScanItem>& list() const;
    int selectedCount() const;
    qint64 selectedSize() const;
    // "未选择", or "已选 N 项 · " and the selected size.
    QString selectionText() const;
    static QString selectionText(int count, qint64 size);

    // Selects every listed item that is not selected yet, as one change.
    void selectAll();
    // Refreshes at the next turn of the event loop, however often it is asked.
    void requestRefresh();

Q_SIGNALS:
    void refreshed();

private:
    QList<ScanItem> currentList() const;
    void refresh();

    AppState* m_state;
    ScanCategory m_category;
    QString m_emptyText;
    DeferredCall* m_refresh;
    QVBoxLayout* m_header;
    QVBoxLayout* m_footer;
    QStackedLayout* m_body;
    ItemList* m_list;
    QWidget* m_empty;
    ElidedLabel* m_emptyLabel;
};
