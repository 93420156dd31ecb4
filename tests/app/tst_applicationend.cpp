#include "TestMain.h"

#include "AgentStandIn.h"
#include "FixtureTree.h"
#include "LoopbackSshd.h"
#include "ProcessTable.h"
#include "TmpfsMount.h"
#include "TrashClient.h"
#include "UnmovableFolder.h"
#include "ai/AIConfig.h"
#include "app/AppServices.h"
#include "app/AppState.h"
#include "app/ApplicationEnd.h"
#include "archive/Shell.h"
#include "platform/ProcessEnd.h"
#include "platform/Trash.h"
#include "scan/PermanentRemoval.h"
#include "scan/ScanEngine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const char* const kWorkSwitch = "--work-and-quit";
const char* const kAfterEndSwitch = "--after-end-request";
const char* const kWorkingLine = "working";

// Entries moved one by one, as when the folder itself may not move.
constexpr int kEntries = 3000;
constexpr int kRemovedFiles = 20000;

QString hangingTool() {
    return QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/hanging-tool.sh");
}

QString stopLine(int signal) {
    return QStringLiteral("✗ 自检被中断（") +
           QString::fromLatin1(signal == SIGINT    ? "SIGINT"
                               : signal == SIGTERM ? "SIGTERM"
                                                   : "SIGHUP") +
           QStringLiteral("），已停止");
}

// The application as the window runs it, with one operation started on its
// state: the state goes when the event loop has ended, as the window does,
// and the process ends the way the application's does. "clean FOLDER" moves
// FOLDER to the Trash; "archive FOLDER DISK" archives it to the mounted DISK
// and removes it locally.
int workAndQuit(int argc, char** argv) {
    const QString operation = QString::fromLocal8Bit(argv[2]);
    const bool clean = operation == QLatin1String("clean");
    if (argc != (clean ? 4 : 5))
        return 2;
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    ApplicationEnd::install();
    const QString path = QString::fromLocal8Bit(argv[3]);
    ScanItem item;
    item.path = path;
    item.name = QFileInfo(path).fileName();
    item.size = ScanEngine::duSize(path);
    item.category = clean ? ScanCategory::safeCache : ScanCategory::coldArchive;
    AppServices services = AppServices::defaults();
    services.track = {};
    services.aiAvailable = [] { return false; };
    services.diskInfo = [] { return DiskInfo{1000, 400}; };
    services.scan = [item](const ScanEngine::Progress&) { return QList<ScanItem>{item}; };
    auto state = std::make_unique<AppState>(services);
    state->scan();
    if (!QTest::qWaitFor([&] { return !state->isScanning(); }, 30'000))
        return 2;
    state->setSelected([](const ScanItem&) { return true; }, true);
    if (clean) {
        state->cleanSelected();
    } else {
        ArchiveTarget target;
        target.name = QStringLiteral("移动硬盘");
        target.kind = BackendKind::mountedVolume;
        target.remotePath = QString::fromLocal8Bit(argv[4]);
        state->upsertTarget(target);
        state->archiveSelected(true);
    }
    std::puts(kWorkingLine);
    std::fflush(stdout);
    const int status = app->exec();
    state.reset();
    ApplicationEnd::end(std::move(app), status);
}

// Asks for the end, then tries one step on PATH: "trash", "removal" or "child"
// (a child process that would make PATH).
int afterEndRequest(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ProcessEnd::requestEnd();
    const QString what = QString::fromLocal8Bit(argv[2]);
    const QString path = QString::fromLocal8Bit(argv[3]);
    if (what == QLatin1String("trash"))
        std::printf("%s\n", Trash::moveItem(path) ? "moved" : "not moved");
    else if (what == QLatin1String("removal"))
        std::printf("%s\n", qPrintable(PermanentRemoval::removeTree(path).error));
    else
        std::printf("%s\n", Shell::run(QStringLiteral("/usr/bin/touch"), {path}, {}, 10).status == 0
                                ? "ran"
                                : "did not run");
    ProcessEnd::exitNow(0);
}

// Waits at most `limit` until `ready` holds for the lines `process` has written,
// which are kept in `lines`.
bool awaitReady(QProcess& process, QStringList& lines,
                const std::function<bool(const QStringList&)>& ready,
                std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    for (;;) {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).chopped(1);
        if (ready(lines))
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(20);
    }
}

// A condition on the lines: one of them is `line`.
std::function<bool(const QStringList&)> lineIs(const QString& line) {
    return [line](const QStringList& lines) { return lines.contains(line); };
}

// Whether, within `limit`, nothing runs that has one of `markers` in its
// arguments or one of `pids` as its id.
bool goneWithin(const QStringList& markers, const QList<qint64>& pids,
                std::chrono::milliseconds limit) {
    const auto gone = [&] {
        for (const QString& marker : markers) {
            if (!ProcessTable::runningWith(marker).isEmpty())
                return false;
        }
        return std::none_of(pids.begin(), pids.end(), ProcessTable::runs);
    };
    const QDeadlineTimer deadline(limit);
    while (!gone()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Ends what a failed run left behind.
void killAll(const QStringList& markers, const QList<qint64>& pids) {
    QList<qint64> left = pids;
    for (const QString& marker : markers)
        left += ProcessTable::runningWith(marker);
    for (const qint64 pid : left) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// What is wrong with the Trash at `trash`: an info file without its entry, an
// entry without its info file, or an info file that cannot be read.
QStringList brokenEntries(const QString& trash) {
    const QString info = trash + QStringLiteral("/info/");
    const QString files = trash + QStringLiteral("/files/");
    QStringList broken;
    for (const QString& name : entriesOf(info)) {
        const QString entry = name.chopped(int(sizeof(".trashinfo") - 1));
        QFile file(info + name);
        if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("\nPath="))
            broken << QStringLiteral("unreadable info ") + name;
        if (!QFileInfo(files + entry).exists() && !QFileInfo(files + entry).isSymLink())
            broken << QStringLiteral("info without its entry ") + name;
    }
    for (const QString& name : entriesOf(files)) {
        if (!QFileInfo::exists(info + name + QStringLiteral(".trashinfo")))
            broken << QStringLiteral("entry without its info ") + name;
    }
    return broken;
}

} // namespace

class TestApplicationEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noStepBeginsOnceTheEndIsAsked_data();
    void noStepBeginsOnceTheEndIsAsked();
    void quitDuringTrashMovesLeavesWholeEntries_data();
    void quitDuringTrashMovesLeavesWholeEntries();
    void quitDuringARemovalLetsItFinish();
    void selfTestEndsItsChildrenOnASignal_data();
    void selfTestEndsItsChildrenOnASignal();
};

void TestApplicationEnd::noStepBeginsOnceTheEndIsAsked_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("a move to the Trash") << "trash"
                                         << "Projects/stays/f" << QByteArray("not moved\n");
    QTest::newRow("a removal") << "removal"
                               << "Projects/stays" << QByteArray("应用正在退出\n");
    QTest::newRow("a child process") << "child"
                                     << "Projects/made" << QByteArray("did not run\n");
}

