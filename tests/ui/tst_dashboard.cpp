/*
 * Drives the dashboard screen against an AppState whose services are scripted, so each test
 * decides what a scan finds, whether AI is available and when work may finish. Most tests fill the
 * script, build the state from it, show the view, change the state, call settle() and then read
 * child widgets by object name. Showing the view is itself an action: it measures the real disk
 * and starts a scan when the state has no items and none is running. Closed gates in the script
 * hold a scan or a judgement open while the controls are checked. Two tests use DiskRing alone,
 * and one goes through a whole MainWindow.
 */
#include <QApplication>

#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "WidgetTesting.h"

#include "app/AppState.h"
#include "platform/ByteFormat.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/CappedScrollArea.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Spinner.h"
#include "ui/common/Theme.h"
#include "ui/main/DashboardView.h"
#include "ui/main/ContentView.h"
#include "ui/main/DiskRing.h"
#include "ui/main/MainWindow.h"
#include "ui/main/StatTile.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using WidgetTesting::child;
using WidgetTesting::settle;

namespace {

// Decimal megabyte, 1,000,000 bytes and not 1,048,576. The 64-bit type matters for products such
// as 7000 * MB, which pass the 32-bit range.
constexpr qint64 MB = 1000 * 1000;

// Sets four fields and leaves the others at their defaults. The path is built from the name, so
// items with different names also have different paths.
ScanItem item(const QString& name, ScanCategory category, qint64 size) {
    ScanItem result;
    result.name = name;
    result.path = "/nowhere/" + name;
    result.category = category;
    result.size = size;
    return result;
}

// WindowText is the palette role a QLabel draws plain text with, so a colour can be compared
// without grabbing pixels.
QColor textColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// A state whose scan has already run, so showing the screen starts none.
void scanNow(AppState& state) {
    // QTRY_VERIFY keeps the event loop running while it polls, so work queued for this thread can
    // still be delivered during the wait.
    state.scan();
    QTRY_VERIFY(!state.isScanning());
}

} // namespace

// QTest finds the slots through the meta-object. A slot with a partner ending in _data runs once
// for each row of that partner, and init() runs before every such run.
class TestDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applied once, before the first test builds a widget, because diskCard and aiChip compare
    // widget colours with those of Theme.
    void initTestCase() { Theme::apply(*qApp); }
    // A target saved by one test would be read by the next AppState. The "no target" row of
    // targetCard needs the file gone.
    void init() {
        WidgetTesting::failOnUnknownSymbols();
        QFile::remove(AppState::targetsFile());
    }

    void diskCard_data();
    void diskCard();
    void ringDrawsClockwiseFromTheTop_data();
    void ringDrawsClockwiseFromTheTop();
    void ringAnimatesToANewFraction();
    void firstShowStartsTheFirstScan();
    void showingAgainWhileScanningStartsNoScan();
    void anEmptyScanMeansAScanOnEveryVisit();
    void scanControlsFollowTheScan();
    void analyzeAllButton();
    void tilesSumTheirCategories();
    void targetCard_data();
    void targetCard();
    void aiChip_data();
    void aiChip();
    void logCard();
    void longTextsWrapInsideTheSmallestWindow();
    void resultsAfterTheScreenClosedAreDropped();
};

