/*
 * Drives the content view and the main window with clicks, environment variables and stored
 * defaults, and checks which screen, highlighted row or window form comes out. The views get their
 * services from a scripted object, so a test decides what a scan finds and when a judgement may
 * finish. Where a test has a partner whose name ends in _data, the partner fills a table and the
 * test runs once for each of its rows. The switches are process-wide, so init() clears them before
 * every run and a test may set them without undoing it. The later tests compare the text of the AI
 * test file, first by a direct call and then by starting the built program.
 */
#include <QApplication>

#include "ChatCompletionsServer.h"
#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "WidgetTesting.h"

#include "ai/AIBridge.h"
#include "app/AppState.h"
#include "platform/UserDefaults.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Theme.h"
#include "ui/main/AITestFile.h"
#include "ui/main/ArchiveView.h"
#include "ui/main/CleanView.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/NavItem.h"
#include "ui/main/Sidebar.h"
#include "ui/settings/AboutCard.h"
#include "ui/settings/SettingsView.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <memory>

using WidgetTesting::child;

namespace {

// The path is derived from the name, so items with different names also get different paths. The
// size is a fixed 1000 bytes because the test that uses these items looks at names and counts
// only.
ScanItem item(const QString& name, ScanCategory category) {
    ScanItem result;
    result.name = name;
    result.path = "/nowhere/" + name;
    result.category = category;
    result.size = 1000;
    return result;
}

// Clicks the sidebar row of `nav`.
void choose(ContentView& view, NavItem nav, Qt::KeyboardModifiers modifiers = {}) {
    // The row is found by its position in NavItems::all(), so this relies on the sidebar listing
    // its rows in that same order, which sidebarListsTheScreensInOrder() checks by their titles.
    QListWidget* list = view.sidebar()->list();
    QListWidgetItem* row = list->item(int(NavItems::all().indexOf(nav)));
    // The click goes to the viewport and not to the list, because visualItemRect() gives viewport
    // coordinates and the viewport is the widget that receives the mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(row).center());
}

// The titles of the highlighted sidebar rows.
QStringList highlighted(ContentView& view) {
    // Selection and current row are separate things in a QListWidget. Reading selectedItems()
    // shows a lost highlight as an empty list even while currentRow() still names a row.
    QStringList titles;
    for (QListWidgetItem* row : view.sidebar()->list()->selectedItems())
        titles << row->text();
    return titles;
}

// A file that cannot be opened reads as an empty string, so a caller can poll for a file that
// another process has not written yet.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A test added here needs its declaration in this section, or it is never called.
class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    // Runs before every data row too, not just once per test. In startPage() one row sets OV_PAGE
    // and a later one expects it to be unset, which holds only because the variable is removed in
    // between.
    void init() {
        WidgetTesting::failOnUnknownSymbols();
        qunsetenv("OV_PAGE");
        qunsetenv("OV_ABOUT");
        UserDefaults::remove(QStringLiteral("debugPage"));
        UserDefaults::remove(QStringLiteral("debugAbout"));
    }

    void navItems();
    void navItemFromText_data();
    void navItemFromText();
    void sidebarListsTheScreensInOrder();
    void screensAreMadeAfreshOnEachVisit();
    void highlightFollowsTheShownScreen();
    void startPage_data();
    void startPage();
    void busyFooterFollowsTheWork();
    void mainWindowForm();
    void aboutOnlyForm();
    void aiTestArgument_data();
    void aiTestArgument();
    void aiTestFile_data();
    void aiTestFile();
    void aiTestFileReplacesAPlantedLink();
    void applicationWritesTheAITestFile();
    void closingTheWindowQuits();
};

