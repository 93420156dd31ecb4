/*
 * Runs whole transfers, size checks and existence checks through ssh against an sshd on this same
 * machine, so what lands on the remote side can be read back as local files. A test builds a
 * ScanItem and an ArchiveTarget, hands both to a fresh ArchiveEngine made from the server's tool
 * paths, and compares snapshots, sizes or the thrown ArchiveError. The server, the work folder and
 * one fixture tree are shared by the whole run and set up in initTestCase. Nothing here clears the
 * remote home between tests, so the tests write into differently named remote folders. A stopped
 * engine stays stopped, so resuming a transfer takes a second engine.
 */
#include "ArchiveFixtures.h"
#include "FixtureTree.h"
#include "LoopbackSshd.h"
#include "ProgressRecorder.h"
#include "TestMain.h"

#include "archive/ArchiveEngine.h"
#include "platform/Clock.h"
#include "scan/ScanEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

using Kind = ArchiveEngine::ArchiveError::Kind;

namespace {

// 2 GiB, 2147483648 bytes. The cast comes before the shift because that value does not fit a
// 32-bit int. The stop tests take a remote file shorter than this as proof that the transfer did
// not finish.
constexpr qint64 kBigFileBytes = qint64(2) << 30;

// The size is whatever the caller claims and is not measured here: some tests pass 0 or 1 where
// the true size plays no part. The name is the last path component, so a path ending in a slash
// would give an empty name, and the name is also the folder the copy gets below the remote path.
ScanItem itemFor(const QString& path, qint64 size) {
    ScanItem item;
    item.path = path;
    item.name = QFileInfo(path).fileName();
    item.size = size;
    item.category = ScanCategory::coldArchive;
    return item;
}

// Leaves sshPort at its default. Tests that need a dead endpoint overwrite the port on the
// returned value.
ArchiveTarget sshTarget(const QString& remotePath) {
    ArchiveTarget target;
    target.name = QStringLiteral("另一台");
    target.kind = BackendKind::macSSH;
    target.sshHost = LoopbackSshd::hostAlias();
    target.remotePath = remotePath;
    return target;
}

// Processes still running whose command line mentions one of `needles`.
QStringList runningWith(const QStringList& needles, qint64 exceptPid) {
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool numeric = false;
        // /proc also holds folders such as "sys" and "self", which do not parse as a number and
        // are passed over. exceptPid leaves out the test's own sshd, which is meant to go on
        // running.
        const qint64 value = pid.toLongLong(&numeric);
        if (!numeric || value == exceptPid)
            continue;
        // A process may end between the listing and this open. The open then fails and the process
        // counts as gone, which is the right answer here.
        QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes. Turning them into spaces keeps the
        // whole command line readable in a failure message.
        const QString commandLine = QString::fromLocal8Bit(file.readAll().replace('\0', ' '));
        // A process that matches two needles is listed twice, so the result is good for an
        // emptiness test and for a message but not as a count.
        for (const QString& needle : needles) {
            if (commandLine.contains(needle))
                found.append(pid + QLatin1Char(' ') + commandLine);
        }
    }
    return found;
}

} // namespace

// QtTest runs initTestCase first and then the other slots in the order declared, with a _data slot
// filling the table for the slot of the same name. The data slots can therefore already use the
// running server.
class TestRsyncOverSsh : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void treeArrives_data();
    void treeArrives();
    void verifyPosix_data();
    void verifyPosix();
    void reachability();
    void destinationExists_data();
    void destinationExists();
    void unseenHostKey();
    void cancelDuringTransfer();
    void cancelledEngineEndsNextTransferAtOnce();
    void keptBesideEarlierKeptFolders_data();
    void keptBesideEarlierKeptFolders();
    void stoppedTransferResumes_data();
    void stoppedTransferResumes();

private:
    ScanItem bigItem();

    LoopbackSshd m_sshd;
    QTemporaryDir m_work;
    // Local path of the fixture tree. It is built once and then only read as a transfer source, so
    // a test that needs to change files must make its own folder.
    QString m_tree;
};

// A skip raised here skips the whole class, so a machine that cannot run an sshd reports skipped
// tests instead of failures.
void TestRsyncOverSsh::initTestCase() {
    if (!m_sshd.start())
        QSKIP(qPrintable(QStringLiteral("no loopback sshd: ") + m_sshd.errorText()));
    m_tree = FixtureTree::make(m_work.path(), QStringLiteral("旧项目 old project"));
}

