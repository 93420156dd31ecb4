/*
 * Drives the clean screen through simulated mouse clicks and checks what its widgets show against
 * an AppState fed by ScriptedAppServices. Most tests build a Screen, which scans scripted items,
 * waits for the scan to end and then shows a CleanView over the state. A click changes the state,
 * the state's change reaches the widgets, and settle() runs before the widgets are read, except
 * where a test checks an effect that must be immediate. Gates in the script hold a scan or an AI
 * judgement open so that the in-between state can be seen. The trash tests use real files under
 * TempHome, while the other items are just records.
 */
#include <QApplication>

#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "WidgetTesting.h"

#include "app/AppState.h"
#include "platform/ByteFormat.h"
#include "ui/common/CapsuleLabel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/Theme.h"
#include "ui/main/ArchiveView.h"
#include "ui/main/CleanView.h"
#include "ui/main/ItemList.h"
#include "ui/main/ItemListFrame.h"
#include "ui/main/ItemRow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

using WidgetTesting::child;
using WidgetTesting::settle;

namespace {

// Decimal megabyte, so 1500 * 1000 bytes reads as "1.5 MB". Being qint64, it also lifts products
// such as 9000 * MB out of 32-bit range.
constexpr qint64 MB = 1000 * 1000;

// Builds a scan record without creating a file. The path is made up from the name, so a test that
// really cleans must replace it with one from TempHome::writeFile. The reason text contains the
// name: item("缓存") has the reason "缓存：缓存".
ScanItem item(const QString& name, ScanCategory category = ScanCategory::safeCache,
              qint64 size = MB, bool selected = false) {
    ScanItem result;
    result.name = name;
    result.path = QDir::homePath() + "/Library/Caches/" + name;
    result.category = category;
    result.size = size;
    result.reason = "缓存：" + name;
    result.isSelected = selected;
    return result;
}

// A state holding `items` after a finished scan, and the clean screen over it.
struct Screen {
    // The result must be scripted before scan() runs, and the scan must be over before the view is
    // built, so that the view starts from the finished items. A fixed size keeps the number of
    // rows in view and the cutting of long text comparable between tests.
    explicit Screen(const QList<ScanItem>& items, bool ai = true) {
        script.aiAvailable = ai;
        script.setScanResult(items);
        state = std::make_unique<AppState>(script.services());
        state->scan();
        QTRY_VERIFY(!state->isScanning());
        view = std::make_unique<CleanView>(state.get());
        view->resize(900, 700);
        view->show();
        settle();
    }

    ItemListFrame* frame() const { return view->frame(); }
    ItemList* list() const { return frame()->itemList(); }
    // The index counts the state's items, which include categories this screen does not list, so
    // it can differ from the position in the list. The result is null when the item has no row at
    // the moment, as for one scrolled far out of view.
    ItemRow* row(qsizetype index) const { return list()->rowFor(state->items()[index].id); }
    QString footer() const { return child<QLabel>(*view, "selectionText")->text(); }
    QPushButton* cleanButton() const { return child<QPushButton>(*view, "cleanButton"); }

    // Declaration order matters: members are destroyed in reverse, so the view goes before the
    // state it points to, and the state before the script that supplies its services.
    ScriptedAppServices script;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CleanView> view;
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row and reads its columns with QFETCH.
class TestCleanView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    // Runs before each test, and again for each data row, whereas initTestCase runs once.
    void init() { WidgetTesting::failOnUnknownSymbols(); }