// The move, the removal or the program after the one under way never starts.
void TestApplicationEnd::noStepBeginsOnceTheEndIsAsked() {
    QFETCH(QString, what);
    QFETCH(QString, path);
    QFETCH(QByteArray, said);
    const QString file = TempHome::instance()->writeFile(QStringLiteral("Projects/stays/f"), "x");
    const QString made = TempHome::instance()->file(QStringLiteral("Projects/made"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kAfterEndSwitch), what, TempHome::instance()->file(path)});
    QVERIFY(child.waitForFinished(60'000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), said);
    QVERIFY(QFile::exists(file));
    QVERIFY(!QFile::exists(made));
}

// A quit at some moment while a folder's entries go to the Trash one by one,
// from the window and from the clean self test: each entry is either still in
// the folder or whole in the Trash, with its info file, and nothing is lost.
// The moment varies with the delay and from run to run; each row runs a few times.
void TestApplicationEnd::quitDuringTrashMovesLeavesWholeEntries_data() {
    QTest::addColumn<bool>("selfTest");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("signal");
    for (const bool selfTest : {false, true}) {
        for (const int delay : {0, 20, 60, 150, 400}) {
            const int signal = delay % 40 == 0 ? SIGTERM : SIGINT;
            QTest::addRow("%s, %d ms, %s", selfTest ? "self test" : "window", delay,
                          signal == SIGTERM ? "SIGTERM" : "SIGINT")
                << selfTest << delay << signal;
        }
    }
}

void TestApplicationEnd::quitDuringTrashMovesLeavesWholeEntries() {
    QFETCH(bool, selfTest);
    QFETCH(int, delay);
    QFETCH(int, signal);
    if (!TrashClient::available())
        QSKIP(qPrintable(TrashClient::reason()));
    for (int run = 1; run <= 5; ++run) {
        const QString folder =
            TempHome::instance()->makeDir(QStringLiteral("Library/Caches/protected"));
        UnmovableFolder unmovable(folder);
        if (!unmovable.ready())
            QSKIP(qPrintable(unmovable.reason()));
        const auto emptyTrash = qScopeGuard([&] { QDir(unmovable.trash()).removeRecursively(); });
        for (int i = 0; i < kEntries; ++i) {
            QFile entry(folder + QStringLiteral("/entry-") + QString::number(i));
            QVERIFY(entry.open(QIODevice::WriteOnly));
        }

        QProcess child;
        if (selfTest)
            child.start(QStringLiteral(ORVANE_BINARY), {QStringLiteral("--clean-test"), folder});
        else
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kWorkSwitch), QStringLiteral("clean"), folder});
        QStringList lines;
        QVERIFY(awaitReady(child, lines,
                           lineIs(selfTest ? QStringLiteral("=== 清理链路自检 ===")
                                           : QString::fromLatin1(kWorkingLine)),
                           60s));
        QThread::msleep(ulong(delay));
        ::kill(pid_t(child.processId()), signal);
        if (!child.waitForFinished(120'000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the quit did not end the process");
        }
        const std::optional<QString> listing = TrashClient::listing();
        QVERIFY(listing);
        QVERIFY2(!listing->contains(QLatin1String("Parse Error")), qPrintable(*listing));
        const QStringList broken = brokenEntries(unmovable.trash());
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
        // Nothing lost: what is not in the Trash is still in the folder.
        QStringList left = entriesOf(folder);
        left.removeAll(QFileInfo(unmovable.trash()).fileName());
        const qsizetype trashed = entriesOf(unmovable.trash() + QStringLiteral("/files")).size();
        QCOMPARE(left.size() + trashed, qsizetype(kEntries));

        lines += QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        const QString report = lines.join(QLatin1Char('\n'));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (selfTest && child.exitCode() != 0) {
            QCOMPARE(child.exitCode(), 128 + signal);
            QCOMPARE(lines.last(), stopLine(signal));
        } else if (selfTest) {
            QVERIFY2(lines.last().startsWith(QStringLiteral("✓ 成功")), qPrintable(report));
        }
    }
}

