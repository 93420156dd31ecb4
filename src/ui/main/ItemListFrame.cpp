/*
 * Shows the items of one category from the application state as rows, with a header and a footer
 * left for the screen to fill. Changes in the state ask for a deferred refresh, which filters the
 * items again, hands them to the row list and then emits `refreshed()`. Row clicks go straight to
 * the state and come back only through its change signals. The counts and sizes are read from the
 * row list, so they match the last refresh and not necessarily the state at this moment.
 */
#include "ui/main/ItemListFrame.h"

#include "app/AppState.h"
#include "platform/ByteFormat.h"
#include "ui/common/DeferredCall.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/ItemList.h"

#include <QStackedLayout>
#include <QVBoxLayout>

// `state` must not be null: it is connected to and read before the constructor returns.
ItemListFrame::ItemListFrame(AppState* state, ScanCategory category, const QString& emptySymbol,
                             const QString& emptyText, QWidget* parent)
    : QWidget(parent), m_state(state), m_category(category), m_emptyText(emptyText),
      m_refresh(new DeferredCall([this] { refresh(); }, this)) {
    auto* headerBox = new QWidget;
    m_header = new QVBoxLayout(headerBox);
    m_header->setContentsMargins(20, 16, 20, 16);

    m_list = new ItemList;
    m_list->setObjectName(QStringLiteral("itemList"));
    connect(m_list, &ItemList::toggleRequested, m_state, &AppState::toggleSelection);
    connect(m_list, &ItemList::askAIRequested, m_state, &AppState::askAI);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(emptySymbol, Theme::withOpacity(Theme::secondary(), 0.5), 34),
                     0, Qt::AlignHCenter);
    m_emptyLabel = new ElidedLabel;
    m_emptyLabel->setObjectName(QStringLiteral("emptyText"));
    Theme::setText(m_emptyLabel, Theme::body(), Theme::secondary());
    empty->addWidget(m_emptyLabel, 0, Qt::AlignHCenter);
    empty->addStretch(1);

    auto* bodyBox = new QWidget;
    // A stacked layout shows one page at a time, so the rows and the empty state share the same
    // space.
    m_body = new QStackedLayout(bodyBox);
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);

    auto* footerBox = new QWidget;
    m_footer = new QVBoxLayout(footerBox);
    m_footer->setContentsMargins(20, 12, 20, 12);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(headerBox);
    layout->addWidget(Theme::divider());
    layout->addWidget(bodyBox, 1);
    layout->addWidget(Theme::divider());
    layout->addWidget(footerBox);

    // Without auto-fill, a plain widget does not paint the Window colour set on its palette below.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(background);

    connect(m_state, &AppState::itemsChanged, this, &ItemListFrame::requestRefresh);
    connect(m_state, &AppState::aiAvailableChanged, this, &ItemListFrame::requestRefresh);
    connect(m_state, &AppState::isScanningChanged, this, &ItemListFrame::requestRefresh);
    // Called directly rather than requested, so `list()` is filled when the constructor returns.
    // Nobody can be connected to `refreshed()` yet, so a screen has to fill its footer once by
    // itself.
    refresh();
}

// Keeps the order of the state's items.
QList<ScanItem> ItemListFrame::currentList() const {
    QList<ScanItem> result;
    for (const ScanItem& item : m_state->items()) {
        if (item.category == m_category)
            result.append(item);
    }
    return result;
}

// Refers to the row list's own items, so copy it if it must outlast a refresh.
const QList<ScanItem>& ItemListFrame::list() const {
    return m_list->items();
}

int ItemListFrame::selectedCount() const {
    return int(std::count_if(list().cbegin(), list().cend(),
                             [](const ScanItem& item) { return item.isSelected; }));
}

qint64 ItemListFrame::selectedSize() const {
    qint64 total = 0;
    for (const ScanItem& item : list()) {
        if (item.isSelected)
            total += item.size;
    }
    return total;
}

QString ItemListFrame::selectionText() const {
    return selectionText(selectedCount(), selectedSize());
}

// A count of 0 gives "未选择" whatever the size; a count of 3 gives "已选 3 项 · " followed by the size.
QString ItemListFrame::selectionText(int count, qint64 size) {
    if (count < 1)
        return QStringLiteral("未选择");
    return QStringLiteral("已选 ") + QString::number(count) + QStringLiteral(" 项 · ") +
           ByteFormat::fileStyle(size);
}

void ItemListFrame::selectAll() {
    // The list as it is at the press, not as the last refresh saw it: one pass
    // over the state's items, one change announced however many it selects.
    const ScanCategory category = m_category;
    m_state->setSelected([category](const ScanItem& item) { return item.category == category; },
                         true);
}

void ItemListFrame::requestRefresh() {
    m_refresh->request();
}

void ItemListFrame::refresh() {
    const QList<ScanItem> items = currentList();
    m_list->setItems(items, m_state->aiAvailable());
    m_emptyLabel->setText(m_state->isScanning() ? QStringLiteral("正在扫描…") : m_emptyText);
    m_body->setCurrentWidget(items.isEmpty() ? m_empty : m_list);
    // Comes last, so that slots reading `selectedCount()` or `selectionText()` get the new list.
    Q_EMIT refreshed();
}