    void emptyState();
    void listsTheCacheItemsInStateOrder();
    void rowDetail_data();
    void rowDetail();
    void sizeAndAge();
    void sizeAndAgeStandTogetherOnBothScreens();
    void longNameAndPathAreCutInTheMiddle();
    void footer_data();
    void footer();
    void cleanButtonWaitsForTheBusyOperation();
    void cleanButtonIsDisabledByItsOwnPress();
    void checkButtonTogglesThroughTheState();
    void askAIButton();
    void selectAll_data();
    void selectAll();
    void moveToTrash();
    void resultsAfterTheScreenClosedAreDropped();
    void longListsBuildOnlyTheRowsInView();
};

// Builds the state and view by hand because Screen waits for the scan to finish, and the first
// half of this test needs one still running.
void TestCleanView::emptyState() {
    ScriptedAppServices script;
    // The scan does find an item, but of a category this screen leaves out. The empty text must
    // therefore depend on the listed cache items and not on the state having no items at all.
    script.setScanResult({item("旧项目", ScanCategory::coldArchive)});
    // Closed before scan() so the scan cannot finish before the scanning text has been checked.
    script.scanGate().close();
    AppState state(script.services());
    state.scan();
    CleanView view(&state);
    view.show();
    settle();
    auto* empty = child<QWidget>(view, "emptyState");
    auto* text = child<ElidedLabel>(view, "emptyText");
    QVERIFY(empty->isVisible());
    QVERIFY(!child<ItemList>(view, "itemList")->isVisible());
    QCOMPARE(text->text(), QString("正在扫描…"));

    script.scanGate().open();
    QTRY_VERIFY(!state.isScanning());
    settle();
    QVERIFY(empty->isVisible());
    QCOMPARE(text->text(), QString("没有发现可清理的缓存"));
}

// Three other categories are mixed in between the cache items. Expecting "b 大" before "a 中" shows
// that the list filters without sorting by name, and the built rows must follow the same order.
void TestCleanView::listsTheCacheItemsInStateOrder() {
    Screen screen({item("b 大"), item("冷", ScanCategory::coldArchive), item("a 中"),
                   item("大文件", ScanCategory::largeFile), item("c 小"),
                   item("工具链", ScanCategory::keep)});
    QStringList names;
    for (const ScanItem& listed : screen.list()->items())
        names << listed.name;
    QCOMPARE(names, (QStringList{"b 大", "a 中", "c 小"}));
    QVERIFY(screen.list()->isVisible());
    QStringList rows;
    for (const ItemRow* row : screen.list()->visibleRows())
        rows << row->item().name;
    QCOMPARE(rows, names);
}

void TestCleanView::rowDetail_data() {
    // Held as an int so that -1 can stand for no verdict. This relies on the AIDecision values
    // being non-negative, since the test takes decision >= 0 to mean that a verdict is present.
    QTest::addColumn<int>("decision"); // -1: no verdict
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QString>("note"); // empty: none
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QColor>("badgeColor");
    QTest::addColumn<QString>("confidenceText");
    QTest::addColumn<bool>("review");
    const int del = int(AIDecision::delete_), migrate = int(AIDecision::migrate),
              keep = int(AIDecision::keep);
    // clang-format off
    QTest::newRow("delete") << del << 0.85 << "" << "可以删" << Theme::orange() << "置信度 85%" << false;
    // This row and the next pin the limit for the review mark: 0.6 is not marked, 0.59 is.
    QTest::newRow("migrate at 0.6") << migrate << 0.6 << "" << "可以迁" << Theme::blue() << "置信度 60%" << false;
    QTest::newRow("keep at 0.59") << keep << 0.59 << "" << "必须留" << Theme::green() << "置信度 59%" << true;
    QTest::newRow("certain") << del << 1.0 << "" << "可以删" << Theme::orange() << "置信度 100%" << false;
    // The confidence is shown times 100 without clamping or rescaling, so 85.0 gives 8500%, and
    // being above 0.6 it gets no review mark.
    QTest::newRow("85 given for 0.85") << del << 85.0 << "" << "可以删" << Theme::orange() << "置信度 8500%" << false;
    QTest::newRow("verdict and note") << keep << 0.9 << "必须留：正在使用" << "必须留" << Theme::green() << "置信度 90%" << false;
    QTest::newRow("note only") << -1 << 0.0 << "AI 说：可以删" << "" << QColor() << "" << false;
    QTest::newRow("reason only") << -1 << 0.0 << "" << "" << QColor() << "" << false;
    // clang-format on
}

void TestCleanView::rowDetail() {
    QFETCH(int, decision);
    QFETCH(double, confidence);
    QFETCH(QString, note);
    QFETCH(QString, badge);
    QFETCH(QColor, badgeColor);
    QFETCH(QString, confidenceText);
    QFETCH(bool, review);

    ScanItem listed = item("缓存");
    if (decision >= 0)
        listed.verdict = AIVerdict{AIDecision(decision), "判断标题", "理由", confidence};
    if (!note.isEmpty())
        listed.aiNote = note;
    Screen screen({listed});
    ItemRow* row = screen.row(0);
    QVERIFY(row);
    auto* verdictLine = child<QWidget>(*row, "verdictLine");
    auto* noteLabel = child<ElidedLabel>(*row, "note");
    auto* reason = child<ElidedLabel>(*row, "reason");
    // Exactly one of the three lines is visible: the verdict if there is one, otherwise the note,
    // otherwise the scan's reason. The "verdict and note" row has both and must show the verdict
    // line alone.
    QCOMPARE(verdictLine->isVisible(), decision >= 0);
    QCOMPARE(noteLabel->isVisible(), decision < 0 && !note.isEmpty());
    QCOMPARE(reason->isVisible(), decision < 0 && note.isEmpty());
    if (decision >= 0) {
        QCOMPARE(child<CapsuleLabel>(*row, "verdictBadge")->text(), badge);
        QCOMPARE(child<CapsuleLabel>(*row, "verdictBadge")->color(), badgeColor);
        QCOMPARE(child<ElidedLabel>(*row, "verdictTitle")->text(), QString("判断标题"));
        QCOMPARE(child<QLabel>(*row, "confidence")->text(), confidenceText);
        QCOMPARE(child<QLabel>(*row, "review")->isVisible(), review);
        QCOMPARE(child<QLabel>(*row, "review")->text(), QString("待复核"));
    } else if (!note.isEmpty()) {
        QCOMPARE(noteLabel->text(), note);
        QCOMPARE(noteLabel->symbol(), QString("sparkles"));
    } else {
        QCOMPARE(reason->text(), QString("缓存：缓存"));
    }
}

void TestCleanView::sizeAndAge() {
    // lastModified is left unset here, which must show as unknown and not as an age counted from
    // some default date.
    ScanItem undated = item("无日期", ScanCategory::safeCache, 1500 * 1000);
    ScanItem dated = item("有日期", ScanCategory::safeCache, 2 * 1000 * MB);
    dated.lastModified = QDateTime::currentDateTime().addDays(-3);
    Screen screen({undated, dated});
    QCOMPARE(child<QLabel>(*screen.row(0), "size")->text(), QString("1.5 MB"));
    QCOMPARE(child<QLabel>(*screen.row(0), "age")->text(), QString("未知"));
    QCOMPARE(child<QLabel>(*screen.row(1), "size")->text(), QString("2 GB"));
    QCOMPARE(child<QLabel>(*screen.row(1), "age")->text(), QString("3 天前"));
}

void TestCleanView::sizeAndAgeStandTogetherOnBothScreens() {
    // The three lines of text make the row taller than the size and age under
    // each other; those two keep their own spacing of 2 on both list screens.
    ScanItem cached = item("缓存", ScanCategory::safeCache, 1500 * 1000);
    ScanItem cold = item("旧项目", ScanCategory::coldArchive, 2 * 1000 * MB);
    cold.lastModified = QDateTime::currentDateTime().addDays(-400);
    Screen screen({cached, cold});
    ArchiveView archive(screen.state.get());
    archive.resize(900, 700);
    archive.show();
    settle();
    const QList<ScanItem>& items = screen.state->items();
    // Finds the item by category, so the test does not depend on positions in the state. Without a
    // match it returns a null id, and the check on row below reports a missing row by screen name.
    const auto idOf = [&](ScanCategory category) {
        for (const ScanItem& listed : items) {
            if (listed.category == category)
                return listed.id;
        }
        return QUuid();
    };
    const QList<std::pair<QString, ItemRow*>> rows{
        {"清理", screen.list()->rowFor(idOf(ScanCategory::safeCache))},
        {"归档", archive.frame()->itemList()->rowFor(idOf(ScanCategory::coldArchive))},
    };
    for (const auto& [screenName, row] : rows) {
        QVERIFY2(row, qPrintable(screenName));
        const QRect size = WidgetTesting::textRect(*child<QLabel>(*row, "size"), *row);
        const QRect age = WidgetTesting::textRect(*child<QLabel>(*row, "age"), *row);
        // Distance from the end of the size text to the start of the age text. top() + height() is
        // the first pixel row after the text, while QRect::bottom() would be one less. For
        // example, size text at top 10 with height 14 and age text at top 26 give a gap of 2. One
        // pixel either way is accepted.
        const int gap = age.top() - (size.top() + size.height());
        QVERIFY2(
            qAbs(gap - 2) <= 1,
            qPrintable(QStringLiteral("%1: %2 px between size and age").arg(screenName).arg(gap)));
    }
}

// The name has 304 characters, far more than a 900 pixel wide view can show.
void TestCleanView::longNameAndPathAreCutInTheMiddle() {
    ScanItem longOne = item("开头" + QString(300, QChar(u'长')) + "结尾");
    longOne.path = "/start/" + QString(400, 'x') + "/end";
    Screen screen({longOne});
    auto* name = child<ElidedLabel>(*screen.row(0), "name");
    auto* path = child<ElidedLabel>(*screen.row(0), "path");
    for (ElidedLabel* label : {name, path}) {
        const QString shown = label->displayedText();
        // U+2026 is the ellipsis character. Finding it while the first and last two characters
        // survive proves the cut is in the middle: the name must still begin with "开头" and end
        // with "结尾".
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.size() < label->text().size());
        QCOMPARE(shown.left(2), label->text().left(2));
        QCOMPARE(shown.right(2), label->text().right(2));
    }
}