ScanItem TestRsyncOverSsh::bigItem() {
    // A small real file first, so that a percentage shows before the sparse
    // big one, which takes a while to send.
    const QString folder = m_work.filePath(QStringLiteral("大文件 big"));
    // rsync sends a folder's files in name order, so "a small" goes out ahead of "b big". Renaming
    // either one can undo the early percentage that cancelDuringTransfer waits for.
    const QString big = folder + QStringLiteral("/b big");
    const qint64 small = 16 << 20;
    // Two tests ask for this item, and the second call finds the big file and reuses both. The
    // small file has to be written first, since that call also creates the folder and QFile::open
    // creates no parent folders.
    if (!QFileInfo::exists(big)) {
        FixtureTree::writeRandomFile(folder + QStringLiteral("/a small"), small);
        QFile file(big);
        if (file.open(QIODevice::WriteOnly))
            file.resize(kBigFileBytes);
    }
    // The claimed size is the sum of the apparent lengths, 16777216 + 2147483648 = 2164260864
    // bytes. Disk usage would be far lower because the big file is a hole.
    return itemFor(folder, small + kBigFileBytes);
}

// landsIn is relative to the remote home. The rows expect the copy in a subfolder named after the
// item, whether or not the remote path ends in a slash: "~/归档 B/" gives "归档 B/旧项目 old project".
void TestRsyncOverSsh::treeArrives_data() {
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<QString>("landsIn");
    QTest::newRow("home-relative, no trailing slash") << "~/归档 A"
                                                      << "归档 A";
    QTest::newRow("home-relative, trailing slash") << "~/归档 B/"
                                                   << "归档 B";
    QTest::newRow("absolute") << m_sshd.remoteHome() + "/abs 目录"
                              << "abs 目录";
}

void TestRsyncOverSsh::treeArrives() {
    QFETCH(QString, remotePath);
    QFETCH(QString, landsIn);

    const ScanItem item = itemFor(m_tree, ScanEngine::duSize(m_tree));
    const ArchiveTarget target = sshTarget(remotePath);
    ArchiveEngine engine(m_sshd.toolPaths());
    QVERIFY(engine.checkConnectivity(target));

    ProgressRecorder recorder;
    engine.archive(item, target, recorder.callback());

    const QString copy =
        m_sshd.remoteHome() + QLatin1Char('/') + landsIn + QLatin1Char('/') + item.name;
    QCOMPARE(FixtureTree::snapshot(copy), FixtureTree::snapshot(m_tree));

    const QList<ProgressRecorder::Report> reports = recorder.reports();
    // At least three reports means the opening one, the closing one and one or more percentages in
    // between.
    QVERIFY(reports.size() >= 3);
    QCOMPARE(reports.first().fraction, 0.0);
    QCOMPARE(reports.first().text, QStringLiteral("准备传输 ") + item.name);
    QCOMPARE(reports.last().fraction, 1.0);
    QCOMPARE(reports.last().text, item.name + QStringLiteral(" 完成"));
    // Leaves out the first and last reports, whose texts differ. In between, a report must rise by
    // more than 0.002 over the one before, so after 0.100 a report of 0.101 would fail. The
    // closing 1.0 is exempt from that step, because the last percentage may already be close to
    // it.
    for (qsizetype i = 1; i + 1 < reports.size(); ++i) {
        QCOMPARE(reports.at(i).text, item.name);
        QVERIFY(reports.at(i).fraction > reports.at(i - 1).fraction + 0.002);
        QVERIFY(reports.at(i).fraction <= 1.0);
    }

    // Both sides measured: here the remote side is this machine too.
    const std::optional<ArchiveEngine::Sizes> sizes = engine.verify(item, target);
    QVERIFY(sizes);
    // duSize is in bytes and Sizes in KiB, hence the division on both lines.
    QCOMPARE(sizes->local, ScanEngine::duSize(m_tree) / 1024);
    QCOMPARE(sizes->remote, ScanEngine::duSize(copy) / 1024);
}

// The names go into a command run by the remote shell, so they carry the characters that shell
// treats specially: an apostrophe, a substitution, backticks and double quotes.
void TestRsyncOverSsh::verifyPosix_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("copied");
    QTest::newRow("apostrophe") << "Bob's 文件" << true;
    QTest::newRow("shell characters") << "$(touch x) `y` \"z\"" << true;
    QTest::newRow("missing copy gives no result") << "never sent" << false;
}