void TestMainWindow::navItems() {
    // The order is part of the contract: choose() turns a position in this list into a sidebar
    // row.
    QCOMPARE(NavItems::all(), (QList<NavItem>{NavItem::dashboard, NavItem::clean, NavItem::archive,
                                              NavItem::settings}));
    QStringList titles, symbols, raws;
    for (NavItem nav : NavItems::all()) {
        titles << NavItems::title(nav);
        symbols << NavItems::symbolName(nav);
        raws << NavItems::toString(nav);
    }
    QCOMPARE(titles, (QStringList{"概览", "清理", "归档", "设置"}));
    QCOMPARE(symbols, (QStringList{"gauge.with.dots.needle.67percent", "trash",
                                   "externaldrive.connected.to.line.below", "gearshape"}));
    // These are the texts fromString() takes back, as navItemFromText() shows for "archive" and
    // "settings"; the titles above are for display and are not accepted there.
    QCOMPARE(raws, (QStringList{"dashboard", "clean", "archive", "settings"}));
}

void TestMainWindow::navItemFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::newRow("archive") << "archive" << int(NavItem::archive);
    QTest::newRow("settings") << "settings" << int(NavItem::settings);
    // Matching is exact: a capital letter, the displayed title or one trailing blank is enough to
    // give no item at all.
    QTest::newRow("other letter case") << "Archive" << -1;
    QTest::newRow("title") << "归档" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("trailing blank") << "clean " << -1;
}

void TestMainWindow::navItemFromText() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<NavItem> nav = NavItems::fromString(text);
    // For a row with -1 both sides are false and the value check below is skipped. For a real item
    // both are true and the value is compared as well.
    QCOMPARE(nav.has_value(), expected >= 0);
    if (nav)
        QCOMPARE(int(*nav), expected);
}

void TestMainWindow::sidebarListsTheScreensInOrder() {
    ScriptedAppServices script;
    ContentView view(script.services());
    view.show();
    QListWidget* list = view.sidebar()->list();
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    QCOMPARE(rows, (QStringList{"概览", "清理", "归档", "设置"}));
    QCOMPARE(view.selection(), NavItem::dashboard);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(qobject_cast<DashboardView*>(view.screen()));
    // The sidebar's width has to stay within its two limits in a view that was shown without an
    // explicit size.
    QVERIFY(view.sidebar()->width() >= Sidebar::kMinimumWidth);
    QVERIFY(view.sidebar()->width() <= Sidebar::kMaximumWidth);

    choose(view, NavItem::clean);
    QCOMPARE(view.selection(), NavItem::clean);
    QVERIFY(qobject_cast<CleanView*>(view.screen()));
    choose(view, NavItem::archive);
    QVERIFY(qobject_cast<ArchiveView*>(view.screen()));
    choose(view, NavItem::settings);
    QCOMPARE(view.selection(), NavItem::settings);
    QVERIFY(qobject_cast<SettingsView*>(view.screen()));
    QCOMPARE(list->currentRow(), 3);
    // The one state reaches every screen.
    QCOMPARE(view.findChildren<AppState*>().size(), 1);
}

void TestMainWindow::screensAreMadeAfreshOnEachVisit() {
    ScriptedAppServices script;
    ContentView view(script.services());
    view.show();
    // A QPointer turns null when its widget is destroyed, which tells a deleted screen from one
    // that is merely hidden.
    QPointer<QWidget> first = view.screen();
    choose(view, NavItem::settings);
    QPointer<QWidget> settings = view.screen();
    choose(view, NavItem::dashboard);
    // QTRY_VERIFY keeps the event loop running while it polls, so the check holds whether the old
    // screens are deleted at once or by a deferred delete.
    QTRY_VERIFY(!first && !settings);
    QVERIFY(qobject_cast<DashboardView*>(view.screen()));
    // The state is not made again.
    AppState* state = view.state();
    choose(view, NavItem::settings);
    QCOMPARE(view.state(), state);
    // The state is not a child of the screen, so replacing the screen cannot destroy the state
    // with it.
    QCOMPARE(view.screen()->findChild<AppState*>(), nullptr);
}