void TestCleanView::footer_data() {
    QTest::addColumn<QList<ScanItem>>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing selected") << QList<ScanItem>{item("a"), item("b")} << "未选择" << false;
    // The sum is 1000 + 500 + 20 = 1520 MB over three items; the unselected "b" adds nothing.
    QTest::newRow("three selected")
        << QList<ScanItem>{item("a", ScanCategory::safeCache, 1000 * MB, true), item("b"),
                           item("c", ScanCategory::safeCache, 500 * MB, true),
                           item("d", ScanCategory::safeCache, 20 * MB, true)}
        << "已选 3 项 · " + ByteFormat::fileStyle(1520 * MB) << true;
    // Items of other categories can be selected in the shared state, but they neither count in
    // this footer nor enable the button.
    QTest::newRow("only other categories selected")
        << QList<ScanItem>{item("a"), item("冷", ScanCategory::coldArchive, 9000 * MB, true),
                           item("大", ScanCategory::largeFile, 9000 * MB, true)}
        << "未选择" << false;
    QTest::newRow("other categories do not add up")
        << QList<ScanItem>{item("a", ScanCategory::safeCache, 3 * MB, true),
                           item("冷", ScanCategory::coldArchive, 9000 * MB, true)}
        << "已选 1 项 · 3 MB" << true;
}