// The rows sit on both sides of each limit because the limits are strict: a used share of exactly
// 0.8 or 0.92 keeps the colours of the range below. The text is rounded on its own and doesn't
// choose the colours: 1000 total with 199 free is 0.801 used, shown as 80% like the row before it,
// but already orange and yellow.
void TestDashboard::diskCard_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("freeInRed");

    // QColor keeps 16 bits for each channel and compares all of them, so these fractions have to
    // match those of DiskRing more closely than an 8-bit colour value would.
    const QColor green = QColor::fromRgbF(0.25f, 0.78f, 0.55f);
    const QColor blue = QColor::fromRgbF(0.2f, 0.62f, 0.9f);
    const QColor orange = QColor::fromRgbF(1.f, 0.62f, 0.2f);
    const QColor yellow = QColor::fromRgbF(1.f, 0.78f, 0.25f);
    const QColor red = QColor::fromRgbF(0.95f, 0.25f, 0.25f);
    const QColor flame = QColor::fromRgbF(1.f, 0.45f, 0.2f);
    // clang-format off
    QTest::newRow("volume not measured") << 0LL << 0LL << "0%" << green << blue << false << false;
    // 1000 - 466 = 534 used, which is 53.4% and is shown as 53%.
    QTest::newRow("0.534 rounds down") << 1000LL << 466LL << "53%" << green << blue << false << false;
    QTest::newRow("exactly 0.8") << 10LL << 2LL << "80%" << green << blue << false << false;
    QTest::newRow("just above 0.8") << 1000LL << 199LL << "80%" << orange << yellow << false << false;
    QTest::newRow("exactly 0.9") << 10LL << 1LL << "90%" << orange << yellow << false << false;
    // 901 of 1000 used turns the free value red, while the ring keeps orange and yellow and the
    // warning stays hidden. Those two have their own limit at 0.92.
    QTest::newRow("just above 0.9") << 1000LL << 99LL << "90%" << orange << yellow << false << true;
    QTest::newRow("exactly 0.92") << 100LL << 8LL << "92%" << orange << yellow << false << true;
    // 921 of 1000 is 92.1%, so the text is the same as in the row above, yet the colours change
    // and the warning appears.
    QTest::newRow("just above 0.92") << 1000LL << 79LL << "92%" << red << flame << true << true;
    QTest::newRow("full") << 1000LL << 0LL << "100%" << red << flame << true << true;
    // clang-format on
}

void TestDashboard::diskCard() {
    QFETCH(qint64, total);
    QFETCH(qint64, free);
    QFETCH(QString, percent);
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(bool, warning);
    QFETCH(bool, freeInRed);

    ScriptedAppServices script;
    // A finished scan alone isn't enough to keep show() quiet: with no items in the state it would
    // start another one, so the script returns one item.
    script.setScanResult({item("a", ScanCategory::safeCache, MB)});
    AppState state(script.services());
    scanNow(state);
    DashboardView view(&state);
    view.show();
    // Showing the screen measures the real volume; the case's totals come after.
    state.setDisk({total, free});
    settle();

    auto* ring = child<DiskRing>(view, "");
    // Shows that the ring has taken the totals from setDisk() in place of the real ones measured
    // by show().
    QCOMPARE(ring->info(), (DiskInfo{total, free}));
    QCOMPARE(ring->percentText(), percent);
    // ringColors() is static and works from the info alone, so this checks the choice of colours
    // and not the painted pixels.
    const auto [ringFirst, ringSecond] = DiskRing::ringColors(ring->info());
    QCOMPARE(ringFirst, first);
    QCOMPARE(ringSecond, second);
    // isHidden() reads the label's own flag. isVisible() would also depend on every parent being
    // shown.
    QCOMPARE(!child<ElidedLabel>(view, "diskWarning")->isHidden(), warning);
    auto* freeValue = child<QLabel>(view, "freeValue");
    QCOMPARE(textColor(freeValue), freeInRed ? Theme::red() : Theme::primary());
    QCOMPARE(child<QLabel>(view, "totalValue")->text(), ByteFormat::fileStyle(total));
    QCOMPARE(child<QLabel>(view, "usedValue")->text(), ByteFormat::fileStyle(total - free));
    QCOMPARE(freeValue->text(), ByteFormat::fileStyle(free));
    // The comparisons above use the same formatter on both sides, so the exact text for zero bytes
    // is fixed here once.
    if (total == 0) {
        for (const char* name : {"totalValue", "usedValue", "freeValue"})
            QCOMPARE(child<QLabel>(view, name)->text(), QString("零 KB"));
    }
}

// The sampled points lie at 0.25 (right), 0.5 (bottom) and 0.75 (left) of a clockwise turn from
// the top. A share of 0.3 passes only the first, 0.6 the first two and 0.8 all three. Drawn
// anticlockwise, 0.3 would colour the left point; started from the right, it would reach the
// bottom.
void TestDashboard::ringDrawsClockwiseFromTheTop_data() {
    QTest::addColumn<qint64>("free"); // of 1000
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<bool>("left");
    QTest::newRow("empty volume") << 1000LL << false << false << false;
    QTest::newRow("0.3") << 700LL << true << false << false;
    QTest::newRow("0.6") << 400LL << true << true << false;
    QTest::newRow("0.8") << 200LL << true << true << true;
}

