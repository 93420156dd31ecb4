#include "ArchiveFixtures.h"
#include "ArchiveRunFixture.h"
#include "FixtureTree.h"
#include "LoopbackSshd.h"
#include "ProcessTable.h"
#include "RecordingSsh.h"
#include "ScopedEnv.h"
#include "TestMain.h"
#include "TmpfsMount.h"

#include "platform/Clock.h"
#include "scan/ScanEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include <signal.h>

using ArchiveFixtures::itemFor;
using ArchiveFixtures::targetOf;

namespace {

// Over the paced ssh this takes some 8 seconds to send: a stop or a dropped
// connection at the first percentage surely meets a running transfer, and
// one that never comes still lets it end.
constexpr qint64 kSlowTreeBytes = 8 * LoopbackSshd::kPacedBytesPerSecond;

// The host is an alias, so a run to this target has to use tools that come from the loopback
// server, plain, paced or recorded.
ArchiveTarget sshTarget(const QString& remotePath) {
    return targetOf(BackendKind::macSSH, LoopbackSshd::hostAlias(), remotePath);
}

// The host stays empty: the folder's path alone says where the volume is.
ArchiveTarget mountedTarget(const QString& folder) {
    return targetOf(BackendKind::mountedVolume, QString(), folder);
}

// A target of one kind to test against, with what it needs while it lives:
// its folder as a path here and as the target writes it, or why this machine
// cannot have it. Over ssh and on the Windows stand-in (a host with rsync)
// the folder is `name`; a mounted target is a whole small disk.
struct TargetOfKind {
    // Fills in the target even when `skip` is set, so a caller has to look at `skip` before using
    // anything else. The object must outlive the runs made with it, because it owns the mount and
    // the temporary folder that they write to.
    TargetOfKind(BackendKind kind, const QString& name, const LoopbackSshd& sshd, bool sshdReady)
        : tools(sshd.toolPaths()) {
        switch (kind) {
        case BackendKind::macSSH:
        case BackendKind::nasSSH:
            if (!sshdReady)
                skip = QStringLiteral("no loopback sshd");
            // One folder in two spellings: for the name "同名 same" the target and the log say "~/同名
            // same", while `folder` is the absolute path below the server's home, which the test
            // reads directly from disk.
            target = sshTarget(QStringLiteral("~/") + name);
            folder = sshd.remoteHome() + QLatin1Char('/') + name;
            shownPrefix = QStringLiteral("~/") + name + QLatin1Char('/');
            break;
        case BackendKind::mountedVolume:
            // Mounting happens for this kind alone, so the other kinds work on a machine that
            // cannot mount.
            if (!volume.mount())
                skip = QStringLiteral("no second file system: ") + volume.reason();
            target = mountedTarget(volume.path());
            folder = volume.path();
            shownPrefix = folder + QLatin1Char('/');
            break;
        case BackendKind::windowsSSH:
            target = targetOf(BackendKind::windowsSSH, QStringLiteral("pc"), windows.path());
            tools = ArchiveFixtures::windowsTools();
            folder = windows.path();
            // The log shows such paths with backslashes, so "/tmp/x/" is expected as "\tmp\x\".
            // The explicit QString gives replace() a real string to change, also where operator+
            // yields only a string builder.
            shownPrefix =
                QString(folder + QLatin1Char('/')).replace(QLatin1Char('/'), QLatin1Char('\\'));
            break;
        }
    }