void TestCleanView::footer() {
    QFETCH(QList<ScanItem>, items);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    Screen screen(items);
    QCOMPARE(screen.footer(), text);
    QCOMPARE(screen.cleanButton()->isEnabled(), enabled);
    QCOMPARE(screen.cleanButton()->text(), QString("移到废纸篓"));
}

void TestCleanView::cleanButtonWaitsForTheBusyOperation() {
    Screen screen({item("a", ScanCategory::safeCache, MB, true)});
    QVERIFY(screen.cleanButton()->isEnabled());
    // Closed before analyzeAll() so that the state stays busy until the gate opens. The selection
    // is unchanged throughout, so the button's changes come from the busy state alone.
    screen.script.judgeGate().close();
    screen.state->analyzeAll();
    QVERIFY(screen.state->isWorking());
    settle();
    QVERIFY(!screen.cleanButton()->isEnabled());
    screen.script.judgeGate().open();
    QTRY_VERIFY(!screen.state->isWorking());
    settle();
    QVERIFY(screen.cleanButton()->isEnabled());
}

void TestCleanView::cleanButtonIsDisabledByItsOwnPress() {
    ScanItem cache = item("双击");
    // A real file, so that the first press has something to move and can succeed.
    cache.path = TempHome::instance()->writeFile("Library/Caches/双击/blob", "cached");
    Screen screen({cache});
    screen.state->setSelected([](const ScanItem&) { return true; }, true);
    settle();
    QVERIFY(screen.cleanButton()->isEnabled());

    // A second press queued behind the first, before the event loop turns again.
    QTest::mouseClick(screen.cleanButton(), Qt::LeftButton);
    // No settle() between the two clicks: the state must be busy and the button disabled before
    // the first click returns, or the second would start another clean of the same file.
    QVERIFY(screen.state->isWorking());
    QVERIFY(!screen.cleanButton()->isEnabled());
    QTest::mouseClick(screen.cleanButton(), Qt::LeftButton);
    QTRY_VERIFY(!screen.state->isWorking());
    settle();
    // Checks both sides of a double start: the clean began once, and the log holds no failure such
    // as a second attempt on the already moved file would leave.
    QCOMPARE(screen.script.eventNames().count("clean_start"), 1);
    QVERIFY(!screen.state->logLines().join('\n').contains("失败 1 项"));
}