void TestRsyncOverSsh::verifyPosix() {
    QFETCH(QString, name);
    QFETCH(bool, copied);

    const QString source = m_work.filePath(name);
    // The source exists in every row, even where no copy was sent. The last row thus shows that a
    // known local size alone is not enough: without the remote size the whole result is empty.
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/data"), 40000));
    const QString remoteFolder = m_sshd.remoteHome() + QStringLiteral("/量 sizes");
    // 100000 bytes here against 40000 in the source. With unequal sizes, a result that swapped the
    // two sides or measured one of them twice would not match.
    if (copied)
        QVERIFY(FixtureTree::writeRandomFile(
            remoteFolder + QLatin1Char('/') + name + QStringLiteral("/data"), 100000));
    ArchiveEngine engine(m_sshd.toolPaths());
    const std::optional<ArchiveEngine::Sizes> sizes =
        engine.verify(itemFor(source, 0), sshTarget(QStringLiteral("~/量 sizes")));
    QCOMPARE(sizes.has_value(), copied);
    if (sizes) {
        QCOMPARE(sizes->local, ScanEngine::duSize(source) / 1024);
        QCOMPARE(sizes->remote, ScanEngine::duSize(remoteFolder + QLatin1Char('/') + name) / 1024);
    }
    // Had the remote shell run the $(touch x) in the name, the file x would now be in the remote
    // home, where an ssh command starts.
    QVERIFY(!QFileInfo::exists(m_sshd.remoteHome() + QStringLiteral("/x")));
}

void TestRsyncOverSsh::reachability() {
    ArchiveEngine engine(m_sshd.toolPaths());
    QVERIFY(engine.checkConnectivity(sshTarget(QStringLiteral("~"))));

    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe before the check leaves a port
    // number on which nothing listens, so the connection is refused at once and no timeout has to
    // run out.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    ArchiveTarget closed = sshTarget(QStringLiteral("~"));
    closed.sshPort = probe.serverPort();
    probe.close();
    QVERIFY(!engine.checkConnectivity(closed));
}

void TestRsyncOverSsh::destinationExists_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("present"); // "dir", "file", "dangling link" or "none"
    QTest::addColumn<QString>("ssh");     // empty: the real one
    // Three answers: true, false, and empty for "could not find out". A caller must not read empty
    // as absent.
    QTest::addColumn<std::optional<bool>>("expected");

    QTest::newRow("folder there") << "旧项目"
                                  << "dir" << QString() << std::optional<bool>(true);
    QTest::newRow("a file of that name") << "notes"
                                         << "file" << QString() << std::optional<bool>(true);
    // A link whose target is missing still occupies the name, so the answer is true even though a
    // test that follows links would find nothing.
    QTest::newRow("dangling link") << "link"
                                   << "dangling link" << QString() << std::optional<bool>(true);
    QTest::newRow("absent") << "new one"
                            << "none" << QString() << std::optional<bool>(false);
    QTest::newRow("shell characters, absent") << "$(touch x) `y` 'z' \"w\""
                                              << "none" << QString() << std::optional<bool>(false);
    QTest::newRow("shell characters, there") << "Bob's $HOME"
                                             << "dir" << QString() << std::optional<bool>(true);
    // /bin/true stands in for ssh: it exits with 0 and prints nothing. A successful exit without
    // an answer must give the empty result even though the folder is there.
    QTest::newRow("no answer") << "旧项目"
                               << "dir"
                               << "/bin/true" << std::optional<bool>();
}