    // Set for whichever kind is chosen; it has to hold during the runs, not just during
    // construction, since the tools are started later.
    ScopedEnv hasRsync{"OV_STANDIN_RSYNC", "1"};
    TmpfsMount volume;
    QTemporaryDir windows;
    ArchiveTarget target;
    ToolPaths tools;
    QString folder;
    QString shownPrefix;
    // Empty means that the target can be used.
    QString skip;
};

// Starts from the application's defaults and replaces what would depend on the machine or reach
// outside: disk figures, the AI check and tracking. The archive and verify calls stay as the
// defaults have them, and tests wrap those. The engine factory holds its own copy of `tools`, so
// the caller's object may go away first.
AppServices realServices(const ToolPaths& tools) {
    AppServices services = AppServices::defaults();
    services.diskInfo = [] { return DiskInfo{1000, 400}; };
    services.aiAvailable = [] { return false; };
    services.track = [](const QString&, const AppServices::Properties&) {};
    services.archiveRun.makeEngine = [tools] { return std::make_shared<ArchiveEngine>(tools); };
    return services;
}

// Ends every ssh client of the loopback server's config at once, as a
// dropped connection would.
int killSshClients(const QString& configFile) {
    // Counts only the processes that a signal really reached. Zero therefore means that no client
    // was running yet, and the caller can try again at its next progress report.
    int killed = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool numeric = false;
        const qint64 value = pid.toLongLong(&numeric);
        // /proc also lists folders such as "self" and "net", which are no processes.
        if (!numeric)
            continue;
        QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // A process may have ended since the listing was made; that is no error here.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes and ends the last one with another, so
        // a bare "ssh" splits into two parts, the second empty. More than two parts means there
        // was at least one real argument.
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (arguments.size() > 2 && arguments[0].endsWith("ssh") &&
            arguments.contains(QFile::encodeName(configFile)) && ::kill(pid_t(value), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

// The tree below `root`, without what lies under `ignored` (relative, ending in "/").
QMap<QString, QString> treeOf(const QString& root, const QString& ignored = QString()) {
    // Keys are paths relative to the root. With "backup/" ignored, "backup/x" is dropped while the
    // entry "backup" itself and a sibling "backup2" stay.
    QMap<QString, QString> tree = FixtureTree::snapshot(root);
    // Every key starts with the empty string, so without this check an empty prefix would clear
    // the whole tree and make any two snapshots compare equal.
    if (!ignored.isEmpty())
        tree.removeIf([&](const auto& entry) { return entry.key().startsWith(ignored); });
    return tree;
}

// The rows of localFolderSurvives(). They travel through the data table as int, and that number
// also names the row's folder on the ssh host ("~/faults 0" for sshKilled), which keeps the rows
// from finding each other's copies.
enum class Fault {
    sshKilled,
    becomesReadOnly,
    fileSystemFull,
    remoteSizeUnreadable,
    smallCopyMissing,
    twoItemsOneName,
    destinationPresent,
    replacesThenFillsUp,
    tarStreamOntoAFolderThere,
    targetIsTheItemsParent,
    targetInsideTheItem,
    itemIsALink,
};

} // namespace

// QtTest runs initTestCase() first and then the slots in the order they are declared. The tests do
// not build on each other's results: each takes fresh local folders from runFolder() and its own
// folder name in the remote home.
class TestRealArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void toMountedTarget();
    void toSshTarget();
    void stopDuringRsync_data();
    void stopDuringRsync();
    void landingAskedOncePerItem_data();
    void landingAskedOncePerItem();
    void frozenPeerEndsTransfer_data();
    void frozenPeerEndsTransfer();
    void secondArchiveKeepsTheFirst_data();
    void secondArchiveKeepsTheFirst();
    void folderOfThePartialNameArrives_data();
    void folderOfThePartialNameArrives();
    void localFolderSurvives_data();
    void localFolderSurvives();

private:
    QString slowTree();
    QString runFolder();
    QString folder(const QString& name);

    LoopbackSshd m_sshd;
    // Stays false when the server did not start; tests that need it look here and skip.
    bool m_sshdReady = false;
    // Holds the tree that the symbolic link of localFolderSurvives() points to, apart from the run
    // folders.
    QTemporaryDir m_work;
    // Grows with each call of runFolder() and is never reset, so that no two calls share a folder.
    int m_folders = 0;
};

void TestRealArchive::initTestCase() {
    QVERIFY(m_work.isValid());
    m_sshdReady = m_sshd.start();
    if (!m_sshdReady)
        qWarning("no loopback sshd: %s", qPrintable(m_sshd.errorText()));
}

// A fresh folder in the temp home, where scan items live.
QString TestRealArchive::runFolder() {
    // Gives "run 1", "run 2" and so on. The separate parents let two items carry the same name,
    // which several tests rely on.
    return TempHome::instance()->makeDir(QStringLiteral("Projects/run %1").arg(++m_folders));
}

// An empty folder `name` in a fresh folder of the temp home.
QString TestRealArchive::folder(const QString& name) {
    const QString path = runFolder() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

// A folder for the paced ssh, of random bytes that nothing on the way shrinks.
QString TestRealArchive::slowTree() {
    // The folder holds a single large file, so the paced transfer is one long stream with many
    // progress reports between 0 and 1.
    const QString root = folder(QStringLiteral("大文件 big"));
    FixtureTree::writeRandomFile(root + QStringLiteral("/a file"), kSlowTreeBytes);
    return root;
}

// The plain success case on a mounted disk with two items: both copies arrive, both local folders
// go, and progress ends at 1.
void TestRealArchive::toMountedTarget() {
    TmpfsMount volume;
    if (!volume.mount())
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    // The snapshots have to come before the run, which deletes both folders when it succeeds.
    const QString a = FixtureTree::make(runFolder(), QStringLiteral("旧项目 A"));
    const QString b = FixtureTree::make(runFolder(), QStringLiteral("照片 B 😀"));
    const QMap<QString, QString> treeA = treeOf(a);
    const QMap<QString, QString> treeB = treeOf(b);
    ArchiveRunFixture run(realServices(ToolPaths::current()), {itemFor(a), itemFor(b)},
                          mountedTarget(volume.path()));
    QVERIFY(run.runUntilDone(true));

    // The log is compared whole and in order: each item is reported as archived before its
    // deletion, and the first item is done with before the second appears.
    QCOMPARE(run.newLog(),
             (QStringList{"归档成功：旧项目 A", "本地已删除：旧项目 A", "归档成功：照片 B 😀",
                          "本地已删除：照片 B 😀", "归档结束：成功 2 项，失败 0 项"}));
    // A copy on a mounted target is expected without its .DS_Store entries, whereas toSshTarget()
    // compares the complete tree. The lambda takes its map by value, so the snapshots stay as they
    // were.
    const auto withoutFinderFiles = [](QMap<QString, QString> tree) {
        tree.removeIf([](const auto& entry) { return entry.key().endsWith(".DS_Store"); });
        return tree;
    };
    QCOMPARE(treeOf(volume.path() + QStringLiteral("/旧项目 A")), withoutFinderFiles(treeA));
    QCOMPARE(treeOf(volume.path() + QStringLiteral("/照片 B 😀")), withoutFinderFiles(treeB));
    QVERIFY(!QFileInfo::exists(a));
    QVERIFY(!QFileInfo::exists(b));
    QCOMPARE(run.state().workProgress(), 1.0);
}

// The apostrophe, the space and the non-ASCII letters sit in the paths on purpose: a wrong quoting
// on the way through the remote shell would put the copy elsewhere or fail the run.
void TestRealArchive::toSshTarget() {
    if (!m_sshdReady)
        QSKIP("no loopback sshd");
    const QString a = FixtureTree::make(runFolder(), QStringLiteral("Bob's 项目"));
    const QMap<QString, QString> tree = treeOf(a);
    ArchiveRunFixture run(realServices(m_sshd.toolPaths()), {itemFor(a)},
                          sshTarget(QStringLiteral("~/归档 run")));
    QVERIFY(run.runUntilDone(true));
    QCOMPARE(run.newLog(), (QStringList{"归档成功：Bob's 项目", "本地已删除：Bob's 项目",
                                        "归档结束：成功 1 项，失败 0 项"}));
    // Read straight from the server's home on this machine, so the check does not depend on the
    // ssh path it is testing.
    QCOMPARE(treeOf(m_sshd.remoteHome() + QStringLiteral("/归档 run/Bob's 项目")), tree);
    QVERIFY(!QFileInfo::exists(a));
}

// `log` is the complete expected log. The folder suffix 20240305-060708 in the second row is the
// moment to which stopDuringRsync() sets the clock, 5 March 2024 at 06:07:08; the two must be
// changed together.
void TestRealArchive::stopDuringRsync_data() {
    QTest::addColumn<QString>("remoteFolder"); // in the remote home
    QTest::addColumn<bool>("landingThere");
    QTest::addColumn<QStringList>("log");

    const QString end = QStringLiteral("归档已停止：成功 0 项，失败 0 项");
    QTest::newRow("new to the target") << "停止 stop" << false << QStringList{end};
    // Told without asking the host, which the stop may have left unanswering.
    QTest::newRow("onto a folder there")
        << "停止 there" << true
        << QStringList{"无法确认目标上是否有原有文件被替换；如有，已保留在：~/停止 there/大文件 "
                       "big.replaced-20240305-060708",
                       end};
}

// Stops a run of two items while the first is being sent, and checks that the first stays whole on
// both sides, that the second never starts, and that no further ssh command follows the stop.
void TestRealArchive::stopDuringRsync() {
    QFETCH(QString, remoteFolder);
    QFETCH(bool, landingThere);
    QFETCH(QStringList, log);
    if (!m_sshdReady)
        QSKIP("no loopback sshd");
    const QDateTime moment(QDate(2024, 3, 5), QTime(6, 7, 8));
    // The name for replaced files contains the time, so a moving clock would make the expected log
    // unpredictable. The source is global, hence the guard that puts it back even when a check
    // returns early.
    Clock::setSource([moment] { return moment; });
    const auto restoreClock = qScopeGuard([] { Clock::setSource({}); });
    const QString big = slowTree();
    const QMap<QString, QString> tree = treeOf(big);
    const QString after = FixtureTree::make(runFolder(), QStringLiteral("之后 after"));
    const QString landing =
        m_sshd.remoteHome() + QLatin1Char('/') + remoteFolder + QStringLiteral("/大文件 big");
    if (landingThere)
        QVERIFY(FixtureTree::writeRandomFile(landing + QStringLiteral("/旧 old"), 1000, 7));
    // Empty when nothing stood there before, in which case the comparison loop at the end has
    // nothing to check.
    const QMap<QString, QString> landed = treeOf(landing);
    const RecordingSsh ssh(runFolder(), m_sshd.pacedToolPaths());
    QVERIFY(ssh.ready());
    AppServices services = realServices(ssh.toolPaths());
    // The fixture needs the services first and the wrapper needs the fixture's state, so the
    // wrapper holds a reference to this pointer. It must be set before runUntilDone(), the point
    // from which the wrapper may be called.
    AppState* state = nullptr;
    services.archiveRun.archive = [&state](ArchiveEngine& engine, const ScanItem& item,
                                           const ArchiveTarget& target,
                                           const ArchiveEngine::Progress& progress) {
        bool stopped = false;
        engine.archive(item, target, [&](double fraction, const QString& text) {
            progress(fraction, text);
            // Reports of exactly 0 or 1 are passed over, because at those the transfer may not
            // have begun or may already be over.
            if (!stopped && fraction > 0 && fraction < 1) {
                // Set before the call so that a later report cannot stop the run twice. The
                // blocking connection makes this thread wait until the main thread has handled the
                // stop; it would deadlock if this callback ran on the main thread itself.
                stopped = true;
                // The stop button, pressed on the main thread while rsync runs.
                QMetaObject::invokeMethod(
                    state, [state] { state->stopArchive(); }, Qt::BlockingQueuedConnection);
            }
        });
    };
    ArchiveRunFixture run(services, {itemFor(big), itemFor(after)},
                          sshTarget(QStringLiteral("~/") + remoteFolder));
    state = &run.state();
    QVERIFY(run.runUntilDone(true));
    QCOMPARE(run.newLog(), log);
    QCOMPARE(run.state().workMessage(), QStringLiteral("已停止"));
    QCOMPARE(treeOf(big), tree);
    QVERIFY(QFileInfo(after).isDir());
    QVERIFY(!QFileInfo::exists(m_sshd.remoteHome() + QLatin1Char('/') + remoteFolder +
                               QStringLiteral("/之后 after")));
    // What stood there is untouched, and nothing was asked after the stop.
    const QMap<QString, QString> now = treeOf(landing);
    // Only the entries that were there before are compared: the interrupted transfer may have left
    // some of its own beside them.
    for (auto it = landed.cbegin(); it != landed.cend(); ++it)
        QCOMPARE(now.value(it.key()), it.value());
    // The recorder keeps the commands in order, so an rsync server as the last one shows that
    // neither a presence query nor a second item came after the stop.
    const QStringList runs = ssh.runs();
    QVERIFY2(!runs.isEmpty() && runs.last().contains(QLatin1String(" rsync --server ")),
             qPrintable(runs.join(QLatin1Char('\n'))));
}

// Two items with one query each make 2; where the folders already exist, the second query after
// each transfer makes 4.
void TestRealArchive::landingAskedOncePerItem_data() {
    QTest::addColumn<QString>("remoteFolder"); // in the remote home
    QTest::addColumn<bool>("landingsThere");
    QTest::addColumn<int>("queries");

    QTest::newRow("folders new to the target") << "问 new" << false << 2;
    // After each transfer one more tells whether anything was kept.
    QTest::newRow("folders there before") << "问 there" << true << 4;
}

// Counts how often the run asks the host whether a landing folder exists, since each question
// costs a connection.
void TestRealArchive::landingAskedOncePerItem() {
    QFETCH(QString, remoteFolder);
    QFETCH(bool, landingsThere);
    QFETCH(int, queries);
    if (!m_sshdReady)
        QSKIP("no loopback sshd");
    QList<ScanItem> items;
    QStringList log;
    for (const QString& name : {QStringLiteral("甲 a"), QStringLiteral("乙 b")}) {
        items << itemFor(FixtureTree::make(runFolder(), name));
        if (landingsThere)
            QVERIFY(FixtureTree::writeRandomFile(m_sshd.remoteHome() + QLatin1Char('/') +
                                                     remoteFolder + QLatin1Char('/') + name +
                                                     QStringLiteral("/旧 old"),
                                                 1000, 7));
        // Both cases count as archived, but a folder that was there before keeps the local one
        // from being deleted, as the copy may be mixed with older files. The closing line is
        // therefore the same for both rows.
        log << QStringLiteral("归档成功：") + name
            << (landingsThere ? QStringLiteral("本地未删除：") + name +
                                    QStringLiteral(" — 目标上原本就有同名目录，副本可能混有旧文件")
                              : QStringLiteral("本地已删除：") + name);
    }
    log << QStringLiteral("归档结束：成功 2 项，失败 0 项");
    const RecordingSsh ssh(runFolder(), m_sshd.toolPaths());
    QVERIFY(ssh.ready());

    ArchiveRunFixture run(realServices(ssh.toolPaths()), items,
                          sshTarget(QStringLiteral("~/") + remoteFolder));
    QVERIFY(run.runUntilDone(true));
    QCOMPARE(run.newLog(), log);
    const QStringList asked = ssh.presenceQueries();
    QVERIFY2(asked.size() == queries, qPrintable(asked.join(QLatin1Char('\n'))));
}

// `remoteProgram` is the process to freeze on the server's side, and it differs with the way the
// data is sent.
void TestRealArchive::frozenPeerEndsTransfer_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<QString>("landing"); // in the remote home
    QTest::addColumn<QByteArray>("remoteProgram");

    QTest::newRow("rsync over ssh") << BackendKind::macSSH << "冻结 rsync" << QByteArray("rsync");
    // The loopback host has no "where rsync": a Windows target there gets the tar stream.
    QTest::newRow("tar stream") << BackendKind::windowsSSH << "冻结 tar" << QByteArray("tar");
}

// Freezes the remote end in mid-transfer and expects the run to fail by itself with the local
// folder intact. After the thaw, a further run on the same fixture has to complete the copy.
void TestRealArchive::frozenPeerEndsTransfer() {
    QFETCH(BackendKind, kind);
    QFETCH(QString, landing);
    QFETCH(QByteArray, remoteProgram);
    if (!m_sshdReady)
        QSKIP("no loopback sshd");

    const QString big = slowTree();
    const QMap<QString, QString> tree = treeOf(big);
    const QString remoteFolder = m_sshd.remoteHome() + QLatin1Char('/') + landing;
    // The remote tar does not create the folder it unpacks into.
    QVERIFY(QDir().mkpath(remoteFolder));
    // Leaves the interval to the application: a peer that stays silent past one
    // interval is then given up, in seconds rather than minutes.
    ToolPaths tools = m_sshd.pacedToolPaths();
    tools.sshExtraOptions << QStringLiteral("-o") << QStringLiteral("ServerAliveCountMax=0");

    AppServices services = realServices(tools);
    // Atomic because the test changes it on its own thread while the callbacks of a run may read
    // it on another.
    std::atomic<bool> freeze = true;
    // The next run is the application's own, keep-alive and all.
    services.archiveRun.makeEngine = [&freeze, tools, plain = m_sshd.toolPaths()] {
        // The flag is read when an engine is made, so once it is cleared the next engine gets the
        // plain, unpaced tools.
        return std::make_shared<ArchiveEngine>(freeze.load() ? tools : plain);
    };
    // Copied before `archive` is replaced below; taken afterwards, the wrapper would call itself
    // without end.
    const AppServices::ArchiveCalls real = services.archiveRun;
    std::atomic<bool> frozen = false;
    // A failed check returns from the test at once, and without this guard the stopped sessions
    // would stay frozen for the tests that follow.
    const auto thaw = qScopeGuard([this] { m_sshd.thawSessions(); });
    services.archiveRun.archive = [&](ArchiveEngine& engine, const ScanItem& item,
                                      const ArchiveTarget& to,
                                      const ArchiveEngine::Progress& progress) {
        int reports = 0;
        real.archive(engine, item, to, [&](double fraction, const QString& text) {
            // The first report comes before anything starts; the next one while data flows.
            if (freeze && ++reports == 2)
                frozen = m_sshd.freezeSessions(remoteProgram);
            progress(fraction, text);
        });
    };
    // The Windows target takes the folder without "~/", and the refusal expected further down
    // shows it in that same form, with a backslash before the item's name.
    const ArchiveTarget target =
        targetOf(kind, LoopbackSshd::hostAlias(),
                 kind == BackendKind::windowsSSH ? landing : QStringLiteral("~/") + landing);
    ArchiveRunFixture run(services, {itemFor(big)}, target);

    // A generous bound: the run ends some seconds after the freeze.
    QVERIFY(run.runUntilDone(true, 120000));
    // Without this check the run could fail for another reason and still look like the case being
    // tested.
    QVERIFY2(frozen, "no session of the transfer was stopped");
    const QStringList log = run.newLog();
    QCOMPARE(log.size(), 2);
    // The text stops before the exit code, which is not fixed here.
    QVERIFY2(log.first().startsWith(QStringLiteral("归档失败：大文件 big — 传输失败（退出码 ")),
             qPrintable(log.first()));
    QCOMPARE(log.last(), QStringLiteral("归档结束：成功 0 项，失败 1 项"));
    QCOMPARE(treeOf(big), tree);

    // Once the host answers again, the next run completes the copy.
    freeze = false;
    m_sshd.thawSessions();
    // Thawed sessions may still be writing what they had received. Waiting for them to end keeps
    // the old transfer from changing the folder while the next run uses it.
    QVERIFY(ProcessTable::descendantsEndWithin(m_sshd.serverPid(), std::chrono::seconds(60)));
    // Moves the start of newLog() past the first run, whose failure lines would otherwise mix with
    // those of the next.
    run.markLog();
    QVERIFY(run.runUntilDone(true, 120000));
    QStringList next = run.newLog();
    if (kind == BackendKind::windowsSSH) {
        // The stream would unpack over the half-sent folder and could keep
        // nothing of it: it sends nothing until that folder is moved away.
        QVERIFY2(next.contains(QStringLiteral("归档失败：大文件 big — 没有传输：目标上已有 ") +
                               landing +
                               QStringLiteral("\\大文件 big，tar 管道会直接覆盖其中的文件")),
                 qPrintable(next.join(QLatin1Char('\n'))));
        QCOMPARE(treeOf(big), tree);
        // Does by hand what the refusal asks for. Only with the half-sent folder gone can the
        // third run send its stream.
        QVERIFY(QDir(remoteFolder + QStringLiteral("/大文件 big")).removeRecursively());
        run.markLog();
        QVERIFY(run.runUntilDone(true, 120000));
        next = run.newLog();
    }
    QVERIFY2(next.contains(QStringLiteral("归档成功：大文件 big")),
             qPrintable(next.join(QLatin1Char('\n'))));
    QCOMPARE(treeOf(remoteFolder + QStringLiteral("/大文件 big")), tree);
}

void TestRealArchive::secondArchiveKeepsTheFirst_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("over ssh") << int(BackendKind::macSSH);
    QTest::newRow("mounted disk") << int(BackendKind::mountedVolume);
    QTest::newRow("Windows host with rsync") << int(BackendKind::windowsSSH);
}

// Archives two different folders of one name to the same target, one after the other. What the
// second replaces must survive in a kept folder, and the second local folder must not be deleted.
void TestRealArchive::secondArchiveKeepsTheFirst() {
    QFETCH(int, kind);
    const TargetOfKind to(BackendKind(kind), QStringLiteral("同名 same"), m_sshd, m_sshdReady);
    if (!to.skip.isEmpty())
        QSKIP(qPrintable(to.skip));
    const ArchiveTarget& target = to.target;
    const ToolPaths& tools = to.tools;
    const QString& folder = to.folder;
    const QString& keptPrefix = to.shownPrefix;
    // A shell that expanded $HOME or tripped over the apostrophe would produce another path, and
    // both the log and the trees would then differ.
    const QString name = QStringLiteral("Bob's $HOME 归档 2022");
    const QString landing = folder + QLatin1Char('/') + name;

    const QString first = ArchiveFixtures::sameNamedFolder(runFolder(), name, 1);
    const QMap<QString, QString> firstTree = treeOf(first);
    {
        // The inner scope ends the first run's fixture before the second one is made for the same
        // target.
        ArchiveRunFixture run(realServices(tools), {itemFor(first)}, target);
        QVERIFY(run.runUntilDone(true));
        QCOMPARE(run.newLog(), (QStringList{"归档成功：" + name, "本地已删除：" + name,
                                            "归档结束：成功 1 项，失败 0 项"}));
    }
    QVERIFY(!QFileInfo::exists(first));

    const QString second = ArchiveFixtures::sameNamedFolder(runFolder(), name, 2);
    const QMap<QString, QString> secondTree = treeOf(second);
    ArchiveRunFixture run(realServices(tools), {itemFor(second)}, target);
    QVERIFY(run.runUntilDone(true));

    const QStringList kept = ArchiveFixtures::keptFolders(folder, name);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(
        run.newLog(),
        (QStringList{"归档成功：" + name, "目标上被替换的原有文件已保留在：" + keptPrefix + kept[0],
                     "本地未删除：" + name + " — 目标上原本就有同名目录，副本可能混有旧文件",
                     "归档结束：成功 1 项，失败 0 项"}));
    // A file of the first folder may be in either of two places: still in the landing folder if
    // the second archive did not replace it, or else below the kept folder under the item's name.
    const QStringList lost = ArchiveFixtures::lostFiles(
        firstTree, landing, folder + QLatin1Char('/') + kept[0] + QLatin1Char('/') + name);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    // The landing folder holds the new copy whole and nothing that was kept, so
    // its size check measures the copy alone.
    QMap<QString, QString> landed = firstTree;
    // Inserting one map into another overwrites equal keys, so a path found in both folders is
    // expected with the second's contents, while files only the first had remain.
    landed.insert(secondTree);
    QCOMPARE(treeOf(landing), landed);
    QCOMPARE(treeOf(second), secondTree);
}

void TestRealArchive::folderOfThePartialNameArrives_data() {
    secondArchiveKeepsTheFirst_data();
}

// Checks that folders named .orvane-partial inside an item are copied like any other, at the top
// and further down, and that the local folder is then deleted as usual.
void TestRealArchive::folderOfThePartialNameArrives() {
    QFETCH(int, kind);
    const TargetOfKind to(BackendKind(kind), QStringLiteral("部分 partial"), m_sshd, m_sshdReady);
    if (!to.skip.isEmpty())
        QSKIP(qPrintable(to.skip));
    // A copy brought back from a stopped archive holds the folder where rsync
    // keeps partly sent files; those files are small beside the rest, so the
    // size check alone would not miss them.
    const QString source = folder(QStringLiteral("找回 restored"));
    // 3 << 20 is 3,145,728 bytes against 6,000 in the two partial folders, about 0.2 percent. Only
    // the comparison of the whole trees would reveal their loss.
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/主 main.bin"), 3 << 20));
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/.orvane-partial/x"), 3000, 2));
    QVERIFY(FixtureTree::writeRandomFile(
        source + QStringLiteral("/子目录 sub/.orvane-partial/深 deep"), 3000, 3));
    const QMap<QString, QString> tree = treeOf(source);

    ArchiveRunFixture run(realServices(to.tools), {itemFor(source)}, to.target);
    QVERIFY(run.runUntilDone(true));
    const QString landing = to.folder + QStringLiteral("/找回 restored");
    QCOMPARE(treeOf(landing), tree);
    QCOMPARE(run.newLog(), (QStringList{"归档成功：找回 restored", "本地已删除：找回 restored",
                                        "归档结束：成功 1 项，失败 0 项"}));
}

// `why` needs to occur somewhere in the log; it ties each row to its own cause, so that a local
// folder kept for some other reason does not pass.
void TestRealArchive::localFolderSurvives_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("why"); // a text of the log that tells why it stays

