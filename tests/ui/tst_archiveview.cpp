/*
 * Tests the archive screen against a real application state whose scan and transfer are scripted.
 * stateWith hands the wanted items to the script, runs a scan to its end and returns the state;
 * the test then adds targets, clicks in the view and compares widgets and state. ScriptedTransfer
 * replaces the steps of a run, so a transfer can be held halfway, stopped or let through. Targets
 * are kept in a file between states, so init removes it before each test.
 */
#include <QApplication>

#include "ArchiveFixtures.h"
#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "WidgetTesting.h"

#include "app/AppState.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/main/ArchiveView.h"
#include "ui/main/ItemListFrame.h"
#include "ui/wizard/TargetWizardView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Decimal units, as the labels use them: 2 * GB reads "2 GB". The product still fits an int, and
// because the constant has 64 bits, sizes such as 7 * GB are worked out without overflow.
constexpr qint64 GB = 1000 * 1000 * 1000;

// A transfer that reports half its way, then waits until the test lets it end
// or the run is stopped; the copy measures the same on both sides.
class ScriptedTransfer {
public:
    ScriptedTransfer() : m_shared(std::make_shared<Shared>()) {}

    // Changes the services in place, so it must be called before a state is built from them, as
    // stateWith does. The functions hold their own share of the flags and stay valid even if this
    // object is destroyed first.
    void install(AppServices& services) const {
        const std::shared_ptr<Shared> shared = m_shared;
        services.archiveRun.checkConnectivity = [](ArchiveEngine&, const ArchiveTarget&) {
            return true;
        };
        // An optional that holds false: the question was answered with no, which is different from
        // an empty value, where there is no answer.
        services.archiveRun.landingExisted = [](ArchiveEngine&, const ScanItem&,
                                                const ArchiveTarget&) -> std::optional<bool> {
            return false;
        };
        services.archiveRun.archive = [shared](ArchiveEngine& engine, const ScanItem& item,
                                               const ArchiveTarget&,
                                               const ArchiveEngine::Progress& progress) {
            progress(0.5, QStringLiteral("一半 ") + item.name);
            // Raised after the progress report, so a test that sees the count has also had the
            // halfway report sent.
            ++shared->started;
            // At most 3000 waits of 10 ms, about 30 seconds. After that the transfer returns as if
            // it had succeeded, so a test that forgets to release it is slow but does not hang.
            for (int waited = 0; !shared->released && waited < 3000; ++waited) {
                // Looked at every 10 ms, so a stop takes effect almost at once. The engine's own
                // cancelled error makes the run end as stopped and not as failed.
                if (engine.isCancelled())
                    throw ArchiveEngine::ArchiveError::cancelled();
                QThread::msleep(10);
            }
        };
        services.archiveRun.verify =
            [](ArchiveEngine&, const ScanItem&,
               const ArchiveTarget&) -> std::optional<ArchiveEngine::Sizes> {
            // Fixed figures, not measured: the folder in deleteAfterReachesTheRun holds four
            // bytes. Only their being equal matters, as it makes the copy count as complete.
            return ArchiveEngine::Sizes{400, 400};
        };
    }

    // Stays set once called, so transfers that begin later pass without waiting too.
    void release() { m_shared->released = true; }
    int started() const { return m_shared->started; }

private:
    struct Shared {
        // Both values are atomic because a held transfer blocks the thread it runs on, while the
        // test's thread goes on to set one and read the other.
        std::atomic<bool> released = false;
        std::atomic<int> started = 0;
    };
    std::shared_ptr<Shared> m_shared;
};

// The default path is only a name below the home folder and nothing is created there. A test that
// needs real files takes an item from ArchiveFixtures instead.
ScanItem cold(const QString& name, qint64 size, const QString& path = QString()) {
    ScanItem item;
    item.name = name;
    item.path = path.isEmpty() ? QDir::homePath() + QStringLiteral("/Projects/") + name : path;
    item.size = size;
    item.category = ScanCategory::coldArchive;
    item.reason = QStringLiteral("超过 1 年没改动");
    return item;
}