void TestRsyncOverSsh::destinationExists() {
    QFETCH(QString, name);
    QFETCH(QString, present);
    QFETCH(QString, ssh);
    QFETCH(std::optional<bool>, expected);

    const QString remoteFolder = m_sshd.remoteHome() + QStringLiteral("/已有 dest");
    const QString copy = remoteFolder + QLatin1Char('/') + name;
    QDir().mkpath(remoteFolder);
    if (present == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(copy));
    else if (present == QLatin1String("file"))
        QVERIFY(FixtureTree::writeRandomFile(copy, 10));
    else if (present == QLatin1String("dangling link"))
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), copy));

    ToolPaths tools = m_sshd.toolPaths();
    if (!ssh.isEmpty())
        tools.ssh = ssh;
    ArchiveEngine engine(tools);
    // Nothing is created at this local path in this test, so the answer has to come from the
    // item's name and the remote side.
    const ScanItem item = itemFor(m_work.filePath(name), 0);
    // The same folder is asked for in two spellings, home-relative without a slash and absolute
    // with one, and both must give the same answer.
    QCOMPARE(engine.destinationExists(item, sshTarget(QStringLiteral("~/已有 dest"))), expected);
    QCOMPARE(engine.destinationExists(item, sshTarget(remoteFolder + QLatin1Char('/'))), expected);
    QVERIFY(!QFileInfo::exists(m_sshd.remoteHome() + QStringLiteral("/x")));

    // Unreachable: no answer rather than a guess.
    ArchiveTarget closed = sshTarget(QStringLiteral("~/已有 dest"));
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    closed.sshPort = probe.serverPort();
    probe.close();
    QCOMPARE(engine.destinationExists(item, closed), std::optional<bool>());
}

void TestRsyncOverSsh::unseenHostKey() {
    // The later tests need the key to be known again. The guard on the next line restores it on
    // every way out, including the early return of a failed check.
    m_sshd.forgetHostKey();
    const auto restore = qScopeGuard([this] { m_sshd.trustHostKey(); });
    ArchiveEngine engine(m_sshd.toolPaths());
    try {
        engine.archive(itemFor(m_tree, 1), sshTarget(QStringLiteral("~/unseen")), {});
        QFAIL("an unseen host key was accepted");
    } catch (const ArchiveEngine::ArchiveError& error) {
        QCOMPARE(error.kind(), Kind::failed);
        // ssh's own message must reach the error text, so that the user learns the cause and not
        // just that the transfer failed.
        QVERIFY2(error.text().contains(QLatin1String("Host key verification failed")),
                 qPrintable(error.text()));
    }
    QVERIFY(!QFileInfo::exists(m_sshd.remoteHome() + QStringLiteral("/unseen")));
}

void TestRsyncOverSsh::cancelDuringTransfer() {
    const ScanItem item = bigItem();
    const ArchiveTarget target = sshTarget(QStringLiteral("~/stopped"));
    ArchiveEngine engine(m_sshd.toolPaths());

    // The callback holds the transfer's thread while the stop comes from this
    // one, so the stop surely meets a running rsync.
    QSemaphore reached;
    // Two semaphores make a handshake. reached is released at the first mid-way percentage and
    // once more when the worker ends, so the wait below also wakes if the transfer finishes or
    // fails early; midway then tells the two cases apart. resume holds the callback until cancel()
    // has been called.
    QSemaphore resume;
    std::atomic<bool> midway = false;
    // Written by the worker and read only after wait() has returned, so it needs no lock.
    std::optional<ArchiveEngine::ArchiveError> error;
    const auto progress = [&](double fraction, const QString&) {
        // exchange lets just the first mid-way report block, and later ones pass straight through.
        // The 60 second limit on the wait keeps a failed check on the main thread from holding the
        // worker for ever.
        if (fraction > 0 && fraction < 1 && !midway.exchange(true)) {
            reached.release();
            resume.tryAcquire(1, 60000);
        }
    };
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            engine.archive(item, target, progress);
        } catch (const ArchiveEngine::ArchiveError& thrown) {
            error = thrown;
        }
        reached.release();
    }));
    worker->start();
    QVERIFY(reached.tryAcquire(1, 120000));
    QVERIFY2(midway, "the transfer ended before any percentage");
    // The order matters: cancel first, then release the callback. The other way round, the
    // transfer would run on for a while and the stop could come after its end.
    engine.cancel();
    resume.release();
    QVERIFY(worker->wait(120000));

    QVERIFY(error);
    QCOMPARE(error->kind(), Kind::cancelled);
    QVERIFY(engine.isCancelled());
    // QFileInfo gives size 0 for a missing file, so this holds whether the stop left a partial
    // file under the final name or none.
    QVERIFY(QFileInfo(m_sshd.remoteHome() + QStringLiteral("/stopped/大文件 big/b big")).size() <
            kBigFileBytes);

    // Neither rsync nor its ssh, here or on the remote side, may be left.
    const QStringList needles{m_work.path(), m_sshd.configFile(), m_sshd.remoteHome()};
    QStringList left = runningWith(needles, m_sshd.serverPid());
    // Processes on the remote side notice the closed connection a little later, so the check
    // repeats every 100 ms for up to 10 seconds before it counts as a failure.
    for (int waited = 0; !left.isEmpty() && waited < 10000; waited += 100) {
        QThread::msleep(100);
        left = runningWith(needles, m_sshd.serverPid());
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}