// A quit just after the removal of an archived folder has begun: the removal
// finishes before the process ends, and the copy stays whole.
void TestApplicationEnd::quitDuringARemovalLetsItFinish() {
    TmpfsMount disk;
    if (!disk.mount(QStringLiteral("256m")))
        QSKIP(qPrintable(disk.reason()));
    const QString source = TempHome::instance()->makeDir(QStringLiteral("Documents/旧资料 2022"));
    for (int i = 0; i < kRemovedFiles; ++i) {
        QFile file(source + QStringLiteral("/f") + QString::number(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("x") == 1);
    }
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(source).constData(), IN_DELETE) >= 0);

    QProcess child;
    // Nothing reads the child while the test waits for the removal: what it
    // says on standard error must not fill a pipe and hold it up.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kWorkSwitch), QStringLiteral("archive"), source, disk.path()});
    QStringList lines;
    QVERIFY(awaitReady(child, lines, lineIs(QString::fromLatin1(kWorkingLine)), 60s));
    // The first file removed: the quit comes while the removal runs.
    pollfd ready{watch, POLLIN, 0};
    QVERIFY2(::poll(&ready, 1, 120'000) == 1, "the removal did not begin");
    ::kill(pid_t(child.processId()), SIGTERM);
    if (!child.waitForFinished(120'000)) {
        child.kill();
        child.waitForFinished();
        QFAIL("the quit did not end the process");
    }
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(!QFileInfo::exists(source),
             qPrintable(QString::number(entriesOf(source).size()) + " files left"));
    QCOMPARE(entriesOf(disk.path() + QStringLiteral("/旧资料 2022")).size(),
             qsizetype(kRemovedFiles));
}

void TestApplicationEnd::selfTestEndsItsChildrenOnASignal_data() {
    QTest::addColumn<QString>("child");
    QTest::addColumn<int>("signal");
    QTest::newRow("rsync over ssh, SIGINT") << "rsync" << SIGINT;
    QTest::newRow("rsync over ssh, SIGTERM") << "rsync" << SIGTERM;
    QTest::newRow("du, SIGINT") << "du" << SIGINT;
    QTest::newRow("git, SIGTERM") << "git" << SIGTERM;
    QTest::newRow("tar and ssh, SIGINT") << "tar" << SIGINT;
    QTest::newRow("agent server, SIGHUP") << "agent server" << SIGHUP;
}

// A signal while a self test waits for a child: every child it started has
// ended when the process has, the report says that the test was stopped, and
// the status is not 0.
void TestApplicationEnd::selfTestEndsItsChildrenOnASignal() {
    QFETCH(QString, child);
    QFETCH(int, signal);
    QFile::remove(AppState::targetsFile());
    const QString source = TempHome::instance()->makeDir(QStringLiteral("Code/停下 ") + child);
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/data"),
                                         8 * LoopbackSshd::kPacedBytesPerSecond));
    const QString pidFile = TempHome::instance()->file(QStringLiteral("hanging.pid"));
    QFile::remove(pidFile);

    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OV_HANGING_PID_FILE"), pidFile);
    // Processes of the test that hold one of these in their arguments.
    QStringList markers{source};
    LoopbackSshd sshd;
    std::function<bool(const QStringList&)> ready;
    const auto started = [pidFile](const QStringList&) { return QFileInfo::exists(pidFile); };
    if (child == QLatin1String("rsync")) {
        if (!sshd.start())
            QSKIP(qPrintable(sshd.errorText()));
        ArchiveTarget target;
        target.name = QStringLiteral("书房的 Mac");
        target.kind = BackendKind::macSSH;
        target.sshHost = LoopbackSshd::hostAlias();
        target.remotePath = QStringLiteral("~/Archive");
        QVERIFY(AppState::writeTargetsFile({target}));
        environment.insert(QStringLiteral("OV_SSH_CONFIG"), sshd.configFile());
        environment.insert(QStringLiteral("OV_TOOL_SSH"), sshd.pacedToolPaths().ssh);
        arguments = QStringList{QStringLiteral("--archive-test"), source};
        markers << sshd.configFile();
        // Past the first percent: rsync sends.
        static const QRegularExpression sending(QStringLiteral("^  \\[ *\\d+\\.\\ds\\] +[1-9]"));
        ready = [](const QStringList& lines) {
            return std::any_of(lines.begin(), lines.end(),
                               [](const QString& line) { return sending.match(line).hasMatch(); });
        };
    } else if (child == QLatin1String("du")) {
        environment.insert(QStringLiteral("OV_TOOL_DU"), hangingTool());
        arguments = QStringList{QStringLiteral("--clean-test"), source};
        ready = started;
    } else if (child == QLatin1String("git")) {
        environment.insert(QStringLiteral("OV_TOOL_GIT"), hangingTool());
        arguments = QStringList{QStringLiteral("--analyze"), source};
        ready = started;
    } else if (child == QLatin1String("tar")) {
        const QString landing = TempHome::instance()->makeDir(QStringLiteral("windows-drive"));
        ArchiveTarget target;
        target.name = QStringLiteral("Windows 台式机");
        target.kind = BackendKind::windowsSSH;
        target.sshHost = QStringLiteral("pc");
        target.remotePath = landing;
        QVERIFY(AppState::writeTargetsFile({target}));
        environment.insert(QStringLiteral("OV_TOOL_SSH"),
                           QStringLiteral(ORVANE_TEST_SUPPORT_DIR "/windows-ssh-standin.sh"));
        environment.insert(QStringLiteral("OV_TOOL_TAR"), hangingTool());
        arguments = QStringList{QStringLiteral("--archive-test"), source};
        // The ssh stand-in's arguments hold the landing folder.
        markers << landing;
        ready = started;
    } else {
        if (AgentStandIn::systemNode().isEmpty())
            QSKIP("no node on this machine");
        AgentStandIn::install();
        AgentStandIn::clearRecords();
        AgentStandIn::setControl({{"prompt", "silent"},
                                  {"ignoreTerm", true},
                                  {"helper", true},
                                  {"outliveParent", true}});
        AIConfig config = AIConfig::defaults();
        config.enabled = true;
        config.backend = AIBackend::acp;
        config.save();
        arguments = QStringList{QStringLiteral("--acptest")};
        ready = lineIs(QStringLiteral("[4] 最小推理"));
    }
    const auto uninstallAgent = qScopeGuard([&] {
        if (child == QLatin1String("agent server"))
            AgentStandIn::uninstall();
    });

    QProcess selfTest;
    selfTest.setProcessEnvironment(environment);
    selfTest.start(QStringLiteral(ORVANE_BINARY), arguments);
    QStringList lines;
    QVERIFY2(awaitReady(selfTest, lines, ready, 60s), qPrintable(lines.join('\n')));
    ::kill(pid_t(selfTest.processId()), signal);
    const bool ended = selfTest.waitForFinished(60'000);

    QList<qint64> pids{ProcessTable::pidIn(pidFile)};
    for (const QJsonObject& start : AgentStandIn::records(QStringLiteral("start")))
        pids << start.value("pid").toInteger();
    const bool gone = goneWithin(markers, pids, 300ms);
    killAll(markers, pids);
    if (!ended) {
        selfTest.kill();
        selfTest.waitForFinished();
        QFAIL("the signal did not end the self test");
    }
    lines += QString::fromUtf8(selfTest.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    QVERIFY2(gone, qPrintable(lines.join('\n')));
    QCOMPARE(selfTest.exitStatus(), QProcess::NormalExit);
    QCOMPARE(selfTest.exitCode(), 128 + signal);
    QCOMPARE(lines.last(), stopLine(signal));
    QCOMPARE(selfTest.readAllStandardError(), QByteArray());
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], kWorkSwitch) == 0)
        return workAndQuit(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], kAfterEndSwitch) == 0)
        return afterEndRequest(argc, argv);
    return orvaneTestMain<TestApplicationEnd>(argc, argv);
}

#include "tst_applicationend.moc"
