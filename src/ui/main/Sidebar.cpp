/*
 * Lets the user pick a screen and shows the progress of running work. Clicks and setSelection()
 * both go through the list, whose currentRowChanged handler compares the row with m_selection,
 * stores a new screen and then emits selectionChanged(). List rows follow the order of
 * NavItems::all(), so indexes convert both ways. The footer works apart from this: refreshFooter()
 * copies the working flag, message and progress from the state whenever one of them changes.
 */
#include "ui/main/Sidebar.h"

#include "app/AppState.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Symbols.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRowHeight = 30;
constexpr int kProgressSteps = 1000;

// Sidebar rows: the symbol in the accent colour and the title, on a rounded
// highlight when selected.
class SidebarDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kRowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for many rows, so the pen, font and render hint set here are
        // undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(10, 1, -10, -1);
        if (option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::withOpacity(QColor(Qt::black), 0.1));
            painter->drawRoundedRect(box, 6, 6);
        }
        const QString symbol = index.data(Qt::UserRole).toString();
        const QRectF glyph(box.left() + 8, box.center().y() - 8, 16, 16);
        Symbols::paint(*painter, glyph, symbol, Theme::accent());
        painter->setPen(Theme::primary());
        painter->setFont(Theme::body());
        // The text starts 8 px after the symbol and ends 4 px before the box edge. For a row 210
        // px wide at x 0, the box spans 10 to 200, the symbol 18 to 34 and the text 42 to 196.
        const QRectF text(glyph.right() + 8, box.top(), box.right() - glyph.right() - 12,
                          box.height());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

Sidebar::Sidebar(AppState* state, QWidget* parent) : QWidget(parent), m_state(state) {
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("screenList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new SidebarDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setFocusPolicy(Qt::NoFocus);
    for (NavItem item : NavItems::all()) {
        auto* row = new QListWidgetItem(NavItems::title(item), m_list);
        row->setData(Qt::UserRole, NavItems::symbolName(item));
        Symbols::require(NavItems::symbolName(item));
    }
    // Set before the handler below is connected, so the starting row emits no selectionChanged().
    m_list->setCurrentRow(int(NavItems::all().indexOf(m_selection)));
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // A click on the empty part of the list leaves the selection as it is.
        if (row < 0 || row >= NavItems::all().size()) {
            // This call enters the handler again with the row of m_selection, which ends at the
            // equality test without a signal.
            m_list->setCurrentRow(int(NavItems::all().indexOf(m_selection)));
            return;
        }
        const NavItem item = NavItems::all().at(row);
        if (item == m_selection)
            return;
        // Stored before the signal, so a receiver that calls selection() gets the new screen.
        m_selection = item;
        Q_EMIT selectionChanged(item);
    });
    // The highlight always names the screen shown: a click that would only clear
    // it (Ctrl on the current row) gives it back.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // setSelected() fires this signal again, but the selection is no longer empty then, so it
        // stops after one round.
        if (m_list->selectedItems().isEmpty())
            m_list->item(int(NavItems::all().indexOf(m_selection)))->setSelected(true);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(m_list, 1);
    layout->addWidget(buildFooter());

    // The loop deduces one pointer type for the whole list, so the three signals need the same
    // signature.
    for (auto signal : {&AppState::isWorkingChanged, &AppState::workMessageChanged,
                        &AppState::workProgressChanged})
        connect(m_state, signal, this, &Sidebar::refreshFooter);
    // The signals report changes only, so the first state is read here, once the footer is in the
    // layout.
    refreshFooter();
}

QWidget* Sidebar::buildHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("productHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 18, 16, 14);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("internaldrive.fill"), Theme::accent(), 20));
    row->addWidget(Theme::label(QStringLiteral("澄帆盘舟"),
                                Theme::font(17, QFont::DemiBold, Theme::Design::rounded),
                                Theme::primary()));
    row->addStretch(1);
    return header;
}

QWidget* Sidebar::buildFooter() {
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("busyFooter"));
    auto* column = new QVBoxLayout(m_footer);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    m_message = new ElidedLabel;
    m_message->setObjectName(QStringLiteral("busyMessage"));
    m_message->setMaximumLineCount(2);
    Theme::setText(m_message, Theme::caption(), Theme::secondary());
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("busyProgress"));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    column->addWidget(m_message);
    column->addWidget(m_progress);
    return m_footer;
}

// Changes m_selection only through the list's handler; choosing the current screen again emits
// nothing.
void Sidebar::setSelection(NavItem item) {
    m_list->setCurrentRow(int(NavItems::all().indexOf(item)));
}

void Sidebar::refreshFooter() {
    m_footer->setVisible(m_state->isWorking());
    m_message->setText(m_state->workMessage());
    const double progress = std::clamp(m_state->workProgress(), 0.0, 1.0);
    // Adding 0.5 rounds to the nearest step: 0.4567 gives 457.2 and so 457, and 1.0 gives 1000.
    m_progress->setValue(int(progress * kProgressSteps + 0.5));
}

void Sidebar::paintEvent(QPaintEvent*) {
    // The sidebar stands a shade apart from the detail column.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xe2, 0xe2, 0xe5));
    painter.setPen(Theme::withOpacity(QColor(Qt::black), 0.1));
    // QRect's right edge lies on the last pixel column, so the line falls inside the widget.
    painter.drawLine(rect().topRight(), rect().bottomRight());
}