void TestDashboard::ringDrawsClockwiseFromTheTop() {
    QFETCH(qint64, free);
    QFETCH(bool, right);
    QFETCH(bool, bottom);
    QFETCH(bool, left);
    // Info given to the constructor is shown at once. Only a later setInfo() animates, so a single
    // grab sees the final arc.
    DiskRing ring({1000, free});
    const QImage image = ring.grab().toImage();
    const int centre = DiskRing::kSide / 2;
    // Half a line width in from the edge is the middle of the stroke, so the samples don't fall on
    // its blended border.
    const int radius = centre - DiskRing::kLineWidth / 2;
    // Saturation tells the arc from a grey ground of whatever brightness. Neutral grey has 0,
    // while the green and blue used up to a share of 0.8 have about 173 and 198 of 255.
    const auto coloured = [&](int x, int y) { return image.pixelColor(x, y).hsvSaturation() > 80; };
    QCOMPARE(coloured(centre + radius, centre), right);
    QCOMPARE(coloured(centre, centre + radius), bottom);
    QCOMPARE(coloured(centre - radius, centre), left);
}

void TestDashboard::ringAnimatesToANewFraction() {
    DiskRing ring({100, 50});
    QCOMPARE(ring.shownFraction(), 0.5);
    // The text follows the new info at once, 90 of 100 used, while the drawn fraction sets out
    // from the old 0.5. No turn of the event loop lies between this call and the check that the
    // fraction is still below 0.9.
    ring.setInfo({100, 10});
    QCOMPARE(ring.percentText(), QString("90%"));
    QVERIFY(ring.shownFraction() < 0.9);
    // Doubles are compared with a small tolerance here, so the animation needn't end on exactly
    // the same bits as 0.9.
    QTRY_COMPARE_WITH_TIMEOUT(ring.shownFraction(), 0.9, 10000);
}

void TestDashboard::firstShowStartsTheFirstScan() {
    ScriptedAppServices script;
    script.setScanResult({item("a", ScanCategory::safeCache, MB)});
    AppState state(script.services());
    // Until the view is shown the state holds the scripted disk. The real measurement replaces it
    // in show().
    QCOMPARE(state.disk(), script.disk);
    DashboardView view(&state);
    // Building the view starts nothing; the scan belongs to showing it.
    QCOMPARE(script.scanCount(), 0);
    view.show();
    QVERIFY(state.isScanning());
    // Only the total is compared, because the free space of a real volume can change between two
    // measurements.
    QCOMPARE(state.disk().total, DiskInfo::current().total);
    QTRY_VERIFY(!state.isScanning());
    QCOMPARE(script.scanCount(), 1);

    // With items in the state a later visit starts none.
    DashboardView again(&state);
    again.show();
    settle();
    QCOMPARE(script.scanCount(), 1);
}

void TestDashboard::showingAgainWhileScanningStartsNoScan() {
    ScriptedAppServices script;
    // With the gate closed the first scan can't end early, so the second view is certain to be
    // shown while it runs.
    script.scanGate().close();
    AppState state(script.services());
    {
        // This view is destroyed at the end of the block, but the scan goes on because it belongs
        // to the state.
        DashboardView view(&state);
        view.show();
        QVERIFY(state.isScanning());
    }
    // The state has no items yet at this point, so it is only the running scan that keeps this
    // view from starting another.
    DashboardView again(&state);
    again.show();
    settle();
    script.scanGate().open();
    QTRY_VERIFY(!state.isScanning());
    QCOMPARE(script.scanCount(), 1);
}

void TestDashboard::anEmptyScanMeansAScanOnEveryVisit() {
    ScriptedAppServices script;
    AppState state(script.services());
    // A finished scan that found nothing doesn't count as done. The number of scans follows the
    // number of visits: 1 after the first pass, 2 after the second.
    for (int visit = 1; visit <= 2; ++visit) {
        DashboardView view(&state);
        view.show();
        QTRY_VERIFY(!state.isScanning());
        QCOMPARE(script.scanCount(), visit);
        QVERIFY(state.items().isEmpty());
    }
}