// Differs from a cold item in its category alone, so a test that treats the two differently can
// only be reacting to the category.
ScanItem cache(const QString& name, qint64 size) {
    ScanItem item = cold(name, size);
    item.category = ScanCategory::safeCache;
    return item;
}

// Host and folder are the same whatever the kind, so in these tests only the name and the kind set
// targets apart.
ArchiveTarget target(const QString& name, BackendKind kind) {
    ArchiveTarget t =
        ArchiveFixtures::targetOf(kind, QStringLiteral("me@box"), QStringLiteral("/srv/archive"));
    t.name = name;
    return t;
}

// A state listing `items` after a finished scan.
std::unique_ptr<AppState> stateWith(ScriptedAppServices& script, const QList<ScanItem>& items,
                                    const ScriptedTransfer* transfer = nullptr) {
    script.setScanResult(items);
    // The transfer is installed in this copy before the state is built from it, so the run uses
    // the scripted steps from the start.
    AppServices services = script.services();
    if (transfer)
        transfer->install(services);
    auto state = std::make_unique<AppState>(services);
    state->scan();
    // Waits with a function and a warning because the QTRY macros leave with a plain return, which
    // does not compile in a function that returns a value.
    if (!QTest::qWaitFor([&] { return !state->isScanning(); }, 20000))
        qWarning("the scan did not end");
    return state;
}

// Asks whether the widget would be visible within its window, so the answer does not depend on the
// window being on screen. A null pointer counts as not shown.
bool shown(QWidget* widget) {
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace

class TestArchiveView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    void init() {
        WidgetTesting::failOnUnknownSymbols();
        // A target saved by one test would otherwise be loaded by the next state and show up in
        // its picker.
        QFile::remove(AppState::targetsFile());
    }

    void emptyStateWhileScanningAndAfter();
    void withoutTargets();
    void targetPicker();
    void longTargetNameIsCutInThePicker();
    void kindIcon_data();
    void kindIcon();
    void activeTargetThatIsGone();
    void selectionAndSelectAll();
    void scriptedRunShowsStopAndProgress();
    void deleteAfterReachesTheRun_data();
    void deleteAfterReachesTheRun();
    void addButtonsPresentTheWizard();
};

void TestArchiveView::emptyStateWhileScanningAndAfter() {
    ScriptedAppServices script;
    script.setScanResult({cache(QStringLiteral("npm"), GB)});
    // Closed before the scan begins, so the scan is held and the view is sure to be built while it
    // is still running.
    script.scanGate().close();
    AppState state(script.services());
    state.scan();
    ArchiveView view(&state);
    view.show();
    auto* text = WidgetTesting::child<ElidedLabel>(view, "emptyText");
    QTRY_COMPARE(text->text(), QStringLiteral("正在扫描…"));
    QVERIFY(shown(WidgetTesting::child<QWidget>(view, "emptyState")));
    script.scanGate().open();
    QTRY_VERIFY(!state.isScanning());
    // Only the cache item was found: nothing to archive.
    QTRY_COMPARE(text->text(), QStringLiteral("没有发现适合归档的冷数据"));
    QVERIFY(shown(WidgetTesting::child<QWidget>(view, "emptyState")));
}

void TestArchiveView::withoutTargets() {
    ScriptedAppServices script;
    ScanItem item = cold(QStringLiteral("旧项目"), 2 * GB);
    // Selected in advance, so the missing target is the only reason left for the start button to
    // be disabled.
    item.isSelected = true;
    auto state = stateWith(script, {item});
    ArchiveView view(state.get());
    view.show();
    WidgetTesting::settle();
    QVERIFY(shown(view.addFirstButton()));
    QCOMPARE(view.addFirstButton()->text(), QStringLiteral("添加存储目标"));
    QVERIFY(!shown(view.targetPicker()));
    QVERIFY(!shown(view.kindIcon()));
    QVERIFY(!shown(view.addAnotherButton()));
    QCOMPARE(view.selectionLabel()->text(), QStringLiteral("已选 1 项 · 2 GB"));
    // Selected, but there is nowhere to send it.
    QVERIFY(!view.startButton()->isEnabled());
    QVERIFY(!shown(view.stopButton()));
    QVERIFY(!shown(view.progressBar()));
}