void TestCleanView::checkButtonTogglesThroughTheState() {
    Screen screen({item("a"), item("b")});
    // QPointer turns null when its object is deleted, so the later check can tell a row updated in
    // place from one that was destroyed and rebuilt.
    QPointer<ItemRow> row = screen.row(1);
    QPointer<SymbolButton> check = child<SymbolButton>(*row, "checkButton");
    QCOMPARE(check->symbol(), QString("circle"));
    QCOMPARE(check->color(), Theme::secondary());

    QTest::mouseClick(check, Qt::LeftButton);
    // Read before settle(), so the click must reach the state directly.
    QVERIFY(screen.state->items()[1].isSelected);
    QVERIFY(!screen.state->items()[0].isSelected);
    settle();
    // The row that handled the click is the one showing the item still.
    QVERIFY(row && check);
    QCOMPARE(screen.row(1), row.data());
    QCOMPARE(check->symbol(), QString("checkmark.circle.fill"));
    QCOMPARE(check->color(), Theme::accent());
    QCOMPARE(screen.footer(), "已选 1 项 · 1 MB");

    QTest::mouseClick(check, Qt::LeftButton);
    settle();
    QVERIFY(!screen.state->items()[1].isSelected);
    QCOMPARE(check->symbol(), QString("circle"));
    QCOMPARE(screen.footer(), QString("未选择"));
}

void TestCleanView::askAIButton() {
    Screen screen({item("a"), item("b")});
    auto* ask = child<SymbolButton>(*screen.row(1), "askAIButton");
    QVERIFY(ask->isVisible());
    QCOMPARE(ask->toolTip(), QString("让 AI 判断这个能不能删"));
    // Queued before the click so that the answer is ready when the judgement is asked for.
    screen.script.queueVerdict(AIVerdict{AIDecision::delete_, "可再生缓存", "", 0.9});
    QTest::mouseClick(ask, Qt::LeftButton);
    QTRY_VERIFY(screen.state->items()[1].verdict.has_value());
    // The request carries just the clicked row's item, not the whole list.
    QCOMPARE(screen.script.judgedNames(), QStringList{"b"});
    settle();
    QVERIFY(child<QWidget>(*screen.row(1), "verdictLine")->isVisible());
    QCOMPARE(child<CapsuleLabel>(*screen.row(1), "verdictBadge")->text(), QString("可以删"));

    screen.state->setAiAvailable(false);
    settle();
    for (ItemRow* row : screen.list()->visibleRows())
        QVERIFY(!child<SymbolButton>(*row, "askAIButton")->isVisible());
}

void TestCleanView::selectAll_data() {
    QTest::addColumn<QList<bool>>("selected"); // of the three cache items
    // With everything selected already, the press must announce nothing, and it must not clear the
    // selection either.
    QTest::addColumn<int>("changes");          // announced by the state: one for the whole press
    QTest::newRow("none selected") << QList<bool>{false, false, false} << 1;
    QTest::newRow("some selected") << QList<bool>{true, false, true} << 1;
    QTest::newRow("all selected") << QList<bool>{true, true, true} << 0;
}

void TestCleanView::selectAll() {
    QFETCH(QList<bool>, selected);
    QFETCH(int, changes);
    // The cold item sits at index 1, so the cache items are at 0, 2 and 3. It must stay
    // unselected, since the button acts on what this screen lists.
    Screen screen({item("a", ScanCategory::safeCache, MB, selected[0]),
                   item("冷", ScanCategory::coldArchive),
                   item("b", ScanCategory::safeCache, MB, selected[1]),
                   item("c", ScanCategory::safeCache, MB, selected[2])});
    // Created after Screen, so the changes announced by the scan are not counted. The count is
    // read right after the click, which requires the signal to be emitted during the press.
    QSignalSpy published(screen.state.get(), &AppState::itemsChanged);
    QTest::mouseClick(child<QPushButton>(*screen.view, "selectAllButton"), Qt::LeftButton);
    QCOMPARE(published.size(), changes);
    const QList<ScanItem>& items = screen.state->items();
    QVERIFY(items[0].isSelected && items[2].isSelected && items[3].isSelected);
    QVERIFY(!items[1].isSelected);
    settle();
    QCOMPARE(screen.footer(), "已选 3 项 · 3 MB");
}