// The stop comes before the transfer here. archive() must not reset the flag when it starts, or a
// stop pressed between two items would be lost.
void TestRsyncOverSsh::cancelledEngineEndsNextTransferAtOnce() {
    ArchiveEngine engine(m_sshd.toolPaths());
    engine.cancel();
    try {
        engine.archive(bigItem(), sshTarget(QStringLiteral("~/after stop")), {});
        QFAIL("a transfer ran on a cancelled engine");
    } catch (const ArchiveEngine::ArchiveError& error) {
        QCOMPARE(error.kind(), Kind::cancelled);
    }
    QVERIFY(QFileInfo(m_sshd.remoteHome() + QStringLiteral("/after stop/大文件 big/b big")).size() <
            kBigFileBytes);
}

void TestRsyncOverSsh::keptBesideEarlierKeptFolders_data() {
    QTest::addColumn<int>("taken"); // kept folders of the same second there already
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("sent");
    QTest::newRow("none there") << 0 << "" << true;
    // Two taken means the plain name and "-2" exist, so the next free one is "-3"; there is no
    // "-1".
    QTest::newRow("two there") << 2 << "-3" << true;
    // Ten taken covers the plain name and "-2" to "-10". The engine then gives up before sending,
    // because going on would replace files that have no place to be kept.
    QTest::newRow("every name taken") << 10 << "" << false;
}

void TestRsyncOverSsh::keptBesideEarlierKeptFolders() {
    QFETCH(int, taken);
    QFETCH(QString, suffix);
    QFETCH(bool, sent);
    const QDateTime moment(QDate(2024, 3, 5), QTime(6, 7, 8));
    // Fixes the time that goes into the kept folder's name, 20240305-060708, so that the folders
    // made below collide with it. The guard puts the normal clock back for the tests that follow.
    Clock::setSource([moment] { return moment; });
    const auto restoreClock = qScopeGuard([] { Clock::setSource({}); });
    const QString name = QStringLiteral("Bob's 同名 same");
    // The number makes the remote folder differ from row to row, so kept folders of one row are
    // not seen by the next.
    const QString folderName = QStringLiteral("留 kept %1").arg(taken);
    const QString folder = m_sshd.remoteHome() + QLatin1Char('/') + folderName;
    const QString landing = ArchiveFixtures::sameNamedFolder(folder, name, 1);
    // Taken before the transfer, because afterwards the landing folder holds the new files and the
    // old state could no longer be compared.
    const QMap<QString, QString> first = FixtureTree::snapshot(landing);
    const QString base =
        folder + QLatin1Char('/') + name + QStringLiteral(".replaced-20240305-060708");
    QMap<QString, QMap<QString, QString>> earlier;
    for (int i = 1; i <= taken; ++i) {
        const QString kept = base + (i == 1 ? QString() : QStringLiteral("-%1").arg(i));
        QVERIFY(FixtureTree::writeRandomFile(
            kept + QLatin1Char('/') + name + QStringLiteral("/共有 shared.bin"), 100, 9));
        earlier.insert(kept, FixtureTree::snapshot(kept));
    }
    const QString source = ArchiveFixtures::sameNamedFolder(m_work.filePath(folderName), name, 2);

    ArchiveEngine engine(m_sshd.toolPaths());
    try {
        engine.archive(itemFor(source, ScanEngine::duSize(source)),
                       sshTarget(QStringLiteral("~/") + folderName), {});
        // Reached only when archive() did not throw, so the row with no free name fails here if
        // the transfer went ahead.
        QVERIFY(sent);
    } catch (const ArchiveEngine::ArchiveError& error) {
        QVERIFY2(!sent, qPrintable(error.description()));
        QCOMPARE(error.description(),
                 QStringLiteral("没有传输：目标上找不到空着的位置来保留会被替换的文件"));
        QCOMPARE(FixtureTree::snapshot(landing), first);
    }
    // Runs for both outcomes: earlier kept folders must be unchanged after a refused transfer as
    // well as after a sent one.
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        QCOMPARE(FixtureTree::snapshot(it.key()), it.value());
    if (!sent)
        return;
    const QString kept = base + suffix;
    // The kept place is reported in the target's own spelling, not as an absolute path. For the
    // second row that is "~/留 kept 2/Bob's 同名 same.replaced-20240305-060708-3".
    QCOMPARE(engine.keptFiles(),
             std::optional(ArchiveEngine::KeptFiles{
                 QStringLiteral("~/") + folderName + kept.mid(folder.size()), true}));
    const QStringList lost =
        ArchiveFixtures::lostFiles(first, landing, kept + QLatin1Char('/') + name);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
}