void TestDashboard::scanControlsFollowTheScan() {
    ScriptedAppServices script;
    // The second argument holds the messages the scan reports. They arrive while the gate still
    // keeps the scan from ending.
    script.setScanResult({item("a", ScanCategory::safeCache, MB)}, {"扫描 ~/Library/Caches"});
    script.scanGate().close();
    AppState state(script.services());
    DashboardView view(&state);
    view.show();
    auto* button = child<QPushButton>(view, "scanButton");
    auto* message = child<ElidedLabel>(view, "scanMessage");
    auto* spinner = child<Spinner>(view, "scanSpinner");
    // The message comes from the running scan and so has to be waited for. It is the sign that the
    // scan has got as far as the gate.
    QTRY_COMPARE(message->text(), QString("扫描 ~/Library/Caches"));
    QCOMPARE(button->text(), QString("扫描中…"));
    QVERIFY(!button->isEnabled());
    QVERIFY(spinner->isVisible());
    QVERIFY(spinner->isSpinning());
    QVERIFY(message->isVisible());

    script.scanGate().open();
    QTRY_VERIFY(!state.isScanning());
    settle();
    QCOMPARE(button->text(), QString("开始扫描"));
    QVERIFY(button->isEnabled());
    QVERIFY(!spinner->isVisible());
    QVERIFY(!spinner->isSpinning());
    QVERIFY(!message->isVisible());

    // The state holds an item by now, which keeps show() from scanning but not the button. One
    // scan from show() and one from the click make 2.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(state.isScanning());
    QTRY_VERIFY(!state.isScanning());
    QCOMPARE(script.scanCount(), 2);
}

// Leads the button through its states in order: hidden while AI is unavailable, shown but disabled
// without items, enabled with an item, disabled during a judgement and enabled again after it.
void TestDashboard::analyzeAllButton() {
    ScriptedAppServices script;
    script.aiAvailable = false;
    AppState state(script.services());
    scanNow(state); // finds nothing
    DashboardView view(&state);
    // Closed only after scanNow(), which would otherwise wait for a scan that cannot finish.
    script.scanGate().close();
    view.show(); // no items: a scan starts and waits at the gate
    settle();
    auto* button = child<QPushButton>(view, "analyzeAllButton");
    QVERIFY(button->isHidden());

    state.setAiAvailable(true);
    settle();
    QVERIFY(!button->isHidden());
    QVERIFY(!button->isEnabled()); // scanning, and no items

    script.setScanResult({item("a", ScanCategory::safeCache, MB)});
    script.scanGate().open();
    QTRY_VERIFY(!state.isScanning());
    // That scan ran with the old (empty) result: still no items.
    settle();
    QVERIFY(state.items().isEmpty());
    QVERIFY(!button->isEnabled());

    // This new scan is the first to pick up the item set above.
    scanNow(state);
    settle();
    QVERIFY(button->isEnabled());

    // Holds the judgement open, so the working state lasts until the disabled button has been
    // read.
    script.judgeGate().close();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(state.isWorking());
    settle();
    QVERIFY(!button->isEnabled());
    // The name is recorded while the gate is still closed, so the click has handed the state's
    // item over before the judgement may end.
    QTRY_COMPARE(script.judgedNames(), QStringList{"a"});
    script.judgeGate().open();
    QTRY_VERIFY(!state.isWorking());
    settle();
    QVERIFY(button->isEnabled());
}

void TestDashboard::tilesSumTheirCategories() {
    ScriptedAppServices script;
    // The two safeCache items are kept apart and add up to 150 MB. The largeFile item belongs to
    // none of the tiles checked below, so a sum that took it in would be off by 7000 MB.
    script.setScanResult({item("cache 1", ScanCategory::safeCache, 100 * MB),
                          item("cold", ScanCategory::coldArchive, 2000 * MB),
                          item("large", ScanCategory::largeFile, 7000 * MB),
                          item("cache 2", ScanCategory::safeCache, 50 * MB),
                          item("keep", ScanCategory::keep, 3000 * MB)});
    AppState state(script.services());
    scanNow(state);
    DashboardView view(&state);
    view.show();
    settle();
    struct Tile {
        const char* name;
        QString title;
        qint64 size;
        QString subtitle;
    };
    const QList<Tile> tiles{
        {"cacheTile", "可直接清理", 150 * MB, "缓存与日志，删了会自动重建"},
        {"coldTile", "建议归档", 2000 * MB, "长期没改动，可搬到第二台机器"},
        {"keepTile", "受保护", 3000 * MB, "工具链与系统目录，不动"},
    };
    // Sizes stay in bytes in the table and go through the same formatter as the tile, so no unit
    // or rounding is written out here.
    for (const Tile& expected : tiles) {
        auto* tile = child<StatTile>(view, expected.name);
        QCOMPARE(tile->title(), expected.title);
        QCOMPARE(tile->value(), ByteFormat::fileStyle(expected.size));
        QCOMPARE(tile->subtitle(), expected.subtitle);
    }
    // Three tiles share the row equally.
    QCOMPARE(child<StatTile>(view, "cacheTile")->width(),
             child<StatTile>(view, "keepTile")->width());
}