void TestMainWindow::highlightFollowsTheShownScreen() {
    ScriptedAppServices script;
    ContentView view(script.services());
    view.show();
    QCOMPARE(highlighted(view), QStringList{"概览"});
    // A Ctrl-click on the shown screen's row neither clears its highlight nor
    // changes the screen.
    QPointer<QWidget> dashboard = view.screen();
    choose(view, NavItem::dashboard, Qt::ControlModifier);
    WidgetTesting::settle();
    QCOMPARE(highlighted(view), QStringList{"概览"});
    QCOMPARE(view.selection(), NavItem::dashboard);
    // Compares the widget itself. A rebuilt dashboard would pass the selection check above but
    // fail here, as the QPointer would be null or name another widget.
    QCOMPARE(view.screen(), dashboard.data());
    // On another row it moves both.
    choose(view, NavItem::archive, Qt::ControlModifier);
    QCOMPARE(highlighted(view), QStringList{"归档"});
    QCOMPARE(view.selection(), NavItem::archive);
    QVERIFY(qobject_cast<ArchiveView*>(view.screen()));
    choose(view, NavItem::archive, Qt::ControlModifier);
    QCOMPARE(highlighted(view), QStringList{"归档"});
    QVERIFY(qobject_cast<ArchiveView*>(view.screen()));
    // A click below the rows changes nothing either.
    QListWidget* list = view.sidebar()->list();
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    // The point lies 20 pixels under the bottom edge of the last row, level with its centre, so it
    // meets the viewport but no item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(last.center().x(), last.bottom() + 20));
    QCOMPARE(highlighted(view), QStringList{"归档"});
    QCOMPARE(view.selection(), NavItem::archive);
}

void TestMainWindow::startPage_data() {
    QTest::addColumn<QByteArray>("environment"); // OV_PAGE; "-" leaves it unset
    QTest::addColumn<QString>("stored");         // debugPage; empty leaves it unset
    QTest::addColumn<int>("expected");
    QTest::newRow("settings") << QByteArray("settings") << "" << int(NavItem::settings);
    QTest::newRow("other letter case") << QByteArray("Settings") << "" << int(NavItem::dashboard);
    QTest::newRow("another page") << QByteArray("dashboard") << "" << int(NavItem::dashboard);
    // "clean" is a valid item name for NavItems::fromString(), yet as a start page it is ignored
    // and the dashboard stays.
    QTest::newRow("clean is not a start page")
        << QByteArray("clean") << "" << int(NavItem::dashboard);
    // Set but empty is not the same as unset. The empty variable names no start page, and its
    // presence alone keeps the stored "settings" from being looked at.
    QTest::newRow("empty variable wins over the default")
        << QByteArray("") << "settings" << int(NavItem::dashboard);
    QTest::newRow("default") << QByteArray("-") << "settings" << int(NavItem::settings);
    QTest::newRow("nothing") << QByteArray("-") << "" << int(NavItem::dashboard);
}

void TestMainWindow::startPage() {
    QFETCH(QByteArray, environment);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    if (environment != "-")
        qputenv("OV_PAGE", environment);
    if (!stored.isEmpty())
        UserDefaults::setValue(QStringLiteral("debugPage"), stored);
    ScriptedAppServices script;
    ContentView view(script.services());
    // The start page takes effect on show(), not in the constructor: even in the rows that expect
    // settings, the selection is still the dashboard here.
    QCOMPARE(view.selection(), NavItem::dashboard);
    view.show();
    QCOMPARE(int(view.selection()), expected);
    // Compares a row number with an enum value, so the values of NavItem have to match the sidebar
    // rows, 0 for the dashboard and 3 for settings.
    QCOMPARE(view.sidebar()->list()->currentRow(), expected);
    QCOMPARE(qobject_cast<SettingsView*>(view.screen()) != nullptr,
             expected == int(NavItem::settings));
}