void TestCleanView::moveToTrash() {
    TempHome* home = TempHome::instance();
    ScanItem logs = item("日志");
    logs.path = home->writeFile("Library/Logs/清理测试/a.log", "log lines");
    ScanItem cache = item("缓存");
    cache.path = home->writeFile("Library/Caches/清理测试/blob", "cached");
    ScanItem kept = item("留着");
    kept.path = home->writeFile("Library/Caches/留着/blob", "kept");
    Screen screen({logs, cache, kept});
    screen.state->setSelected([](const ScanItem& i) { return i.name != "留着"; }, true);
    settle();
    // Sizes come from the scan records, 1 MB each by default, and not from the few bytes written
    // to disk.
    QCOMPARE(screen.footer(), "已选 2 项 · 2 MB");

    QTest::mouseClick(screen.cleanButton(), Qt::LeftButton);
    QVERIFY(screen.state->isWorking());
    settle();
    QVERIFY(!screen.cleanButton()->isEnabled());
    QTRY_VERIFY(!screen.state->isWorking());
    settle();
    QCOMPARE(screen.list()->items().size(), 1);
    QCOMPARE(screen.list()->items()[0].name, QString("留着"));
    QCOMPARE(screen.footer(), QString("未选择"));
    QVERIFY(!QFile::exists(logs.path));
    QVERIFY(!QFile::exists(cache.path));
    QVERIFY(QFile::exists(kept.path));
    // The XDG trash directory, where files moved to the trash keep their contents under
    // Trash/files.
    const QDir trash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     "/Trash/files");
    // A lower bound, because files trashed by other tests may be there as well.
    QVERIFY2(trash.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() >= 2,
             qPrintable(trash.path()));
}

void TestCleanView::resultsAfterTheScreenClosedAreDropped() {
    Screen screen({item("a"), item("b")});
    screen.script.judgeGate().close();
    screen.script.queueVerdict(AIVerdict{AIDecision::keep, "留", "", 0.9});
    QTest::mouseClick(child<SymbolButton>(*screen.row(0), "askAIButton"), Qt::LeftButton);
    // The script records the name although its gate is closed, so this waits until the request is
    // under way and has no answer yet.
    QTRY_COMPARE(screen.script.judgedNames(), QStringList{"a"});
    // Destroys the view while the judgement is pending; the state lives on in Screen.
    screen.view.reset();
    screen.script.judgeGate().open();
    // The verdict must still arrive in the state. The settle() after it lets queued work run, so a
    // late delivery to the destroyed widgets would show up here as a crash.
    QTRY_VERIFY(screen.state->items()[0].verdict.has_value());
    settle();
}

void TestCleanView::longListsBuildOnlyTheRowsInView() {
    QList<ScanItem> items;
    for (int i = 0; i < 2000; ++i)
        items << item(QString("缓存 %1").arg(i));
    Screen screen(items);
    ItemList* list = screen.list();
    QCOMPARE(list->items().size(), 2000);
    // Taken before scrolling and used below as the measure for how many row widgets may exist. The
    // bounds are loose so that moderate changes in row height do not break the test.
    const qsizetype inView = list->visibleRows().size();
    QVERIFY(inView > 5 && inView < 60);
    QVERIFY(screen.row(0));
    QVERIFY(!screen.row(1999));

    // No settle() follows: the rows for the new position must exist as soon as the call returns.
    list->scrollToIndex(1999);
    QVERIFY(screen.row(1995));
    QVERIFY(!screen.row(0));
    QCOMPARE(list->visibleRows().last()->item().name, QString("缓存 1999"));
    // Rows scrolled away are reused, not piled up.
    QVERIFY(list->findChildren<ItemRow*>().size() <= 2 * inView + 2);

    // Clicks a row after the scroll to show that its button acts on the item now displayed, and
    // not on one the widget showed earlier.
    QTest::mouseClick(child<SymbolButton>(*screen.row(1995), "checkButton"), Qt::LeftButton);
    QVERIFY(screen.state->items()[1995].isSelected);
    settle();
    QCOMPARE(screen.footer(), "已选 1 项 · 1 MB");
}

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
ORVANE_TEST_GUI_MAIN(TestCleanView)
#include "tst_cleanview.moc"