    QTest::newRow("ssh killed mid-transfer") << int(Fault::sshKilled) << "归档失败：大文件 big — ";
    QTest::newRow("target folder becomes read-only")
        << int(Fault::becomesReadOnly) << "Read-only file system";
    QTest::newRow("target file system full")
        << int(Fault::fileSystemFull) << "No space left on device";
    QTest::newRow("remote size unreadable")
        << int(Fault::remoteSizeUnreadable) << "读不到远端大小，无法确认副本完整";
    QTest::newRow("small folder whose copy is missing")
        << int(Fault::smallCopyMissing) << "量出的大小为 0，无法确认副本完整";
    QTest::newRow("two items with one name")
        << int(Fault::twoItemsOneName) << "本次还有同名目录，在目标上会合并到一起";
    QTest::newRow("destination already present")
        << int(Fault::destinationPresent) << "目标上原本就有同名目录，副本可能混有旧文件";
    QTest::newRow("destination present, file system full after a replacement")
        << int(Fault::replacesThenFillsUp) << "目标上被替换的原有文件已保留在：";
    QTest::newRow("tar stream onto a folder already there")
        << int(Fault::tarStreamOntoAFolderThere) << "归档失败：项目 — 没有传输：目标上已有 ";
    QTest::newRow("target is the item's own parent")
        << int(Fault::targetIsTheItemsParent) << "目标上原本就有同名目录，副本可能混有旧文件";
    QTest::newRow("target inside the item")
        << int(Fault::targetInsideTheItem) << "归档完成但校验有差异：项目";
    QTest::newRow("item that is a symbolic link")
        << int(Fault::itemIsALink) << "量出的大小为 0，无法确认副本完整";
}