void TestMainWindow::busyFooterFollowsTheWork() {
    ScriptedAppServices script;
    // Eleven characters repeated twelve times make 132, too many for the two lines of the footer,
    // so the message has to be cut.
    const QString longName = QString("一个名字非常长的文件夹").repeated(12);
    script.setScanResult(
        {item(longName, ScanCategory::safeCache), item("second", ScanCategory::coldArchive)});
    AppState* state;
    ContentView view(script.services());
    state = view.state();
    view.resize(1000, 680);
    view.show();
    // The test never calls scan(); opening the view sets one off. Waiting for both items matters,
    // since analyzeAll() would otherwise have less to judge and the footer would not count to 2.
    QTRY_VERIFY(!state->isScanning() && state->items().size() == 2);
    Sidebar* sidebar = view.sidebar();
    QVERIFY(!sidebar->footer()->isVisible());

    // A closed gate holds the first judgement back, which freezes the work at "1/2" for as long as
    // the footer is being checked. It has to be closed before analyzeAll() starts.
    script.judgeGate().close();
    state->analyzeAll();
    QVERIFY(state->isWorking());
    QTRY_COMPARE(sidebar->footerMessage()->text(), "AI 判断中 1/2：" + longName);
    QVERIFY(sidebar->footer()->isVisible());
    QCOMPARE(sidebar->footerMessage()->displayedLines().size(), 2);
    // Both lines have room.
    ElidedLabel* message = sidebar->footerMessage();
    QTRY_VERIFY(message->height() >= message->heightForWidth(message->width()));
    QVERIFY(message->height() >= 2 * message->fontMetrics().lineSpacing());
    // 0x2026 is the ellipsis. It stands at the end because the message is cut there and not in the
    // middle.
    QVERIFY(sidebar->footerMessage()->displayedText().endsWith(QChar(0x2026)));
    // The text counts the item in hand and the bar counts finished ones, so "1/2" goes with a
    // value of 0.
    QCOMPARE(sidebar->footerProgress()->value(), 0);

    script.judgeGate().open();
    QTRY_VERIFY(!state->isWorking());
    QVERIFY(!sidebar->footer()->isVisible());
}

void TestMainWindow::mainWindowForm() {
    ScriptedAppServices script;
    MainWindow window(MainWindow::Form::main, script.services());
    QCOMPARE(window.windowTitle(), "澄帆盘舟");
    QVERIFY(window.contentView());
    QVERIFY(!window.aboutCard());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.minimumSize(), QSize(1000, 680));
    // Asks for less than the minimum on purpose: Qt raises the size to 1000 by 680, and the detail
    // column must still have its own minimum beside the sidebar.
    window.resize(600, 400);
    QVERIFY(window.width() >= 1000 && window.height() >= 680);
    QWidget* detail = window.findChild<QWidget*>("detailColumn");
    QVERIFY(detail->width() >= ContentView::kDetailMinimumWidth);
    QVERIFY(detail->height() >= ContentView::kDetailMinimumHeight);
    // init() has cleared both about switches, so the flags give the main form.
    QCOMPARE(MainWindow::formFromFlags(), MainWindow::Form::main);
}

void TestMainWindow::aboutOnlyForm() {
    // The variable stays set until the next init() removes it.
    qputenv("OV_ABOUT", "1");
    QCOMPARE(MainWindow::formFromFlags(), MainWindow::Form::aboutOnly);
    // No services are passed, because this form makes neither a content view nor a state that
    // would use them.
    MainWindow window(MainWindow::formFromFlags());
    QCOMPARE(window.windowTitle(), "澄帆盘舟");
    QVERIFY(window.aboutCard());
    QVERIFY(!window.contentView());
    // No state is made for the about card alone.
    QVERIFY(window.findChildren<AppState*>().isEmpty());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(760, 740));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(window.aboutCard()->isVisible());
    const QPoint corner = window.aboutCard()->mapTo(&window, QPoint(0, 0));
    // The card's top left corner in window coordinates, which is a margin of 24 pixels at the left
    // and at the top.
    QCOMPARE(corner, QPoint(24, 24));
}

void TestMainWindow::aiTestArgument_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("requested");
    QTest::newRow("alone") << QStringList{"orvane", "--aitest"} << true;
    QTest::newRow("among others") << QStringList{"orvane", "--about", "--aitest"} << true;
    // Only an argument equal to "--aitest" counts. An appended value or another letter case is not
    // recognised, while its position among other arguments does not matter.
    QTest::newRow("with more appended") << QStringList{"orvane", "--aitest=1"} << false;
    QTest::newRow("other letter case") << QStringList{"orvane", "--AITest"} << false;
    QTest::newRow("absent") << QStringList{"orvane"} << false;
}

void TestMainWindow::aiTestArgument() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, requested);
    QCOMPARE(AITestFile::isRequested(arguments), requested);
}