void TestDashboard::targetCard_data() {
    QTest::addColumn<QString>("name"); // empty: no target
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("no target") << ""
                               << ""
                               << ""
                               << "还没配置目标，去设置里加一台";
    QTest::newRow("ssh target") << "书房 Mac"
                                << "me@mini.local"
                                << "/Volumes/归档"
                                << "当前目标：书房 Mac · me@mini.local · /Volumes/归档";
    // Without a host the text keeps both separators, with nothing between them.
    QTest::newRow("mounted volume") << "移动硬盘"
                                    << ""
                                    << "/media/disk"
                                    << "当前目标：移动硬盘 ·  · /media/disk";
}

void TestDashboard::targetCard() {
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(QString, text);
    ScriptedAppServices script;
    AppState state(script.services());
    scanNow(state);
    DashboardView view(&state);
    view.show();
    // The target is added after show(), so the card has to follow a change in the state and not
    // just read it once.
    if (!name.isEmpty()) {
        ArchiveTarget target;
        target.name = name;
        // The host decides the kind, which saves the data rows a column: an empty host makes a
        // mounted volume, another one an SSH Mac.
        target.kind = host.isEmpty() ? BackendKind::mountedVolume : BackendKind::macSSH;
        target.sshHost = host;
        target.remotePath = path;
        state.upsertTarget(target);
    }
    settle();
    QCOMPARE(child<ElidedLabel>(view, "targetText")->text(), text);
}

void TestDashboard::aiChip_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    // The colours are read when the rows are made, which is after initTestCase() has applied the
    // theme.
    QTest::newRow("available") << true << "AI 已就绪" << Theme::green();
    QTest::newRow("unavailable") << false << "AI 不可用" << Theme::secondary();
}

void TestDashboard::aiChip() {
    QFETCH(bool, available);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    ScriptedAppServices script;
    // The script begins with the opposite value, so a chip that kept its first text or colour
    // would fail the row.
    script.aiAvailable = !available;
    AppState state(script.services());
    scanNow(state);
    DashboardView view(&state);
    view.show();
    state.setAiAvailable(available);
    settle();
    auto* chip = child<CapsuleLabel>(view, "aiChip");
    QCOMPARE(chip->text(), text);
    QCOMPARE(chip->color(), color);
}

void TestDashboard::logCard() {
    ScriptedAppServices script;
    script.setScanResult({item("a", ScanCategory::safeCache, MB)});
    AppState state(script.services());
    DashboardView view(&state);
    view.resize(800, 700);
    auto* card = child<QWidget>(view, "logCard");
    QVERIFY(card->isHidden());

    view.show(); // the first scan logs its line
    QTRY_VERIFY(!state.isScanning());
    settle();
    QVERIFY(!card->isHidden());
    auto* scroll = child<CappedScrollArea>(view, "logScroll");
    const int oneLine = scroll->height();
    // 110 is the height at which the area stops growing, as the end of this test shows. One line
    // takes less.
    QVERIFY(oneLine > 0 && oneLine < 110);

    // Counting from the lines already logged brings the total to 45 however many the scan wrote.
    // With one line there, the first text added is "第 2 行".
    for (int i = state.logLines().size(); i < 45; ++i)
        state.appendLog(QString("第 %1 行").arg(i + 1));
    QCOMPARE(state.logLines().size(), 45);
    settle();
    QStringList shown;
    // findChildren() returns the labels in child order, so comparing the lists also checks the
    // order of the lines.
    for (ElidedLabel* label : scroll->widget()->findChildren<ElidedLabel*>()) {
        if (!label->isHidden())
            shown << label->text();
    }
    // mid(15) of 45 lines leaves the last 30: older lines stay in the state but are no longer
    // shown.
    QCOMPARE(shown, state.logLines().mid(15));
    QCOMPARE(scroll->height(), 110);
}

