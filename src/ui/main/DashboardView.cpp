/*
 * Shows the overview screen: disk usage, totals per category, the archive target with the AI
 * state, and the latest log lines. The build methods create the cards once, mostly with empty
 * values, and refresh() fills them from AppState. Change signals go to one DeferredCall whose
 * callback is refresh(), so there is a single path from state to widgets and no partial updates to
 * keep in step. Buttons call AppState directly and their effect comes back through the same
 * signals. Showing the screen reads the disk again and may start a scan.
 */
#include "ui/main/DashboardView.h"

#include "app/AppState.h"
#include "platform/ByteFormat.h"
#include "ui/common/CappedScrollArea.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/DeferredCall.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Spinner.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"
#include "ui/main/DiskRing.h"
#include "ui/main/StatTile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The height handed to the log's scroll area as its cap.
constexpr int kLogHeightLimit = 110;

// Adds up the items of one category in a single pass; an empty list or an absent category gives 0.
qint64 sizeOf(const QList<ScanItem>& items, ScanCategory category) {
    qint64 total = 0;
    for (const ScanItem& item : items) {
        if (item.category == category)
            total += item.size;
    }
    return total;
}

QLabel* totalsValue(QWidget* parent, QFont::Weight weight) {
    return Theme::label(QString(), Theme::font(15, weight, Theme::Design::rounded),
                        Theme::primary(), parent);
}

} // namespace

// The callback uses widgets that the build methods create below, so it must not run before they
// have finished.
DashboardView::DashboardView(AppState* state, QWidget* parent)
    : QWidget(parent), m_state(state), m_refresh(new DeferredCall([this] { refresh(); }, this)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(buildDiskCard());
    column->addWidget(buildTiles());
    column->addWidget(buildTargetCard());
    column->addWidget(buildLogCard());
    column->addStretch(1);

    auto* scroll = Theme::verticalScroll(content);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    Theme::setWindowBackground(this);

    // The braced list holds one pointer type, so each signal added to it must have the same
    // signature as the others.
    for (auto signal :
         {&AppState::diskChanged, &AppState::itemsChanged, &AppState::isScanningChanged,
          &AppState::scanMessageChanged, &AppState::isWorkingChanged, &AppState::aiAvailableChanged,
          &AppState::targetsChanged, &AppState::activeTargetIDChanged})
        connect(m_state, signal, m_refresh, &DeferredCall::request);
    connect(m_state, &AppState::logLinesChanged, m_refresh, &DeferredCall::request);
    // Called directly so that the labels, tiles and the scan button, which are created without
    // text, are filled before the first paint.
    refresh();
}

QWidget* DashboardView::buildDiskCard() {
    m_ring = new DiskRing(m_state->disk());

    auto* totals = new QHBoxLayout;
    totals->setSpacing(22);
    // Puts a small caption over a value label as one column. It captures by reference, which is
    // fine because it is used only inside this method.
    const auto addTotal = [&](const QString& label, QLabel* value) {
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(Theme::label(label, Theme::caption(), Theme::secondary()));
        column->addWidget(value);
        totals->addLayout(column);
    };
    m_totalValue = totalsValue(this, QFont::Medium);
    m_usedValue = totalsValue(this, QFont::Medium);
    m_freeValue = totalsValue(this, QFont::Bold);
    m_totalValue->setObjectName(QStringLiteral("totalValue"));
    m_usedValue->setObjectName(QStringLiteral("usedValue"));
    m_freeValue->setObjectName(QStringLiteral("freeValue"));
    addTotal(QStringLiteral("总容量"), m_totalValue);
    addTotal(QStringLiteral("已用"), m_usedValue);
    addTotal(QStringLiteral("可用"), m_freeValue);
    totals->addStretch(1);

    m_warning = new ElidedLabel(QStringLiteral("空间告急，建议立即清理"));
    m_warning->setObjectName(QStringLiteral("diskWarning"));
    m_warning->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
    Theme::setText(m_warning, Theme::caption(), Theme::red());

    // Has no text yet: refresh() sets it according to whether a scan is running.
    m_scanButton = new QPushButton;
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    Theme::setProminent(m_scanButton, QStringLiteral("magnifyingglass"));
    connect(m_scanButton, &QPushButton::clicked, m_state, &AppState::scan);

    m_analyzeButton = new QPushButton(QStringLiteral("AI 判断全部"));
    m_analyzeButton->setObjectName(QStringLiteral("analyzeAllButton"));
    Theme::setDefaultStyle(m_analyzeButton, QStringLiteral("sparkles"));
    connect(m_analyzeButton, &QPushButton::clicked, m_state, &AppState::analyzeAll);

    m_spinner = new Spinner(16);
    m_spinner->setObjectName(QStringLiteral("scanSpinner"));
    m_scanMessage = new ElidedLabel;
    m_scanMessage->setObjectName(QStringLiteral("scanMessage"));
    Theme::setText(m_scanMessage, Theme::caption(), Theme::secondary());
    // Lets the message take the spare width of the row, however long or short its text is.
    m_scanMessage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(10);
    actions->addWidget(m_scanButton);
    actions->addWidget(m_analyzeButton);
    actions->addWidget(m_spinner);
    actions->addWidget(m_scanMessage, 1);
    // While the message is hidden, this spacer takes the free width instead, so the buttons stay
    // at the left and do not stretch.
    actions->addStretch(0);

    auto* facts = new QVBoxLayout;
    facts->setSpacing(10);
    // Together with the stretch at the end, this centres the facts vertically beside the ring.
    facts->addStretch(1);
    facts->addWidget(Theme::label(QStringLiteral("启动盘"), Theme::headline(), Theme::primary()));
    facts->addLayout(totals);
    facts->addWidget(m_warning);
    facts->addLayout(actions);
    facts->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(26);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);
    row->addLayout(facts, 1);
    auto* card = new Card(row);
    card->setObjectName(QStringLiteral("diskCard"));
    return card;
}