void TestMainWindow::aiTestFile_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expected");
    QTest::newRow("AI switched off")
        << false << "ping=false AI 能力已关闭\ntest=false AI 能力已关闭\n";
    QTest::newRow("stand-in endpoint") << true
                                       << "ping=true 接口可用（standin-model）\ntest=true "
                                          "接口可用（standin-model） · 回复：正常\n";
}

void TestMainWindow::aiTestFile() {
    QFETCH(bool, enabled);
    QFETCH(QString, expected);
    ChatCompletionsServer server;
    AIConfig config;
    config.enabled = enabled;
    config.backend = AIBackend::http;
    config.baseURL = server.baseURL();
    config.model = "standin-model";
    const AIBridge bridge(config);
    QTemporaryDir folder;
    const QString path = folder.filePath("ov-aitest.txt");
    // The file is read straight after the call without running the event loop, so writeResults()
    // has to be done with both the requests and the writing when it returns.
    AITestFile::writeResults(bridge, path);
    QCOMPARE(readFile(path), expected);
    // The ping, then the test's own readiness check and its question.
    QCOMPARE(server.requestCount(), enabled ? 3 : 0);
}

void TestMainWindow::aiTestFileReplacesAPlantedLink() {
    QTemporaryDir folder;
    const QString victim = folder.filePath("victim");
    const QString path = folder.filePath("ov-aitest.txt");
    {
        // The inner block ends the QFile, which flushes and closes it, so the text is on disk
        // before writeResults() runs.
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // Puts a symbolic link to the other file where the results go. Writing through it would
    // overwrite "keep me"; the link itself has to be replaced by a regular file.
    QVERIFY(QFile::link(victim, path));
    AIConfig config;
    config.enabled = false;
    AITestFile::writeResults(AIBridge(config), path);
    QCOMPARE(readFile(victim), "keep me");
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readFile(path), "ping=false AI 能力已关闭\ntest=false AI 能力已关闭\n");
    // Nothing is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestMainWindow::applicationWritesTheAITestFile() {
    const QString path = QString::fromLatin1(AITestFile::kPath);
    // A file left from an earlier run would hold the same text and let the poll below succeed
    // before the program has written anything. If it cannot be removed the test proves nothing, so
    // it is skipped.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        QSKIP("an earlier /tmp/ov-aitest.txt cannot be removed by this user");
    QTemporaryDir home;
    QDir().mkpath(home.filePath(".config/Orvane"));
    QDir().mkpath(home.filePath(".local/share/Orvane"));
    {
        // Both files must be closed before the program starts, which the block takes care of. With
        // the AI switched off in its configuration, the program writes the same two lines as the
        // switched-off row of aiTestFile().
        QFile settings(home.filePath(".config/Orvane/Orvane.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nupdateAutoCheck=false\n");
        QFile ai(home.filePath(".local/share/Orvane/ai-config.json"));
        QVERIFY(ai.open(QIODevice::WriteOnly));
        ai.write("{\"enabled\":false}");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders all point into the temporary folder, so the program finds the two
    // files written above and not the user's own settings.
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setStandardInputFile(QProcess::nullDevice());
    app.start(QStringLiteral(ORVANE_BINARY), {"--aitest"});
    QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
    // Polls for up to 20 seconds. A file that does not exist yet reads as empty and a half-written
    // one differs from the text, so both just lead to another try.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path),
                              "ping=false AI 能力已关闭\ntest=false AI 能力已关闭\n", 20000);
    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(10000));
    // The program has to answer SIGTERM with an orderly end and the exit code 0.
    QCOMPARE(app.exitCode(), 0);
    QFile::remove(path);
}

void TestMainWindow::closingTheWindowQuits() {
    // Everything below depends on this setting; without it closing the window would not end
    // exec().
    QVERIFY(qApp->quitOnLastWindowClosed());
    ScriptedAppServices script;
    auto window = std::make_unique<MainWindow>(MainWindow::Form::main, script.services());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The zero timer fires only once exec() is running. Closing the window before that would find
    // no event loop to end.
    QTimer::singleShot(0, window.get(), &QWidget::close);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If closing does not quit, the loop is ended after 20 seconds with the code 1, so the
    // comparison fails and the run does not hang.
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

ORVANE_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