void TestArchiveView::targetPicker() {
    ScriptedAppServices script;
    ScanItem item = cold(QStringLiteral("旧项目"), GB);
    item.isSelected = true;
    auto state = stateWith(script, {item});
    const ArchiveTarget mac = target(QStringLiteral("书房 Mac"), BackendKind::macSSH);
    const ArchiveTarget disk = target(QStringLiteral("备份盘"), BackendKind::mountedVolume);
    // The target added last becomes the active one, which is why the picker starts on the second
    // entry below.
    state->upsertTarget(mac);
    state->upsertTarget(disk);
    ArchiveView view(state.get());
    view.show();
    WidgetTesting::settle();

    QVERIFY(!shown(view.addFirstButton()));
    QComboBox* picker = view.targetPicker();
    QVERIFY(shown(picker));
    QCOMPARE(picker->width(), 150);
    QCOMPARE(picker->count(), 2);
    QCOMPARE(picker->itemText(0), QStringLiteral("书房 Mac"));
    QCOMPARE(picker->itemText(1), QStringLiteral("备份盘"));
    QCOMPARE(picker->currentText(), QStringLiteral("备份盘"));
    QCOMPARE(view.kindIcon()->symbol(), QStringLiteral("sdcard"));
    QCOMPARE(view.addAnotherButton()->toolTip(), QStringLiteral("添加另一个存储目标"));
    QVERIFY(view.startButton()->isEnabled());

    // Choosing sets the active target, and the icon follows.
    picker->setFocus();
    // The Up key changes the choice of a closed box directly, here from the second entry to the
    // first. No list has to be opened.
    QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(state->activeTargetID(), mac.id);
    QCOMPARE(view.kindIcon()->symbol(), QStringLiteral("laptopcomputer"));
    QCOMPARE(picker->currentText(), QStringLiteral("书房 Mac"));

    // Without an active target the picker shows the first one but sets nothing,
    // and there is still nowhere to archive to.
    state->setActiveTargetID(QUuid());
    QCOMPARE(picker->currentText(), QStringLiteral("书房 Mac"));
    QVERIFY(state->activeTargetID().isNull());
    QCOMPARE(view.kindIcon()->symbol(), QStringLiteral("externaldrive"));
    QVERIFY(!view.startButton()->isEnabled());
}

void TestArchiveView::longTargetNameIsCutInThePicker() {
    ScriptedAppServices script;
    AppState state(script.services());
    const QString longName =
        QStringLiteral("书房那台一直开着的 Mac mini：二〇一九年以来全家人的全部照片与视频素材");
    state.upsertTarget(target(QStringLiteral("备份盘"), BackendKind::mountedVolume));
    // Added last and therefore active, so the box shows the long name straight away.
    state.upsertTarget(target(longName, BackendKind::nasSSH));
    ArchiveView view(&state);
    view.show();
    WidgetTesting::settle();
    QComboBox* picker = view.targetPicker();
    QCOMPARE(picker->width(), 150);
    // The list holds whole names; the closed box cuts the chosen one and tells it whole.
    QCOMPARE(picker->currentText(), longName);
    QCOMPARE(picker->toolTip(), longName);
    WidgetTesting::screenshot(&view, "archive-long-target-name");
    const QString shownText = view.targetPicker()->displayedText();
    // U+2026 is the single ellipsis character. Taking off that one character must leave the
    // beginning of the full name, which shows that the name was cut at its end and not in the
    // middle.
    QVERIFY2(shownText.endsWith(QChar(0x2026)), qPrintable(shownText));
    QVERIFY(longName.startsWith(shownText.chopped(1)));
    // The first target is the one with the short name. It fits the same 150 pixels, so the shown
    // text must be whole again, and the tooltip must follow the choice.
    state.setActiveTargetID(state.targets().constFirst().id);
    QCOMPARE(picker->toolTip(), QStringLiteral("备份盘"));
    QCOMPARE(view.targetPicker()->displayedText(), QStringLiteral("备份盘"));
}

