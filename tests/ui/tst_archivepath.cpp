// The whole road in one window: the real scanner finds a cold folder, the
// wizard adds a mounted disk (a real tmpfs, chosen in the real folder panel and
// probed by the real engine), and the archive screen copies the folder there
// with rsync. Pictures of each step with OV_SCREENSHOT_DIR; in a real window:
//   OV_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a build/tests/ui_tst_archivepath
#include <QApplication>

#include "ScriptedAppServices.h"
#include "TestMain.h"
#include "TmpfsMount.h"
#include "WidgetTesting.h"

#include "app/AppState.h"
#include "scan/ScanEngine.h"
#include "ui/common/Theme.h"
#include "ui/main/ArchiveView.h"
#include "ui/main/ItemList.h"
#include "ui/main/ItemListFrame.h"
#include "ui/main/ItemRow.h"
#include "ui/wizard/KindCard.h"
#include "ui/wizard/ParameterPage.h"
#include "ui/wizard/ProbePage.h"
#include "ui/wizard/TargetWizardView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Decimal megabytes, typed as qint64 so that products such as 600 * MB are worked out in 64 bits.
constexpr qint64 MB = 1000 * 1000;

// Sets both the access and the modification time of one path back by whole days of 86400 seconds;
// 400 days is 34,560,000 seconds. A symbolic link is changed itself rather than followed, and what
// lies inside a folder keeps its own times. Returns false when the system call fails.
bool makeOld(const QString& path, int days) {
    const time_t when = time(nullptr) - time_t(days) * 86400;
    const timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

// Waits until the button is visible and enabled before pressing it, since pages and buttons may
// become ready only after a few turns of the event loop. A failed check returns from this helper
// alone, so the calling test runs on to its next line.
void click(QAbstractButton* button) {
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Joins the log lines for a search, leaving out the first eleven characters of each; a shorter
// line becomes an empty one.
QString logMessages(const AppState& state) {
    QStringList messages;
    for (const QString& line : state.logLines())
        messages << line.mid(11);
    return messages.join(QLatin1Char('\n'));
}

} // namespace

class TestArchivePath : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }
    void init() { WidgetTesting::failOnUnknownSymbols(); }

    void addMountedDiskThenArchiveAColdFolder();
};

