// Pictures of the screens in a real window, for a person to look at:
//   OV_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a build/tests/ui_tst_screenshots
#include <QApplication>

#include "ScriptedAppServices.h"
#include "TestMain.h"

#include "app/AppState.h"
#include "ui/common/Theme.h"
#include "ui/main/ArchiveView.h"
#include "ui/main/CleanView.h"
#include "ui/main/DashboardView.h"

#include <QDir>
#include <QFile>

namespace {

// Decimal megabytes, so 18400 * MB is 18.4 GB. The 64-bit type matters, as that product does not
// fit into an int.
constexpr qint64 MB = 1000 * 1000;

// `path` is appended to the home folder and so has to begin with a slash. A negative `daysOld`
// leaves lastModified unset; 0 would mean today.
ScanItem item(const QString& name, const QString& path, ScanCategory category, qint64 size,
              int daysOld, const QString& reason) {
    ScanItem result;
    result.name = name;
    result.path = QDir::homePath() + path;
    result.category = category;
    result.size = size;
    if (daysOld >= 0)
        result.lastModified = QDateTime::currentDateTime().addDays(-daysOld);
    result.reason = reason;
    return result;
}

// The items differ in category, verdict, note, selection and text length, so that one picture
// shows many states of a row. The long name and path are there to show how text is shortened.
QList<ScanItem> sampleItems() {
    QList<ScanItem> items;
    items << item("Xcode DerivedData", "/Library/Developer/Xcode/DerivedData",
                  ScanCategory::safeCache, 18400 * MB, 3, "Xcode 编译缓存，删除后会自动重建");
    ScanItem npm =
        item("npm 缓存", "/.npm/_cacache", ScanCategory::safeCache, 3200 * MB, 12, "npm 下载缓存");
    npm.verdict = AIVerdict{AIDecision::delete_, "可再生的包缓存", "", 0.92};
    npm.isSelected = true;
    items << npm;
    ScanItem logs =
        item("应用日志", "/Library/Logs", ScanCategory::safeCache, 850 * MB, 40, "旧日志文件");
    logs.verdict = AIVerdict{AIDecision::keep, "仍有应用在写入", "", 0.55};
    items << logs;
    ScanItem installers = item("安装包（3 个）", "/Downloads", ScanCategory::safeCache, 2100 * MB,
                               200, "Downloads 里的 .dmg / .pkg 安装镜像");
    installers.aiNote = QString("AI 正在看这个文件夹…");
    installers.isSelected = true;
    items << installers;
    items << item("一个名字非常非常长的缓存文件夹，用来看中间省略是否正常工作的效果",
                  "/Library/Caches/com.example.a-very-long-bundle-identifier/with/deep/nested/"
                  "folders/that/go/on/and/on",
                  ScanCategory::safeCache, 120 * MB, -1, "应用缓存");
    items << item("旧项目 2019", "/Projects/old-2019", ScanCategory::coldArchive, 45000 * MB, 900,
                  "两年多没改动");
    items << item(".rustup", "/.rustup", ScanCategory::keep, 2300 * MB, 20, "工具链");
    return items;
}

} // namespace