void TestArchiveView::kindIcon_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("Mac") << BackendKind::macSSH << "laptopcomputer";
    QTest::newRow("Windows") << BackendKind::windowsSSH << "pc";
    QTest::newRow("NAS") << BackendKind::nasSSH << "externaldrive.connected.to.line.below";
    QTest::newRow("mounted disk") << BackendKind::mountedVolume << "sdcard";
}

void TestArchiveView::kindIcon() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, symbol);
    ScriptedAppServices script;
    AppState state(script.services());
    state.upsertTarget(target(QStringLiteral("t"), kind));
    ArchiveView view(&state);
    // The view is not shown here: the icon has to be right as soon as the view is built.
    QCOMPARE(view.kindIcon()->symbol(), symbol);
    // With no target to take a kind from, the plain drive is used. The picker tests expect the
    // same icon when no target is active or the active one is gone.
    QCOMPARE(ArchiveView::kindSymbol(std::nullopt), QStringLiteral("externaldrive"));
}

void TestArchiveView::activeTargetThatIsGone() {
    ScriptedAppServices script;
    ScanItem item = cold(QStringLiteral("旧项目"), GB);
    item.isSelected = true;
    auto state = stateWith(script, {item});
    state->upsertTarget(target(QStringLiteral("书房 Mac"), BackendKind::macSSH));
    ArchiveView view(state.get());
    view.show();
    WidgetTesting::settle();
    QVERIFY(view.startButton()->isEnabled());
    // A fresh id that belongs to no target. Unlike a null id, for which the picker falls back to
    // showing the first entry, this leaves the picker without a current entry.
    state->setActiveTargetID(QUuid::createUuid());
    QCOMPARE(view.kindIcon()->symbol(), QStringLiteral("externaldrive"));
    QCOMPARE(view.targetPicker()->currentIndex(), -1);
    QVERIFY(!view.startButton()->isEnabled());
}

void TestArchiveView::selectionAndSelectAll() {
    ScriptedAppServices script;
    ScanItem cacheItem = cache(QStringLiteral("npm 缓存"), 7 * GB);
    // Selected and large on purpose: if it were counted, the label would read two items and 8 GB
    // instead of one item and 1 GB.
    cacheItem.isSelected = true;
    ScanItem film = cold(QStringLiteral("素材"), GB);
    film.isSelected = true;
    auto state = stateWith(script, {cacheItem, film, cold(QStringLiteral("旧项目"), 512'000'000)});
    state->upsertTarget(target(QStringLiteral("书房 Mac"), BackendKind::macSSH));
    ArchiveView view(state.get());
    view.show();
    WidgetTesting::settle();
    // The selected cache item counts for nothing here.
    QCOMPARE(view.selectionLabel()->text(), QStringLiteral("已选 1 项 · 1 GB"));
    QTest::mouseClick(WidgetTesting::child<QPushButton>(view, "selectAllButton"), Qt::LeftButton);
    // 1,000,000,000 and 512,000,000 bytes make 1.512 GB, shown with two decimals as 1.51.
    QTRY_COMPARE(view.selectionLabel()->text(), QStringLiteral("已选 2 项 · 1.51 GB"));
    QCOMPARE(state->selectedArchiveItems().size(), 2);
    // A second press changes nothing; no row is ever deselected by it.
    QTest::mouseClick(WidgetTesting::child<QPushButton>(view, "selectAllButton"), Qt::LeftButton);
    WidgetTesting::settle();
    QCOMPARE(state->selectedArchiveItems().size(), 2);
    // The first item is the cache item, whose selection belongs to another screen. Selecting all
    // the cold items must leave it as it was.
    QVERIFY(state->items().at(0).isSelected);

    // Deselects through the state, not the view, so the label has to follow changes made
    // elsewhere. The cache item is still selected at the end, yet the label must say that nothing
    // is.
    for (const ScanItem& item : state->selectedArchiveItems())
        state->toggleSelection(item);
    QTRY_COMPARE(view.selectionLabel()->text(), QStringLiteral("未选择"));
    QVERIFY(!view.startButton()->isEnabled());
}