// The tiles start with an empty value and get their sizes in refresh(). Equal stretch factors
// share out the width evenly.
QWidget* DashboardView::buildTiles() {
    m_cacheTile = new StatTile(QStringLiteral("可直接清理"), QString(),
                               QStringLiteral("缓存与日志，删了会自动重建"), Theme::orange(),
                               QStringLiteral("trash"));
    m_coldTile = new StatTile(QStringLiteral("建议归档"), QString(),
                              QStringLiteral("长期没改动，可搬到第二台机器"), Theme::blue(),
                              QStringLiteral("archivebox"));
    m_keepTile =
        new StatTile(QStringLiteral("受保护"), QString(), QStringLiteral("工具链与系统目录，不动"),
                     Theme::secondary(), QStringLiteral("lock.shield"));
    m_cacheTile->setObjectName(QStringLiteral("cacheTile"));
    m_coldTile->setObjectName(QStringLiteral("coldTile"));
    m_keepTile->setObjectName(QStringLiteral("keepTile"));

    auto* tiles = new QWidget;
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    for (StatTile* tile : {m_cacheTile, m_coldTile, m_keepTile})
        row->addWidget(tile, 1, Qt::AlignVCenter);
    return tiles;
}

QWidget* DashboardView::buildTargetCard() {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = Theme::label(QStringLiteral("归档到第二台 Mac"), Theme::font(11, QFont::DemiBold),
                               Theme::primary());
    texts->addWidget(title);
    // Names, hosts and paths are typed: one without a blank must not widen the card.
    m_targetText = new ElidedLabel;
    m_targetText->setObjectName(QStringLiteral("targetText"));
    m_targetText->setMaximumLineCount(ElidedLabel::kAnyLineCount);
    Theme::setText(m_targetText, Theme::caption(), Theme::secondary());
    texts->addWidget(m_targetText);

    m_aiChip = new CapsuleLabel;
    m_aiChip->setObjectName(QStringLiteral("aiChip"));
    m_aiChip->setFont(Theme::caption());
    m_aiChip->setPadding(9, 4);
    m_aiChip->setFillOpacity(0.15);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(
        new SymbolView(QStringLiteral("externaldrive.connected.to.line.below"), Theme::blue(), 22),
        0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_aiChip, 0, Qt::AlignVCenter);
    auto* card = new Card(row);
    card->setObjectName(QStringLiteral("targetCard"));
    return card;
}

// Only the scroll area and an empty column are made here; refreshLog() adds the labels to
// m_logLayout as lines appear.
QWidget* DashboardView::buildLogCard() {
    auto* lines = new QWidget;
    m_logLayout = new QVBoxLayout(lines);
    m_logLayout->setContentsMargins(0, 0, 0, 0);
    m_logLayout->setSpacing(3);
    m_logScroll = new CappedScrollArea(kLogHeightLimit);
    m_logScroll->setObjectName(QStringLiteral("logScroll"));
    m_logScroll->setWidget(lines);
    lines->setAutoFillBackground(false); // setWidget turned it on

    auto* content = new QVBoxLayout;
    content->setSpacing(6);
    content->addWidget(Theme::label(QStringLiteral("操作记录"), Theme::font(10, QFont::DemiBold),
                                    Theme::secondary()));
    content->addWidget(m_logScroll);
    m_logCard = new Card(content);
    m_logCard->setObjectName(QStringLiteral("logCard"));
    return m_logCard;
}

void DashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the minimised state is not the screen being shown.
    if (event->spontaneous())
        return;
    // Free space can change while the screen is away, so it is read anew at each real showing.
    m_state->setDisk(DiskInfo::current());
    // Results already in the state are kept when the user comes back to this screen. A scan that
    // found nothing leaves the list empty, so the next showing starts another.
    if (m_state->items().isEmpty() && !m_state->isScanning())
        m_state->scan();
}

// Rewrites every changing part from the current state, whichever signal caused the call. It
// changes nothing in AppState, so running it more often than needed costs only time.
void DashboardView::refresh() {
    const DiskInfo disk = m_state->disk();
    const double fraction = DiskRing::usedFraction(disk);
    m_ring->setInfo(disk);
    m_totalValue->setText(ByteFormat::fileStyle(disk.total));
    m_usedValue->setText(ByteFormat::fileStyle(disk.total - disk.free));
    m_freeValue->setText(ByteFormat::fileStyle(disk.free));
    // Two thresholds: a used fraction of 0.91 turns the free figure red but shows no warning,
    // while 0.93 does both. A total of 0 means there is no usable figure, so neither appears.
    Theme::setText(m_freeValue, m_freeValue->font(),
                   disk.total > 0 && fraction > 0.9 ? Theme::red() : Theme::primary());
    m_warning->setVisible(disk.total > 0 && fraction > 0.92);

    const bool scanning = m_state->isScanning();
    m_scanButton->setText(scanning ? QStringLiteral("扫描中…") : QStringLiteral("开始扫描"));
    m_scanButton->setEnabled(!scanning);
    m_analyzeButton->setVisible(m_state->aiAvailable());
    // Analysis needs items to judge and must not overlap a scan or other work. When AI is not
    // available the button is hidden, so this state does not show.
    m_analyzeButton->setEnabled(!scanning && !m_state->isWorking() && !m_state->items().isEmpty());
    m_spinner->setVisible(scanning);
    // The message is shown only during a scan; its text is still kept current, so it is right as
    // soon as the label appears.
    m_scanMessage->setVisible(scanning);
    m_scanMessage->setText(m_state->scanMessage());

    const QList<ScanItem>& items = m_state->items();
    // Each tile sums the whole list for its own category, so an item counts in one tile at most.
    m_cacheTile->setValue(ByteFormat::fileStyle(sizeOf(items, ScanCategory::safeCache)));
    m_coldTile->setValue(ByteFormat::fileStyle(sizeOf(items, ScanCategory::coldArchive)));
    m_keepTile->setValue(ByteFormat::fileStyle(sizeOf(items, ScanCategory::keep)));

    const std::optional<ArchiveTarget> target = m_state->activeTarget();
    const QString separator = QStringLiteral(" · ");
    // The target is optional: without one, the text tells the user to add one in the settings, and
    // no field of it is read.
    m_targetText->setText(target ? QStringLiteral("当前目标：") + target->name + separator +
                                       target->sshHost + separator + target->remotePath
                                 : QStringLiteral("还没配置目标，去设置里加一台"));
    const bool ai = m_state->aiAvailable();
    m_aiChip->setText(ai ? QStringLiteral("AI 已就绪") : QStringLiteral("AI 不可用"));
    m_aiChip->setColor(ai ? Theme::green() : Theme::secondary());

    refreshLog();
}

// Shows the newest lines by reusing a pool of labels that grows on demand and is not shrunk. With
// no lines at all the whole card is hidden.
void DashboardView::refreshLog() {
    const QStringList& lines = m_state->logLines();
    m_logCard->setVisible(!lines.isEmpty());
    // Takes the tail of the log. With 8 lines and a limit of 5 it starts at index 3; with 2 lines
    // the difference is -3, which is raised to 0 so that both are shown.
    const QStringList shown = lines.mid(std::max<qsizetype>(0, lines.size() - kLogLinesShown));
    while (m_logLabels.size() < shown.size()) {
        // Lines name folders and targets, so they wrap anywhere.
        auto* label = new ElidedLabel;
        label->setMaximumLineCount(ElidedLabel::kAnyLineCount);
        Theme::setText(label, Theme::font(11, QFont::Normal, Theme::Design::monospaced),
                       Theme::secondary());
        // Adding the label to the layout gives it the log's inner widget as parent, which then
        // owns it; m_logLabels only keeps the order.
        m_logLayout->addWidget(label);
        m_logLabels.append(label);
    }
    // Runs over all labels, not just the lines, so that those left over from a longer log are
    // hidden and emptied.
    for (qsizetype i = 0; i < m_logLabels.size(); ++i) {
        ElidedLabel* label = m_logLabels[i];
        label->setVisible(i < shown.size());
        label->setText(i < shown.size() ? shown[i] : QString());
    }
    // Comes last, because the height of the content depends on the texts and on which labels are
    // visible.
    m_logScroll->fitHeight();
}