// The slots bring a state into a certain condition and hand a new screen to shoot(). The look is
// not compared with anything; that is left to the person viewing the pictures.
class TestScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_dir = qEnvironmentVariable("OV_SCREENSHOT_DIR");
        // A skip in initTestCase() skips all the tests of the class, so a run without the variable
        // writes no pictures.
        if (m_dir.isEmpty())
            QSKIP("set OV_SCREENSHOT_DIR to write pictures of the screens");
        QDir().mkpath(m_dir);
        Theme::apply(*qApp);
    }

    void dashboard() {
        ScriptedAppServices script;
        script.setScanResult(sampleItems());
        AppState state(script.services());
        state.scan();
        QTRY_VERIFY(!state.isScanning());
        ArchiveTarget target;
        target.name = "书房 Mac mini";
        target.kind = BackendKind::macSSH;
        target.sshHost = "me@mini.local";
        target.remotePath = "/Volumes/Archive";
        state.upsertTarget(target);
        for (int i = 0; i < 12; ++i)
            state.appendLog(QString("示例操作 %1：清理完成，释放 1.2 GB").arg(i + 1));
        // Passed to shoot() to run on the visible screen, so its wait also covers the redraw that
        // the new figures of 500 GB and 30 GB cause.
        const auto nearlyFull = [&] { state.setDisk({500 * 1000 * MB, 30 * 1000 * MB}); };
        shoot(new DashboardView(&state), "dashboard", nearlyFull);
        shoot(new DashboardView(&state), "dashboard-narrow", nearlyFull, QSize(640, 520));
    }

    void dashboardScanning() {
        // States share one targets file. The target added by dashboard() must not turn up here, so
        // the file goes before the state is made.
        QFile::remove(AppState::targetsFile());
        ScriptedAppServices script;
        script.aiAvailable = false;
        script.setScanResult({}, {"扫描 ~/Library/Caches …"});
        // Closed before the state and the screen exist, so a scan cannot finish while the picture
        // is taken.
        script.scanGate().close();
        AppState state(script.services());
        shoot(new DashboardView(&state), "dashboard-scanning", [&] {
            state.setDisk({500 * 1000 * MB, 300 * 1000 * MB});
        });
        // The scan has to end before the local state and script are destroyed, so the gate is
        // opened and the end awaited.
        script.scanGate().open();
        QTRY_VERIFY(!state.isScanning());
    }

    void clean() {
        ScriptedAppServices script;
        script.setScanResult(sampleItems());
        AppState state(script.services());
        state.scan();
        QTRY_VERIFY(!state.isScanning());
        shoot(new CleanView(&state), "clean");
        // The empty braces give an empty function, which shoot() takes as nothing to do after
        // showing.
        shoot(new CleanView(&state), "clean-narrow", {}, QSize(640, 520));
    }

    void cleanEmpty() {
        ScriptedAppServices script;
        script.aiAvailable = false;
        AppState state(script.services());
        state.scan();
        QTRY_VERIFY(!state.isScanning());
        shoot(new CleanView(&state), "clean-empty");
    }

    void archive() {
        ScriptedAppServices script;
        QList<ScanItem> items = sampleItems();
        // 12800 * MB is the 12.8 GB named in the reason, and 500 days is the "more than 1 year".
        ScanItem film = item("毕业短片素材", "/Movies/graduation-film", ScanCategory::coldArchive,
                             12800 * MB, 500, "超过 1 年没改动，12.8 GB，适合归档到第二台机器");
        film.isSelected = true;
        items << film;
        script.setScanResult(items);
        AppState state(script.services());
        state.scan();
        QTRY_VERIFY(!state.isScanning());
        ArchiveTarget disk;
        disk.name = "备份盘";
        disk.kind = BackendKind::mountedVolume;
        disk.remotePath = "/media/backup/Archive";
        state.upsertTarget(disk);
        shoot(new ArchiveView(&state), "archive");
    }

    void archiveWithoutTargets() {
        // Removes the target that archive() added, since this picture is about having none.
        QFile::remove(AppState::targetsFile());
        ScriptedAppServices script;
        script.aiAvailable = false;
        AppState state(script.services());
        state.scan();
        QTRY_VERIFY(!state.isScanning());
        shoot(new ArchiveView(&state), "archive-empty");
    }

private:
    // Takes ownership of `screen` and destroys it on return, before the state it points to goes
    // out of scope in the caller. A failing QVERIFY leaves only this method, so the caller goes on
    // to its next picture although the test counts as failed.
    void shoot(QWidget* screen, const QString& name, const std::function<void()>& afterShow = {},
               QSize size = QSize(790, 680)) {
        std::unique_ptr<QWidget> window(screen);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (afterShow)
            afterShow();
        QTest::qWait(900); // deferred refreshes and the ring's animation
        const QString file = m_dir + "/" + name + ".png";
        // The format follows from the .png suffix. save() returns false when the file cannot be
        // written, which fails the test.
        QVERIFY(window->grab().save(file));
        qInfo("wrote %s", qPrintable(file));
    }

    QString m_dir;
};

ORVANE_TEST_GUI_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