void TestArchiveView::scriptedRunShowsStopAndProgress() {
    ScriptedAppServices script;
    ScriptedTransfer transfer;
    ScanItem a = cold(QStringLiteral("甲"), GB), b = cold(QStringLiteral("乙"), GB);
    a.isSelected = b.isSelected = true;
    // The transfer is not released, so the run stays halfway through the first item until it is
    // stopped.
    auto state = stateWith(script, {a, b}, &transfer);
    state->upsertTarget(target(QStringLiteral("书房 Mac"), BackendKind::macSSH));
    ArchiveView view(state.get());
    view.show();
    WidgetTesting::settle();
    QVERIFY(shown(view.startButton()));
    QCOMPARE(view.startButton()->text(), QStringLiteral("开始归档"));
    QVERIFY(!shown(view.progressBar()));

    QTest::mouseClick(view.startButton(), Qt::LeftButton);
    // Checked without waiting: the state must count as working as soon as the click returns, or a
    // quick second press could start another run.
    QVERIFY(state->isWorking());
    // "停止" takes the start button's place while the run can be stopped.
    QVERIFY(!shown(view.startButton()));
    QVERIFY(shown(view.stopButton()));
    QVERIFY(view.stopButton()->isEnabled());
    QCOMPARE(view.stopButton()->text(), QStringLiteral("停止"));
    QVERIFY(shown(view.progressBar()));
    QVERIFY(shown(view.workMessageLabel()));

    // The first of two items halfway: a quarter of the run.
    QTRY_COMPARE(view.workMessageLabel()->text(), QStringLiteral("正在传：一半 甲"));
    QCOMPARE(view.progressBar()->value(), view.progressBar()->maximum() / 4);
    // Items are sent one after another, so the second has not begun while the first is held.
    QCOMPARE(transfer.started(), 1);
    view.resize(790, 680);
    WidgetTesting::screenshot(&view, QStringLiteral("archive-running"));

    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    // The message changes with the click itself, while the run goes on until the transfer notices
    // the stop. Hence the wait for its end in the next step.
    QCOMPARE(view.workMessageLabel()->text(), QStringLiteral("正在停止…"));
    QTRY_VERIFY(!state->isWorking());
    WidgetTesting::settle();
    QVERIFY(shown(view.startButton()));
    QVERIFY(!shown(view.stopButton()));
    QVERIFY(!shown(view.progressBar()));
    QCOMPARE(state->workMessage(), QStringLiteral("已停止"));
    // The items are still selected, so the start button is ready again.
    QVERIFY(view.startButton()->isEnabled());
    // Still one: the stop ended the whole run and not just the item that was under way.
    QCOMPARE(transfer.started(), 1);
}

void TestArchiveView::deleteAfterReachesTheRun_data() {
    QTest::addColumn<bool>("deleteAfter");
    QTest::newRow("off: the local folder stays") << false;
    QTest::newRow("on: removed after a measured copy") << true;
}