void TestDashboard::longTextsWrapInsideTheSmallestWindow() {
    // Typed names, hosts and paths, some without a blank to wrap at.
    ArchiveTarget target;
    target.name =
        "书房那台一直开着的 Mac mini：二〇一九年以来全家人的全部照片、视频与剪辑素材的归档目录";
    target.kind = BackendKind::nasSSH;
    target.sshHost = "backupadministrator@thenasupintheatticbehindtheboxes.fritz.box.local";
    target.remotePath = "/volume1/" + QString("LongFolderNameWithoutAnyBlank").repeated(5) + "/end";
    // Written before the window exists, because the state inside it reads the file when it is
    // built.
    QVERIFY(AppState::writeTargetsFile({target}));
    ScriptedAppServices script;
    MainWindow window(MainWindow::Form::main, script.services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A label that demanded its full text width would push the window beyond its minimum size, so
    // this equality is already part of the check.
    QCOMPARE(window.size(), MainWindow::kMinimumSize);
    AppState* state = window.contentView()->state();
    // The window's own first scan also logs. It has to be over before the next line is added, or
    // that line might not be the last.
    QTRY_VERIFY(!state->isScanning());
    // A long path and 120 letters without a blank can only be wrapped inside a word.
    const QString logged = "已归档 " + target.remotePath + "/" + QString(120, QLatin1Char('x'));
    state->appendLog(logged);
    settle();

    QWidget* view = window.contentView()->screen();
    QVERIFY(qobject_cast<DashboardView*>(view));
    WidgetTesting::screenshot(&window, "dashboard-long-texts");
    auto* scroll = child<CappedScrollArea>(*view, "logScroll");
    // Maps the widget's right edge into the area's coordinates. mapTo() needs the area to be a
    // parent of the widget, directly or further up.
    const auto inside = [](const QWidget* widget, const QWidget* area) {
        return widget->mapTo(area, QPoint(widget->width(), 0)).x() <= area->width();
    };
    for (const char* name : {"targetCard", "aiChip", "logCard"})
        QVERIFY2(inside(child<QWidget>(*view, name), &window), name);
    // Direct children come in the order they were added, so the last one holds the newest log
    // line.
    QWidget* lastLine = scroll->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last();
    QVERIFY(inside(lastLine, scroll->viewport()));

    // Wrapped, nothing cut.
    const auto shown = [](const ElidedLabel* label) {
        // A wrap can drop the blank it breaks at, so blanks are removed here and from the expected
        // text alike. A lost letter or an ellipsis would still make the two differ.
        return label->displayedLines().join(QString()).remove(QLatin1Char(' '));
    };
    auto* line = child<ElidedLabel>(*view, "targetText");
    QVERIFY(line->displayedLines().size() > 1);
    QCOMPARE(shown(line), QString("当前目标：" + target.name + " · " + target.sshHost + " · " +
                                  target.remotePath)
                              .remove(QLatin1Char(' ')));
    auto* last = qobject_cast<ElidedLabel*>(lastLine);
    QVERIFY(last);
    QVERIFY(last->text().endsWith(logged));
    QVERIFY(last->displayedLines().size() > 1);
    QCOMPARE(shown(last), QString(last->text()).remove(QLatin1Char(' ')));
}

// The state outlives the view and still takes the scan's result. Whatever the view had connected
// must end with it, or the late result would reach a deleted object.
void TestDashboard::resultsAfterTheScreenClosedAreDropped() {
    ScriptedAppServices script;
    script.setScanResult({item("a", ScanCategory::safeCache, MB)});
    script.scanGate().close();
    AppState state(script.services());
    // Created with new because it has to be deleted in the middle of the test, while the scan
    // waits at the gate.
    auto* view = new DashboardView(&state);
    view->show();
    QVERIFY(state.isScanning());
    delete view;
    script.scanGate().open();
    QTRY_VERIFY(!state.isScanning());
    settle();
    QCOMPARE(state.items().size(), 1);
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object would be missing when linking.
ORVANE_TEST_GUI_MAIN(TestDashboard)
#include "tst_dashboard.moc"