void TestRsyncOverSsh::stoppedTransferResumes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ownPartialFile"); // in a folder of rsync's partial name
    QTest::newRow("plain folder") << "续传 resume" << QString();
    QTest::newRow("folder holding one of rsync's partial name") << "续传 restored"
                                                                << "c/.orvane-partial/x";
}

void TestRsyncOverSsh::stoppedTransferResumes() {
    QFETCH(QString, name);
    QFETCH(QString, ownPartialFile);
    // Over the paced ssh this takes seconds to send, so the stop at the first
    // percentage meets the first file half-way.
    const QString source = m_work.filePath(name);
    // Six seconds' worth of data at the paced rate, so there is ample time between the first
    // percentage and the end of this file.
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/a first"),
                                         6 * LoopbackSshd::kPacedBytesPerSecond));
    QVERIFY(FixtureTree::writeRandomFile(source + QStringLiteral("/b second"), 300000));
    if (!ownPartialFile.isEmpty())
        QVERIFY(FixtureTree::writeRandomFile(source + QLatin1Char('/') + ownPartialFile, 3000));
    const QMap<QString, QString> tree = FixtureTree::snapshot(source);
    const ScanItem item = itemFor(source, ScanEngine::duSize(source));
    const QString folderName = name + QStringLiteral(" target");
    const ArchiveTarget target = sshTarget(QStringLiteral("~/") + folderName);
    const QString folder = m_sshd.remoteHome() + QLatin1Char('/') + folderName;
    const QString landing = folder + QLatin1Char('/') + name;

    // Paced tools for the run that is stopped, ordinary ones for the run that resumes. They are
    // two engines because a cancelled one ends its next transfer at once.
    ArchiveEngine stopped(m_sshd.pacedToolPaths());
    try {
        stopped.archive(item, target, [&](double fraction, const QString&) {
            if (fraction > 0 && fraction < 1)
                stopped.cancel();
        });
        QFAIL("the transfer ended before the stop");
    } catch (const ArchiveEngine::ArchiveError& error) {
        QCOMPARE(error.kind(), Kind::cancelled);
    }
    // Makes sure the stop left something to do; otherwise the second run would prove nothing about
    // resuming.
    QVERIFY(FixtureTree::snapshot(landing) != tree);

    ArchiveEngine resumed(m_sshd.toolPaths());
    resumed.archive(item, target, {});
    QCOMPARE(FixtureTree::snapshot(landing), tree);
    const QStringList beside = ArchiveFixtures::keptFolders(folder, name);
    if (ownPartialFile.isEmpty()) {
        // The partly sent file was completed, not taken for an earlier archive's file.
        QCOMPARE(resumed.keptFiles(), std::optional<ArchiveEngine::KeptFiles>());
        QCOMPARE(beside, QStringList());
    } else {
        // There the partly sent file stood in the copy and was kept aside when replaced.
        QCOMPARE(beside.size(), 1);
        QCOMPARE(resumed.keptFiles(),
                 std::optional(ArchiveEngine::KeptFiles{
                     QStringLiteral("~/") + folderName + QLatin1Char('/') + beside[0], true}));
    }
    // Hidden entries are included so that a leftover dot folder of partial files would show. The
    // target folder may hold only the copy and, in the second row, the one kept folder.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{name} + beside);
    const std::optional<ArchiveEngine::Sizes> sizes = resumed.verify(item, target);
    QVERIFY(sizes);
    // Disk usage can differ a little between two equal trees, so 99 percent is enough. Dividing
    // first rounds the bound down: 1234 KiB local asks for 12 * 99 = 1188 KiB.
    QVERIFY2(sizes->remote >= sizes->local / 100 * 99,
             qPrintable(QStringLiteral("%1 of %2 KiB").arg(sizes->remote).arg(sizes->local)));
}

ORVANE_TEST_MAIN(TestRsyncOverSsh)
#include "tst_rsyncssh.moc"