void TestArchiveView::deleteAfterReachesTheRun() {
    QFETCH(bool, deleteAfter);
    // A real folder below the test's own home, because this test checks whether the local data is
    // really removed.
    const QString folder = TempHome::instance()->makeDir(QStringLiteral("Projects/旧素材"));
    TempHome::instance()->writeFile(QStringLiteral("Projects/旧素材/a.txt"), "data");
    ScriptedAppServices script;
    ScriptedTransfer transfer;
    // Released before the run starts, so the transfer reports its progress and returns without
    // waiting.
    transfer.release();
    ScanItem item = ArchiveFixtures::itemFor(folder);
    item.isSelected = true;
    auto state = stateWith(script, {item}, &transfer);
    state->upsertTarget(target(QStringLiteral("书房 Mac"), BackendKind::macSSH));
    ArchiveView view(state.get());
    view.show();
    WidgetTesting::settle();
    // Deleting must be off until the user asks for it. The row that wants it therefore has to
    // click the switch.
    QVERIFY(!view.deleteAfterSwitch()->isChecked());
    QCOMPARE(view.deleteAfterSwitch()->text(), QStringLiteral("传完删本地"));
    if (deleteAfter)
        QTest::mouseClick(view.deleteAfterSwitch(), Qt::LeftButton);
    QCOMPARE(view.deleteAfterSwitch()->isChecked(), deleteAfter);
    QTest::mouseClick(view.startButton(), Qt::LeftButton);
    QTRY_VERIFY(!state->isWorking());
    // Asked once, right after the run has ended, so the removal must be part of the run and not
    // something that follows later.
    QCOMPARE(QFileInfo::exists(folder), !deleteAfter);
    // In the row without deletion the folder is still there and is cleared away for the next one.
    // For a folder that is already gone the call does nothing.
    QDir(folder).removeRecursively();
}

void TestArchiveView::addButtonsPresentTheWizard() {
    ScriptedAppServices script;
    AppState state(script.services());
    QWidget window;
    // The window owns the view, so there is no delete here. The state is declared before the
    // window and so outlives both.
    auto* view = new ArchiveView(&state, &window);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!view->wizardSheet());

    QTest::mouseClick(view->addFirstButton(), Qt::LeftButton);
    TargetWizardView* sheet = view->wizardSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // No existing target was handed over, so the sheet is adding one and not editing one.
    QVERIFY(!sheet->wizard()->existing());
    // Closing without saving leaves the screen as it was.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    // The sheet may go away only after further events have been handled, so its disappearance is
    // waited for.
    QTRY_VERIFY(!view->wizardSheet());
    QVERIFY(state.targets().isEmpty());
    QVERIFY(shown(view->addFirstButton()));

    // Through the sheet to a saved target: the header shows it on return.
    QTest::mouseClick(view->addFirstButton(), Qt::LeftButton);
    sheet = view->wizardSheet();
    QVERIFY(sheet);
    // The path through the sheet: choose the kind, go on, give the folder, go on to the probe, and
    // then two more presses to finish and save.
    sheet->wizard()->chooseKind(BackendKind::mountedVolume);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    sheet->wizard()->setPath(TempHome::instance()->makeDir(QStringLiteral("not-a-disk")));
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    // The real probe: a folder of the home's own file system is no mounted disk.
    QTRY_VERIFY(sheet->wizard()->probed());
    QCOMPARE(sheet->wizard()->checks().size(), 1);
    QCOMPARE(sheet->wizard()->checks().first().status, CheckStatus::fail);
    // The check has failed, yet the button still leads on: a failed probe is reported but does not
    // keep the target from being saved.
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    QTRY_VERIFY(!view->wizardSheet());
    QCOMPARE(state.targets().size(), 1);
    QVERIFY(shown(view->targetPicker()));
    // The test has typed no name, so the target takes that of its folder.
    QCOMPARE(view->targetPicker()->currentText(), QStringLiteral("not-a-disk"));
    QCOMPARE(view->kindIcon()->symbol(), QStringLiteral("sdcard"));

    // The other add button presents a fresh sheet, one at a time.
    QTest::mouseClick(view->addAnotherButton(), Qt::LeftButton);
    sheet = view->wizardSheet();
    QVERIFY(sheet);
    // The last sheet was set to a mounted disk. Starting with the Mac again shows that nothing is
    // carried over from it.
    QCOMPARE(sheet->wizard()->kind(), BackendKind::macSSH);
    QTest::mouseClick(view->addAnotherButton(), Qt::LeftButton);
    // The same pointer as before: the second press neither replaced the open sheet nor put another
    // one beside it.
    QCOMPARE(view->wizardSheet(), sheet);
    sheet->reject();
    QTRY_VERIFY(!view->wizardSheet());
}

// The test class is defined in this source file, so the moc output has to be included after it for
// the slots to be found and linked.
ORVANE_TEST_GUI_MAIN(TestArchiveView)
#include "tst_archiveview.moc"