void TestArchivePath::addMountedDiskThenArchiveAColdFolder() {
    TmpfsMount disk;
    // Without a mount there is nothing for the probe to accept, so the test is skipped with the
    // reason instead of failing.
    if (!disk.mount(QStringLiteral("64m")))
        QSKIP(qPrintable(QStringLiteral("needs a second file system: ") + disk.reason()));

    // A folder nobody touched for over a year, which the scanner is told is large.
    TempHome* home = TempHome::instance();
    const QString folder = home->makeDir(QStringLiteral("Projects/毕业短片 2019"));
    home->writeFile(QStringLiteral("Projects/毕业短片 2019/剪辑 最终版.txt"), "final cut\n");
    home->writeFile(QStringLiteral("Projects/毕业短片 2019/素材/镜头 01.txt"),
                    QByteArray(4096, 'x'));
    // Backdating has to follow the writes above, because creating entries in a folder sets its
    // modification time to now. 400 days puts it past a year.
    QVERIFY(makeOld(folder, 400));
    ScriptedAppServices script;
    script.aiAvailable = false;
    AppServices services = script.services();
    // Still the real engine, with only its size function replaced: the folder holds 4106 bytes in
    // its two files but is reported as 600 MB, and other paths are measured by duSize(). The path
    // is captured by value so the function doesn't depend on this scope.
    services.scan = [folder](const ScanEngine::Progress& progress) {
        const ScanEngine engine([folder](const QString& path) {
            return path == folder ? 600 * MB : ScanEngine::duSize(path);
        });
        return engine.scan(progress);
    };
    // Removed before the state is built, so that no target saved earlier can upset the later check
    // for exactly one target.
    QFile::remove(AppState::targetsFile());
    AppState state(services);

    // Declared after the state and so destroyed before it; the view, a child of this window, never
    // outlives the state it points to.
    QWidget window;
    window.setWindowTitle(QStringLiteral("澄帆盘舟"));
    auto* view = new ArchiveView(&state, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.resize(1000, 680);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    state.scan();
    QTRY_VERIFY_WITH_TIMEOUT(!state.isScanning(), 60000);
    // The list refreshes on the next turn of the event loop after the results arrive.
    QTRY_COMPARE(view->frame()->list().size(), 1);
    // A copy, because its id and name are needed again after the wizard and the run, when the list
    // may have been rebuilt.
    const ScanItem found = view->frame()->list().first();
    QCOMPARE(found.path, folder);
    WidgetTesting::screenshot(&window, QStringLiteral("path-0-archive-no-target"));

    // The wizard, step by step, over the window.
    click(view->addFirstButton());
    TargetWizardView* sheet = view->wizardSheet();
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    click(sheet->findChild<KindCard*>(QStringLiteral("kind-mountedVolume")));
    WidgetTesting::screenshot(sheet, QStringLiteral("path-1-kind"));
    click(sheet->primaryButton());
    auto* params = qobject_cast<ParameterPage*>(sheet->page());
    // The cast gives null for another kind of page, so this also proves that the wizard moved on
    // from the kind cards.
    QVERIFY(params);
    QString accept;
    // The answer has to be arranged before the click that opens the panel. The accept button's
    // text is compared right after the click, without waiting, so the panel must be over by then.
    WidgetTesting::answerFolderPanel(disk.path(), &accept);
    click(params->chooseButton());
    QCOMPARE(accept, QStringLiteral("选这个目录"));
    QCOMPARE(params->pathField()->text(), disk.path());
    WidgetTesting::screenshot(sheet, QStringLiteral("path-2-parameters"));
    click(sheet->primaryButton());

    auto* probe = qobject_cast<ProbePage*>(sheet->page());
    QVERIFY(probe);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->wizard()->probed(), 30000);
    QStringList titles;
    for (const ProbeCheck& check : sheet->wizard()->checks())
        titles << check.title;
    // Pins the order as well as the set of checks: a mounted disk goes through all four, whereas a
    // folder that is no mount stops after the first.
    QCOMPARE(titles, QStringList({"挂载点", "写入测试", "可用空间", "可靠性"}));
    QVERIFY(sheet->wizard()->allPassed());
    QVERIFY(sheet->wizard()->freeText());
    QTRY_VERIFY(probe->verdictLabel());
    QCOMPARE(probe->verdictLabel()->text(), QStringLiteral("这条链路可以直接用"));
    // The probe's test file is gone again.
    QVERIFY(!QFile::exists(disk.path() + QStringLiteral("/.ov-probe")));
    WidgetTesting::screenshot(sheet, QStringLiteral("path-3-probe"));
    click(sheet->primaryButton());
    WidgetTesting::screenshot(sheet, QStringLiteral("path-4-confirm"));
    click(sheet->primaryButton());
    // Saving closes the sheet, so the sheet, params and probe pointers must not be used from here
    // on.
    QTRY_VERIFY(!view->wizardSheet());

    // No name was typed in the wizard; the target is called after the last part of its path.
    const QString diskName = QFileInfo(disk.path()).fileName();
    QCOMPARE(state.targets().size(), 1);
    QCOMPARE(state.activeTarget()->name, diskName);
    QCOMPARE(view->targetPicker()->currentText(), diskName);

    // Select the folder in its row and archive it.
    ItemRow* row = view->frame()->itemList()->rowFor(found.id);
    QVERIFY(row);
    click(row->findChild<QAbstractButton*>(QStringLiteral("checkButton")));
    QTRY_VERIFY(view->startButton()->isEnabled());
    WidgetTesting::screenshot(&window, QStringLiteral("path-5-archive-selected"));
    click(view->startButton());
    // This wait means something only because the start button sets the state to work before the
    // click returns; otherwise it could pass before the run began.
    QTRY_VERIFY_WITH_TIMEOUT(!state.isWorking(), 120000);
    WidgetTesting::screenshot(&window, QStringLiteral("path-6-archive-done"));

    QVERIFY2(logMessages(state).contains(QStringLiteral("归档成功：") + found.name),
             qPrintable(logMessages(state)));
    QCOMPARE(state.workMessage(), QStringLiteral("归档结束"));
    // The folder lands under its own name directly in the target's path, without the "Projects"
    // level above it.
    const QString landed = disk.path() + QStringLiteral("/毕业短片 2019");
    QFile copy(landed + QStringLiteral("/剪辑 最终版.txt"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("final cut\n"));
    QCOMPARE(QFileInfo(landed + QStringLiteral("/素材/镜头 01.txt")).size(), 4096);
    // "传完删本地" was off: the local folder stays.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/剪辑 最终版.txt")));
    QVERIFY(view->startButton()->isVisible());
}

ORVANE_TEST_GUI_MAIN(TestArchivePath)
#include "tst_archivepath.moc"