// Whatever goes wrong in a run, the local folders must still be there unchanged. The switch
// prepares items, target and faulty calls for one row; everything after it is the same for all
// rows.
void TestRealArchive::localFolderSurvives() {
    QFETCH(int, fault);
    QFETCH(QString, why);
    const Fault row = Fault(fault);
    const bool overSsh = row == Fault::sshKilled || row == Fault::remoteSizeUnreadable ||
                         row == Fault::destinationPresent;
    if (overSsh && !m_sshdReady)
        QSKIP("no loopback sshd");
    const bool overTarStream = row == Fault::tarStreamOntoAFolderThere;
    const bool smallDisk = row == Fault::fileSystemFull || row == Fault::replacesThenFillsUp;
    TmpfsMount volume;
    // The order of the conditions matters: the mount is attempted only for rows that use the
    // volume. The two rows that run out of space get 64k, the others 64m.
    if (!overSsh && !overTarStream &&
        !volume.mount(smallDisk ? QStringLiteral("64k") : QStringLiteral("64m")))
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    QTemporaryDir windows;

    AppServices services = realServices(row == Fault::sshKilled ? m_sshd.pacedToolPaths()
                                        : overTarStream         ? ArchiveFixtures::windowsTools()
                                                                : m_sshd.toolPaths());
    AppServices::ArchiveCalls& calls = services.archiveRun;
    // A copy, taken while the calls are still the real ones. `calls` is a reference into
    // `services`, so assigning to its members below replaces what the run will use.
    const AppServices::ArchiveCalls real = calls;
    QList<ScanItem> items;
    ArchiveTarget target =
        overSsh         ? sshTarget(QStringLiteral("~/faults %1").arg(fault))
        : overTarStream ? targetOf(BackendKind::windowsSSH, QStringLiteral("pc"), windows.path())
                        : mountedTarget(volume.path());
    QString ignoredBelow;
    QString link;

    switch (row) {
    case Fault::sshKilled:
        items = {itemFor(slowTree())};
        calls.archive = [this](ArchiveEngine& engine, const ScanItem& item, const ArchiveTarget& to,
                               const ArchiveEngine::Progress& progress) {
            bool killed = false;
            engine.archive(item, to, [&](double fraction, const QString& text) {
                // Tried again at each report until at least one client was killed, as the first
                // report in range may come when none can be found.
                if (!killed && fraction > 0 && fraction < 1)
                    killed = killSshClients(m_sshd.configFile()) > 0;
                progress(fraction, text);
            });
        };
        break;
    case Fault::becomesReadOnly:
        items = {itemFor(FixtureTree::make(runFolder(), QStringLiteral("项目")))};
        // After the reachability check, as a disk the system remounts read-only.
        calls.archive = [&volume, real](ArchiveEngine& engine, const ScanItem& item,
                                        const ArchiveTarget& to,
                                        const ArchiveEngine::Progress& progress) {
            // A remount that fails must not let the archive go ahead normally, hence the
            // exception.
            if (!volume.setReadOnly(true))
                throw std::runtime_error("cannot remount read-only");
            real.archive(engine, item, to, progress);
        };
        break;
    case Fault::fileSystemFull:
        // This relies on the fixture tree being larger than the 64k disk.
        items = {itemFor(FixtureTree::make(runFolder(), QStringLiteral("项目")))};
        break;
    case Fault::remoteSizeUnreadable:
        items = {itemFor(FixtureTree::make(runFolder(), QStringLiteral("项目")))};
        // The host is gone by the time the copy is measured.
        calls.verify = [real](ArchiveEngine& engine, const ScanItem& item,
                              const ArchiveTarget& to) {
            // Only this copy gets the closed port; the transfer has already used the real one. The
            // run thus sees a finished copy whose size it cannot read.
            ArchiveTarget gone = to;
            gone.sshPort = ArchiveFixtures::closedLoopbackPort();
            return real.verify(engine, item, gone);
        };
        break;
    case Fault::smallCopyMissing: {
        const QString small = folder(QStringLiteral("小 folder"));
        FixtureTree::writeRandomFile(small + QStringLiteral("/note"), 20000);
        items = {itemFor(small)};
        // The target accepted the copy and then lost it.
        calls.archive = [real](ArchiveEngine& engine, const ScanItem& item, const ArchiveTarget& to,
                               const ArchiveEngine::Progress& progress) {
            real.archive(engine, item, to, progress);
            // The removal follows a transfer that raised no error, so only the check of the copy
            // can notice the loss. The path can be used directly because the target is a local
            // mount.
            QDir(to.remotePath + QLatin1Char('/') + item.name).removeRecursively();
        };
        break;
    }
    case Fault::twoItemsOneName:
        for (quint32 seed : {1u, 2u}) {
            const QString proj = folder(QStringLiteral("proj"));
            // One file name in both, different contents: the second copy overwrites the first.
            FixtureTree::writeRandomFile(proj + QStringLiteral("/data"), 300000, seed);
            // Each item holds 305,000 bytes and the merged folder 310,000, so the sizes alone
            // barely tell that two items were mixed.
            FixtureTree::writeRandomFile(proj + QStringLiteral("/own %1").arg(seed), 5000, seed);
            items << itemFor(proj);
        }
        break;
    case Fault::destinationPresent: {
        const QString proj = FixtureTree::make(runFolder(), QStringLiteral("项目"));
        // Has to match the "~/faults %1" of the target above, or the item would land in a new
        // folder and the row would test nothing.
        const QString older = m_sshd.remoteHome() + QStringLiteral("/faults %1/项目").arg(fault);
        FixtureTree::writeRandomFile(older + QStringLiteral("/old only"), 1 << 20, 9);
        FixtureTree::writeRandomFile(older + QStringLiteral("/说明 readme.txt"), 100, 9);
        items = {itemFor(proj)};
        break;
    }
    case Fault::replacesThenFillsUp: {
        // The small file is replaced (and kept) before the big one fills the disk.
        const QString proj = folder(QStringLiteral("项目"));
        // The old 3,000 bytes and the new 4,000 both fit into 64k, while the 200,000 of the next
        // file cannot. The transfer thus fails after a file has been replaced, and the log still
        // has to say where the old one went.
        FixtureTree::writeRandomFile(proj + QStringLiteral("/a small"), 4000, 2);
        FixtureTree::writeRandomFile(proj + QStringLiteral("/b big"), 200000, 2);
        FixtureTree::writeRandomFile(volume.path() + QStringLiteral("/项目/a small"), 3000, 1);
        items = {itemFor(proj)};
        break;
    }
    case Fault::tarStreamOntoAFolderThere:
        FixtureTree::writeRandomFile(windows.filePath(QStringLiteral("项目/说明 readme.txt")), 100);
        items = {itemFor(FixtureTree::make(runFolder(), QStringLiteral("项目")))};
        break;
    case Fault::targetIsTheItemsParent:
        // The item already lies on the volume at the place where its copy would go, so source and
        // destination are one folder. Deleting the local folder would delete the only copy.
        items = {itemFor(FixtureTree::make(volume.path(), QStringLiteral("项目")))};
        break;
    case Fault::targetInsideTheItem: {
        const QString proj = FixtureTree::make(volume.path(), QStringLiteral("项目"));
        // Made before the snapshot, because the entry "backup" itself is compared; only what lies
        // below it is left out.
        QDir().mkpath(proj + QStringLiteral("/backup"));
        target.remotePath = proj + QStringLiteral("/backup");
        // The copy lands in there; the rest of the folder must not change.
        ignoredBelow = QStringLiteral("backup/");
        items = {itemFor(proj)};
        break;
    }
    case Fault::itemIsALink: {
        const QString tree = FixtureTree::make(m_work.path(), QStringLiteral("链接的 tree"));
        link = runFolder() + QStringLiteral("/链接 link");
        QVERIFY(QFile::link(tree, link));
        ScanItem item = itemFor(link);
        // The item claims 1 MiB, so the size of 0 that the log has to name is what was measured,
        // not what the item carried.
        item.size = 1 << 20;
        items = {item};
        break;
    }
    }

    // Taken after the switch, when the items are complete, and before the run can touch them.
    QList<QMap<QString, QString>> before;
    for (const ScanItem& item : items)
        before << treeOf(item.path, ignoredBelow);
    const QString linkTarget = link.isEmpty() ? QString() : QFileInfo(link).symLinkTarget();

    ArchiveRunFixture run(services, items, target);
    QVERIFY(run.runUntilDone(true));
    const QStringList log = run.newLog();
    const QString text = log.join(QLatin1Char('\n'));

    for (qsizetype i = 0; i < items.size(); ++i) {
        QVERIFY2(QFileInfo::exists(items[i].path), qPrintable(items[i].path));
        QCOMPARE(treeOf(items[i].path, ignoredBelow), before[i]);
    }
    // The checks above follow the link and would pass if a real folder with the same contents had
    // taken its place, so the link and its target are checked separately.
    if (!link.isEmpty()) {
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), linkTarget);
    }
    // Holds for all items of the row: not one deletion line may appear, also where there are two
    // items.
    QVERIFY2(!text.contains(QStringLiteral("本地已删除")), qPrintable(text));
    QVERIFY2(text.contains(why), qPrintable(text));
    // A fault in one item must not break off the run: it still has to reach its closing line. The
    // check before has already shown that the log is not empty, which last() requires.
    QVERIFY2(log.last().startsWith(QStringLiteral("归档结束：")), qPrintable(text));
}

// The generated .moc file is included after this because the Q_OBJECT class is defined in a source
// file and not in a header.
ORVANE_TEST_MAIN(TestRealArchive)
#include "tst_realarchive.moc"
