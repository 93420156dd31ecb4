/*
 * Runs ArchiveEngine::probe() against targets in known states and compares the checks it returns,
 * the free bytes it reports and what it leaves on disk. A test builds an ArchiveTarget, swaps
 * tools in a ToolPaths where it needs to, and usually goes through probed(), whose result lines()
 * flattens for comparison with texts built by line(). The POSIX SSH tests share one loopback sshd
 * that initTestCase() starts, so a test that changes its remote PATH has to put it back.
 * Mounted-volume tests work on small tmpfs mounts, and Windows tests on scripted tools steered by
 * environment variables. Tests skip when the sshd, a mount or a protected folder cannot be had.
 */
#include "ArchiveFixtures.h"
#include "BoundedCall.h"
#include "LoopbackSshd.h"
#include "ScopedEnv.h"
#include "TestMain.h"
#include "TmpfsMount.h"
#include "WriteProtectedFolder.h"

#include "archive/ArchiveEngine.h"
#include "platform/ByteFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using ArchiveFixtures::targetOf;
using ArchiveFixtures::windowsTools;

namespace {

// df counts in KiB and freeBytes in bytes, so the tests convert with this. It is 64 bits wide
// because 5'000'001 * 1024 would already overflow an int.
constexpr qint64 KiB = 1024;

// One line per check, "status title：detail", for readable comparisons.
QStringList lines(const QList<ProbeCheck>& checks) {
    QStringList out;
    for (const ProbeCheck& check : checks)
        out << CheckStatuses::toString(check.status) + QLatin1Char(' ') + check.title +
                   QStringLiteral("：") + check.detail;
    return out;
}

// Builds the expected side of a comparison in the form lines() gives the actual side. The
// separators in both have to stay the same, or every comparison that pairs them fails.
QString line(const char* status, const QString& title, const QString& detail) {
    return QLatin1String(status) + QLatin1Char(' ') + title + QStringLiteral("：") + detail;
}

// Runs the probe and checks what every caller relies on: the reports are the
// checks, in order, each with its own id, and the list is never empty.
ArchiveEngine::ProbeOutcome probed(const ArchiveEngine& engine, const ArchiveTarget& target) {
    QList<ProbeCheck> reported;
    const ArchiveEngine::ProbeOutcome outcome =
        engine.probe(target, [&](const ProbeCheck& check) { reported.append(check); });
    // QTest::qFail is called directly because the QFAIL macro ends in a bare return, which does
    // not compile in a function that returns an outcome. The failure is recorded against the
    // running test and the outcome is still handed back.
    if (reported != outcome.checks)
        QTest::qFail("the reports differ from the returned checks", __FILE__, __LINE__);
    if (outcome.checks.isEmpty())
        QTest::qFail("a probe without checks", __FILE__, __LINE__);
    // A set drops duplicates, so four checks of which two share an id leave three entries and the
    // sizes differ. A null id is looked for separately, since a single one would still count as
    // distinct.
    QSet<QUuid> ids;
    for (const ProbeCheck& check : outcome.checks)
        ids.insert(check.id);
    if (ids.size() != outcome.checks.size() || ids.contains(QUuid()))
        QTest::qFail("check ids are not distinct", __FILE__, __LINE__);
    return outcome;
}

// Truncates what is there, so data rows can rewrite the same script. The body needs its own line
// ends; false means that the file could not be opened or made executable.
bool writeScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n" + body);
    // Closed before anyone runs it: the bytes must be flushed, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                               QFileDevice::ExeOther);
}

// What stands at `path`, told without following a link: its type, and the
// link's target or the file's bytes.
QString entryAt(const QString& path) {
    // lstat, not stat: stat would follow a link, so a dangling one would look like nothing and a
    // good one like its target.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    // Told apart before the open below, because opening a FIFO for reading blocks until a writer
    // turns up.
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable file");
    return QStringLiteral("file ") + QString::fromUtf8(file.readAll());
}

// A folder on the root folder's own file system, or none when this machine
// has no writable one.
std::unique_ptr<QTemporaryDir> folderOnRootFileSystem() {
    // Two paths are on the same file system when their st_dev values are equal, so the device of
    // "/" is what each candidate is measured against.
    struct stat root {};
    if (::stat("/", &root) != 0)
        return nullptr;
    // Parents are tried in order and the first match wins. A temporary folder on another file
    // system is removed again when its pointer goes out of scope at the end of the round.
    for (const QString& parent :
         {QDir::tempPath(), QStringLiteral("/var/tmp"), QStringLiteral("/tmp"),
          QDir::rootPath() + QStringLiteral("root")}) {
        auto dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/ov-plain-XXXXXX"));
        struct stat folder {};
        // The order matters: isValid() and stat() have to succeed before folder.st_dev means
        // anything. The caller must hold on to the returned pointer, since destroying it deletes
        // the folder.
        if (dir->isValid() && ::stat(QFile::encodeName(dir->path()).constData(), &folder) == 0 &&
            folder.st_dev == root.st_dev)
            return dir;
    }
    return nullptr;
}

} // namespace

// Qt Test finds the private slots by name: initTestCase() runs once before the tests, and a slot
// ending in _data fills the table for the test of the same name, which then runs once per row.
class TestProbes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stopsAtMissingSetting_data();
    void stopsAtMissingSetting();
    void posixReachable();
    void posixLoginFails_data();
    void posixLoginFails();
    void posixWithoutRsync();
    void posixReadOnlyFolder_data();
    void posixReadOnlyFolder();
    void posixFreeSpace_data();
    void posixFreeSpace();
    void mountedVolume();
    void mountedReadOnly();
    void mountedTestFileTaken_data();
    void mountedTestFileTaken();
    void mountedFolderOnRootFileSystem_data();
    void mountedFolderOnRootFileSystem();
    void mountedFreeSpace_data();
    void mountedFreeSpace();
    void windowsHost_data();
    void windowsHost();
    void windowsUnreachable();

private:
    // Returns a bool instead of skipping by itself, because QSKIP leaves just the function it
    // stands in. Each caller therefore has to do the QSKIP.
    bool requireSshd();

    // One server for all tests. A remote PATH set by one test stays in force until it is reset,
    // hence the scope guards in the tests that set one.
    LoopbackSshd m_sshd;
    bool m_sshdReady = false;
    // Scratch folder that lives as long as the test object, so names in it are shared between
    // tests and rows. Some, such as "no-ssh" and "empty-bin", are used because nothing is created
    // there.
    QTemporaryDir m_work;
};

void TestProbes::initTestCase() {
    QVERIFY(m_work.isValid());
    // A failed start is remembered, not asserted. A failed QVERIFY in initTestCase() would stop
    // the whole run, including the tests that need no sshd.
    m_sshdReady = m_sshd.start();
}

bool TestProbes::requireSshd() {
    if (!m_sshdReady)
        qWarning("no loopback sshd: %s", qPrintable(m_sshd.errorText()));
    return m_sshdReady;
}

void TestProbes::stopsAtMissingSetting_data() {
    QTest::addColumn<ArchiveTarget>("target");
    QTest::addColumn<QStringList>("expected");

    const QString file = m_work.filePath(QStringLiteral("a file"));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind: a
    // path that exists but is no folder.
    QFile(file).open(QIODevice::WriteOnly);
    // On the home folder's own file system: a mount point with nothing mounted.
    const QString unmounted = TempHome::instance()->makeDir(QStringLiteral("mnt/备份盘"));

    // With host and path both empty, the expected list holds the host failure alone. This fixes
    // the order of the checks and that the first missing setting ends the probe.
    for (BackendKind kind : {BackendKind::macSSH, BackendKind::nasSSH, BackendKind::windowsSSH}) {
        const QString name = BackendKinds::toString(kind);
        QTest::addRow("%s, no host, no path", qPrintable(name))
            << targetOf(kind, "", "")
            << QStringList{line("fail", "主机地址", "还没填 IP 或 SSH 别名")};
        QTest::addRow("%s, no host", qPrintable(name))
            << targetOf(kind, "", "/srv/archive")
            << QStringList{line("fail", "主机地址", "还没填 IP 或 SSH 别名")};
    }
    QTest::newRow("POSIX host without path")
        << targetOf(BackendKind::macSSH, "mac", "")
        << QStringList{line("fail", "目标目录", "还没填远端目录")};
    QTest::newRow("Windows host without path")
        << targetOf(BackendKind::windowsSSH, "pc", "")
        << QStringList{line("fail", "目标目录", "还没填 Windows 上的目录，例如 D:\\Archive")};
    QTest::newRow("mounted, no folder") << targetOf(BackendKind::mountedVolume, "", "")
                                        << QStringList{line("fail", "挂载点", "还没选目录")};
    const QString missing = m_work.filePath(QStringLiteral("掉线的盘"));
    // Three different states share one expected message: no such path, a file in its place, and a
    // real folder on which nothing is mounted.
    for (const QString& path : {missing, file, unmounted})
        QTest::addRow("mounted, %s", qPrintable(QFileInfo(path).fileName()))
            << targetOf(BackendKind::mountedVolume, "", path)
            << QStringList{line("fail", "挂载点", path + " 不存在 — 网络盘可能掉线了")};
}

void TestProbes::stopsAtMissingSetting() {
    QFETCH(ArchiveTarget, target);
    QFETCH(QStringList, expected);
    // An ssh that would fail the test if it ran at all.
    ToolPaths tools = ToolPaths::current();
    // Nothing exists at this path, so an attempt to start ssh could not succeed and would show up
    // as a check that is not in the expected list.
    tools.ssh = m_work.filePath(QStringLiteral("no-ssh"));
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(tools), target);
    QCOMPARE(lines(outcome.checks), expected);
    QVERIFY(!outcome.freeBytes);
}

void TestProbes::posixReachable() {
    if (!requireSshd())
        QSKIP("no loopback sshd");
    // The quotes, the blank and "$x" would be split or expanded by a shell if the path went in
    // unquoted, while the leading "~" still has to be expanded. Quoting the whole path or none of
    // it fails this test.
    const ArchiveTarget target = targetOf(BackendKind::nasSSH, LoopbackSshd::hostAlias(),
                                          QStringLiteral("~/归档 'probe' $x"));
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(m_sshd.toolPaths()), target);

    QVERIFY(outcome.freeBytes);
    const qint64 free = *outcome.freeBytes;
    QVERIFY(free > 0);
    // The remote figure comes in whole KiB, so the byte count has to be a multiple of 1024. A
    // remainder would mean that the unit was mixed up.
    QCOMPARE(free % KiB, 0);
    // The real disk's free space is unknown here, so the expected status is worked out from the
    // reported value: 5,000,000 KiB still warns, 5,000,001 KiB passes.
    const char* space = free / KiB < 5'000'001 ? "warn" : "pass";
    QCOMPARE(lines(outcome.checks),
             (QStringList{line("pass", "SSH 连接", "ov-sshd:22 免密登录成功"),
                          line("pass", "远端 rsync", "/usr/bin/rsync"),
                          line("pass", "目标目录", target.remotePath + " 可写"),
                          line(space, "可用空间", "远端还剩 " + ByteFormat::fileStyle(free))}));
    // The folder was made where the remote shell's "~" is, name taken literally.
    QVERIFY(QFileInfo(m_sshd.remoteHome() + QStringLiteral("/归档 'probe' $x")).isDir());
}

void TestProbes::posixLoginFails_data() {
    QTest::addColumn<QString>("ssh"); // empty: the real one
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("reason"); // contained in the detail after the dash

    QTest::newRow("closed port") << QString() << true << "Connection refused";
    // /bin/true ends with success but prints nothing, so exit code 0 alone must not count as a
    // login.
    QTest::newRow("exit 0 without the marker") << "/bin/true" << false << "退出码 0";
    QTest::newRow("ssh that cannot start")
        << m_work.filePath("no-ssh") << false << "No such file or directory";
}

void TestProbes::posixLoginFails() {
    QFETCH(QString, ssh);
    QFETCH(bool, closed);
    QFETCH(QString, reason);
    if (!requireSshd())
        QSKIP("no loopback sshd");
    ToolPaths tools = m_sshd.toolPaths();
    if (!ssh.isEmpty())
        tools.ssh = ssh;
    ArchiveTarget target = targetOf(BackendKind::macSSH, LoopbackSshd::hostAlias(), "~/x");
    // Changes the port in the target, not in the tools, so the real ssh runs and is turned away by
    // the loopback interface.
    if (closed)
        target.sshPort = ArchiveFixtures::closedLoopbackPort();
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(tools), target);

    // A failed login ends the probe: no rsync, folder or space check may follow it.
    QCOMPARE(outcome.checks.size(), 1);
    const ProbeCheck& check = outcome.checks.first();
    QCOMPARE(check.title, QStringLiteral("SSH 连接"));
    QCOMPARE(check.status, CheckStatus::fail);
    const QString prefix = QStringLiteral("ov-sshd 连不上或没配免密 — ");
    QVERIFY2(check.detail.startsWith(prefix) && check.detail.contains(reason),
             qPrintable(check.detail));
    // Text taken from a program's error output tends to end in a line break, which must not reach
    // the detail.
    QCOMPARE(check.detail, check.detail.trimmed());
    QVERIFY(!outcome.freeBytes);
    // The folder check would have created "~/x", so its absence shows that nothing ran on the
    // remote side.
    QVERIFY(!QFileInfo::exists(m_sshd.remoteHome() + QStringLiteral("/x")));
}

void TestProbes::posixWithoutRsync() {
    if (!requireSshd())
        QSKIP("no loopback sshd");
    // The PATH names a folder that does not exist, so the remote shell cannot find rsync even
    // though the machine has it.
    QVERIFY(m_sshd.setRemotePath(m_work.filePath(QStringLiteral("empty-bin"))));
    // Runs on every way out from here on, a failed comparison included, so later tests get the
    // usual PATH back.
    const auto restore = qScopeGuard([this] { m_sshd.setRemotePath(QString()); });
    const ArchiveTarget target =
        targetOf(BackendKind::macSSH, LoopbackSshd::hostAlias(), QStringLiteral("~/无 rsync"));
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(m_sshd.toolPaths()), target);
    QCOMPARE(lines(outcome.checks),
             (QStringList{line("pass", "SSH 连接", "ov-sshd:22 免密登录成功"),
                          line("fail", "远端 rsync", "对方没有 rsync，这个方案用不了")}));
    QVERIFY(!outcome.freeBytes);
    // Neither the write nor the space check ran.
    QVERIFY(!QFileInfo::exists(m_sshd.remoteHome() + QStringLiteral("/无 rsync")));
}

void TestProbes::posixReadOnlyFolder_data() {
    QTest::addColumn<QString>("below"); // folder inside the read-only one; empty: itself
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("spaceRead");
    QTest::newRow("existing read-only folder") << QString() << "退出码 1" << true;
    // Permission bits do not hold back root, so when the tests run as root the expected reason is
    // that of a read-only file system. The space cannot be read in this row because the folder it
    // asks about was never made.
    QTest::newRow("new folder inside a read-only one")
        << "新 folder" << (::geteuid() == 0 ? "Read-only file system" : "Permission denied")
        << false;
}

void TestProbes::posixReadOnlyFolder() {
    QFETCH(QString, below);
    QFETCH(QString, reason);
    QFETCH(bool, spaceRead);
    if (!requireSshd())
        QSKIP("no loopback sshd");
    const QString folder = m_sshd.remoteHome() + QStringLiteral("/只读 folder");
    // A named object, so that it lives until the probe and the comparisons are over; a temporary
    // would be destroyed at the end of this line.
    const WriteProtectedFolder protection(folder);
    if (!protection.ready())
        QSKIP(qPrintable(protection.reason()));
    const QString path = below.isEmpty() ? folder : folder + '/' + below;
    const ArchiveTarget target = targetOf(BackendKind::macSSH, LoopbackSshd::hostAlias(), path);
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(m_sshd.toolPaths()), target);

    // Checked before indexing. The order is login, rsync, folder, space, so index 2 is the write
    // check and index 3 the space check.
    QCOMPARE(outcome.checks.size(), 4);
    const ProbeCheck& write = outcome.checks[2];
    QCOMPARE(write.title, QStringLiteral("目标目录"));
    QCOMPARE(write.status, CheckStatus::fail);
    QVERIFY2(write.detail.startsWith(QStringLiteral("建不了或没写权限 — ")) &&
                 write.detail.contains(reason),
             qPrintable(write.detail));
    // A failed write test does not stop the space check.
    const ProbeCheck& space = outcome.checks[3];
    QCOMPARE(space.title, QStringLiteral("可用空间"));
    QCOMPARE(outcome.freeBytes.has_value(), spaceRead);
    if (spaceRead)
        QVERIFY(space.detail.startsWith(QStringLiteral("远端还剩 ")));
    else
        QCOMPARE(lines({space}), QStringList{line("warn", "可用空间", "读不到，可能路径不存在")});
}

void TestProbes::posixFreeSpace_data() {
    QTest::addColumn<QByteArray>("output"); // what the remote "df" prints
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::optional<qint64>>("kib");

    const QByteArray header = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";
    const auto none = std::optional<qint64>();
    // This row and the next sit on both sides of the limit: 5,000,000 KiB is the largest figure
    // that warns.
    QTest::newRow("5,000,000 KiB warns") << header + "/dev/sda1 9000000 4000000 5000000 45% /srv\n"
                                         << "warn" << std::optional<qint64>(5'000'000);
    QTest::newRow("5,000,001 KiB passes") << header + "/dev/sda1 9000000 3999999 5000001 45% /srv\n"
                                          << "pass" << std::optional<qint64>(5'000'001);
    // Split at blanks, the fourth word here is 1000, the used space. The expected 80,000,000 is
    // the number right before the percentage, so counting columns from the left gives a wrong
    // answer.
    QTest::newRow("device name with a blank")
        << header + "//nas/My Share 90000000 1000 80000000 1% /mnt/share\n"
        << "pass" << std::optional<qint64>(80'000'000);
    // Zero is a real reading: the status warns but freeBytes holds 0, unlike the rows where it
    // stays empty. There is also no header line here, so the first line must not be dropped
    // blindly.
    QTest::newRow("device and mount point with blanks")
        << QByteArray("map auto home 0 0 0 100% /System/Volumes/Data/home dir\n") << "warn"
        << std::optional<qint64>(0);
    // A second percentage follows further right with 2000 before it. The figure wanted is the one
    // before the first percentage, 400,000,000.
    QTest::newRow("columns of the other platform's df")
        << QByteArray("/dev/disk3s5 971350180 500000000 400000000 56% 1000 2000 1% /Data\n")
        << "pass" << std::optional<qint64>(400'000'000);
    // Once wrapped, the line with the figures has no device name in front. The expected result is
    // no reading, not a guess from a line of another shape.
    QTest::newRow("line wrapped after a long device name")
        << header +
               "/dev/mapper/a-very-long-volume-group-name\n  9000000 4000000 5000000 45% /srv\n"
        << "warn" << none;
    QTest::newRow("negative, shown as it is")
        << QByteArray("fs 100 200 -100 101% /x\n") << "warn" << std::optional<qint64>(-100);
    // 9,007,199,254,740,991 * 1024 is 2^63 - 1024, which a qint64 can hold. One KiB more makes
    // 2^63, one above its maximum, so the next row expects no reading instead of an overflowed
    // product.
    QTest::newRow("2^53 - 1 KiB still fits")
        << QByteArray("fs 1 1 9007199254740991 1% /x\n") << "pass"
        << std::optional<qint64>(9'007'199'254'740'991);
    QTest::newRow("2^53 KiB would overflow")
        << QByteArray("fs 1 1 9007199254740992 1% /x\n") << "warn" << none;
    // These bytes are a fullwidth five in UTF-8. Unicode counts it as a digit, but it must not be
    // read as one here.
    QTest::newRow("fullwidth digits")
        << QByteArray("fs 1 1 \xef\xbc\x95 1% /x\n") << "warn" << none;
    QTest::newRow("header only") << header << "warn" << none;
    QTest::newRow("no output") << QByteArray() << "warn" << none;
}

void TestProbes::posixFreeSpace() {
    QFETCH(QByteArray, output);
    QFETCH(QString, status);
    QFETCH(std::optional<qint64>, kib);
    if (!requireSshd())
        QSKIP("no loopback sshd");
    // A stand-in "df" first on the remote PATH.
    const QString bin = m_work.filePath(QStringLiteral("df-bin"));
    QDir().mkpath(bin);
    QFile data(bin + QStringLiteral("/output"));
    QVERIFY(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The output goes into a file that the script prints with cat, so its line breaks and percent
    // signs need no shell escaping.
    data.write(output);
    data.close();
    QVERIFY(writeScript(bin + QStringLiteral("/df"), "cat '" + data.fileName().toUtf8() + "'\n"));
    // The usual folders stay on the PATH behind the scripted df, because the probe still has to
    // find rsync and get through the checks before the space one.
    QVERIFY(m_sshd.setRemotePath(bin + QStringLiteral(":/usr/bin:/bin")));
    const auto restore = qScopeGuard([this] { m_sshd.setRemotePath(QString()); });

    const ArchiveTarget target =
        targetOf(BackendKind::macSSH, LoopbackSshd::hostAlias(), QStringLiteral("~/df"));
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(m_sshd.toolPaths()), target);
    QCOMPARE(outcome.checks.size(), 4);
    // Follows the table's KiB into bytes: 5,000,000 becomes 5,120,000,000. Without a value the
    // detail is the text for unreadable output.
    const QString detail = kib ? "远端还剩 " + ByteFormat::fileStyle(*kib * KiB)
                               : QStringLiteral("读不到，可能路径不存在");
    QCOMPARE(lines({outcome.checks.last()}),
             QStringList{line(qPrintable(status), "可用空间", detail)});
    QCOMPARE(outcome.freeBytes, kib ? std::optional<qint64>(*kib * KiB) : std::nullopt);
}

void TestProbes::mountedVolume() {
    TmpfsMount volume;
    if (!volume.mount(QStringLiteral("64m")))
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", volume.path());
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(), target);
    // The test file is gone before the space is read, so all of it is free.
    QCOMPARE(outcome.freeBytes, std::optional<qint64>(64 * KiB * KiB));
    // 64 MiB is 65,536 KiB, far below the limit, so the space check warns even though the volume
    // is empty. The reliability note comes last and is a warning on a healthy mount too.
    QCOMPARE(lines(outcome.checks),
             (QStringList{line("pass", "挂载点", volume.path()), line("pass", "写入测试", "可写"),
                          line("warn", "可用空间", "还剩 " + ByteFormat::fileStyle(64 * KiB * KiB)),
                          line("warn", "可靠性",
                               "网络盘睡着或换网会掉线，传输中途断开不会自动重来；大批量建议用 SSH "
                               "方案")}));
    // Hidden entries are listed as well, because the name the probe uses for its test file starts
    // with a dot and would otherwise go unnoticed.
    QVERIFY(QDir(volume.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
}

void TestProbes::mountedReadOnly() {
    TmpfsMount volume;
    if (!volume.mount(QStringLiteral("8m"), true))
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", volume.path());
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(), target);
    QCOMPARE(outcome.checks.size(), 4);
    QCOMPARE(lines(outcome.checks.mid(0, 2)),
             (QStringList{line("pass", "挂载点", volume.path()),
                          line("fail", "写入测试", "只读挂载或没权限")}));
    QCOMPARE(outcome.checks[2].title, QStringLiteral("可用空间"));
    // The space is still read after the failed write test; a read-only mount does not cut the
    // probe short.
    QVERIFY(outcome.freeBytes);
    QCOMPARE(outcome.checks[3].title, QStringLiteral("可靠性"));
}

void TestProbes::mountedTestFileTaken_data() {
    QTest::addColumn<QString>("planted"); // what stands at ".ov-probe" before the probe

    QTest::newRow("link to a file outside the mount") << "link to a file";
    QTest::newRow("dangling link") << "dangling link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("regular file") << "file";
    QTest::newRow("folder") << "folder";
}

void TestProbes::mountedTestFileTaken() {
    QFETCH(QString, planted);
    TmpfsMount volume;
    if (!volume.mount(QStringLiteral("8m")))
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString outsideFile = outside.filePath(QStringLiteral("id_ed25519"));
    const QString testFile = volume.path() + QStringLiteral("/.ov-probe");
    if (planted == QLatin1String("link to a file")) {
        QFile secret(outsideFile);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret key");
        secret.close();
        QVERIFY(QFile::link(outsideFile, testFile));
    } else if (planted == QLatin1String("dangling link")) {
        // The same link as above, but its target was not created. Writing through it would make a
        // file outside the mount, which the comparison with outsideBefore would show.
        QVERIFY(QFile::link(outsideFile, testFile));
    } else if (planted == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(testFile).constData(), 0644), 0);
    } else if (planted == QLatin1String("file")) {
        // The file is flushed and closed when the block ends, before entryAt() reads it for the
        // snapshot.
        QFile mine(testFile);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("someone else's");
    } else {
        QVERIFY(QDir().mkdir(testFile));
    }
    const QString outsideBefore = entryAt(outsideFile);
    const QString plantedBefore = entryAt(testFile);

    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", volume.path());
    // Opening a FIFO can block for good when nobody is at the other end, so the probe gets a time
    // limit. The lambda copies the target and returns its own list of reports, so it holds no
    // reference to this test's locals should it outlast the limit.
    const auto probing = callWithin(30s, [target] {
        QList<ProbeCheck> reported;
        const ArchiveEngine::ProbeOutcome outcome =
            ArchiveEngine().probe(target, [&](const ProbeCheck& check) { reported.append(check); });
        return std::pair{reported, outcome};
    });
    QVERIFY2(probing, "the probe waited on what stood at its test file's name");
    const auto& [reported, outcome] = *probing;

    QCOMPARE(reported, outcome.checks);
    // The write test has to pass although its usual name is taken, so the probe must neither give
    // up on the volume nor use what already stands there.
    QCOMPARE(lines(outcome.checks.mid(0, 2)), (QStringList{line("pass", "挂载点", volume.path()),
                                                           line("pass", "写入测试", "可写")}));
    QCOMPARE(outcome.checks.size(), 4);
    // Nothing outside the mount was written, and only the probe's own file went.
    QCOMPARE(entryAt(outsideFile), outsideBefore);
    QCOMPARE(entryAt(testFile), plantedBefore);
    // QDir::System is needed as well: without it Qt leaves out FIFOs and dangling links, and those
    // rows would see an empty folder.
    QCOMPARE(QDir(volume.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral(".ov-probe")});
}

void TestProbes::mountedFolderOnRootFileSystem_data() {
    QTest::addColumn<bool>("onRoot"); // else a tmpfs of its own
    QTest::newRow("plain folder on the root file system") << true;
    QTest::newRow("tmpfs") << false;
}

void TestProbes::mountedFolderOnRootFileSystem() {
    QFETCH(bool, onRoot);
    // The home folder on a file system of its own, as with /home on its own
    // partition: a folder on the root file system is then on neither the
    // home's nor a mounted disk's.
    TmpfsMount home;
    if (!home.mount(QStringLiteral("8m")))
        QSKIP(qPrintable(QStringLiteral("no file system for the home folder: ") + home.reason()));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Declared after the home mount and so run before that is destroyed: HOME no longer points
    // into the tmpfs by the time it goes away.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });

    // Stays empty when no candidate fits. That matters to the row that uses it; the tmpfs row goes
    // on without it.
    const std::unique_ptr<QTemporaryDir> plain = folderOnRootFileSystem();
    TmpfsMount disk;
    QString folder;
    if (onRoot) {
        if (!plain)
            QSKIP("no writable folder on the root file system");
        folder = plain->path();
    } else {
        QVERIFY2(disk.mount(QStringLiteral("8m")), qPrintable(disk.reason()));
        folder = disk.path();
    }

    const ArchiveTarget target = targetOf(BackendKind::mountedVolume, "", folder);
    ArchiveEngine engine;
    // checkConnectivity() and probe() have to agree on what counts as mounted: yes for the tmpfs,
    // no for a plain folder on the root file system.
    QCOMPARE(engine.checkConnectivity(target), !onRoot);
    const ArchiveEngine::ProbeOutcome outcome = probed(engine, target);
    if (!onRoot) {
        QCOMPARE(lines(outcome.checks.mid(0, 2)),
                 (QStringList{line("pass", "挂载点", folder), line("pass", "写入测试", "可写")}));
        return;
    }
    QCOMPARE(lines(outcome.checks),
             QStringList{line("fail", "挂载点", folder + " 不存在 — 网络盘可能掉线了")});
    const QString item = m_work.filePath(QStringLiteral("项目"));
    QVERIFY(QDir().mkpath(item));
    // Archiving has to refuse such a folder as well, or the copy would fill the system disk while
    // the user believes it is on another. A normal return hits QFAIL; the expected way out is an
    // ArchiveError of kind notMounted.
    try {
        engine.archive(ArchiveFixtures::itemFor(item), target, {});
        QFAIL("copied into a folder that is no mounted disk");
    } catch (const ArchiveEngine::ArchiveError& error) {
        QCOMPARE(error.kind(), ArchiveEngine::ArchiveError::Kind::notMounted);
    }
    // The refusal must come before anything is written, so not even a partial copy or an empty
    // subfolder may remain.
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestProbes::mountedFreeSpace_data() {
    QTest::addColumn<QByteArray>("script"); // the stand-in df's body
    QTest::addColumn<QString>("status");
    QTest::addColumn<std::optional<qint64>>("kib");
    QTest::newRow("5,000,001 KiB passes") << QByteArray("echo 'tmpfs 9000000 1 5000001 1% /x'\n")
                                          << "pass" << std::optional<qint64>(5'000'001);
    // The fourth word of the second line is 100, the used space; the value expected is 800, right
    // before the percentage.
    QTest::newRow("device name with a blank")
        << QByteArray("echo 'Filesystem 1K-blocks Used Available Use% Mounted on'\n"
                      "echo 'My Disk 900 100 800 12% /media/My Disk'\n")
        << "warn" << std::optional<qint64>(800);
    // Here an unreadable figure gives "skip", whereas the check over SSH gives "warn" for the same
    // output.
    QTest::newRow("2^53 KiB is unreadable") << QByteArray("echo 'fs 1 1 9007199254740992 1% /x'\n")
                                            << "skip" << std::optional<qint64>();
    QTest::newRow("df fails") << QByteArray("echo 'df: no such file' >&2; exit 1\n") << "skip"
                              << std::optional<qint64>();
}

void TestProbes::mountedFreeSpace() {
    QFETCH(QByteArray, script);
    QFETCH(QString, status);
    QFETCH(std::optional<qint64>, kib);
    TmpfsMount volume;
    if (!volume.mount(QStringLiteral("1m")))
        QSKIP(qPrintable(QStringLiteral("no second file system: ") + volume.reason()));
    ToolPaths tools = ToolPaths::current();
    // Replaces df in this engine's tools alone. The figures come from the script, so the size of
    // the mounted volume plays no part in the result.
    tools.df = m_work.filePath(QStringLiteral("df-standin"));
    QVERIFY(writeScript(tools.df, script));

    const ArchiveEngine::ProbeOutcome outcome =
        probed(ArchiveEngine(tools), targetOf(BackendKind::mountedVolume, "", volume.path()));
    QCOMPARE(outcome.checks.size(), 4);
    const QString detail =
        kib ? "还剩 " + ByteFormat::fileStyle(*kib * KiB) : QStringLiteral("读不到");
    // Index 2, not the last check, because the reliability note follows the space check on mounted
    // volumes. A df figure of 800 gives 819,200 bytes.
    QCOMPARE(lines({outcome.checks[2]}), QStringList{line(qPrintable(status), "可用空间", detail)});
    QCOMPARE(outcome.freeBytes, kib ? std::optional<qint64>(*kib * KiB) : std::nullopt);
}

void TestProbes::windowsHost_data() {
    QTest::addColumn<QByteArray>("rsync"); // environment of the stand-in; null: unset
    QTest::addColumn<QByteArray>("noTar");
    QTest::addColumn<QByteArray>("free");
    QTest::addColumn<QString>("folder");       // "exists", "missing" or "blocked"
    QTest::addColumn<QStringList>("expected"); // checks after the login; %1 is the folder

    // The placeholder is filled in by windowsHost(), since the temporary folder's path is not
    // known while the table is built.
    const QString made = QStringLiteral("%1 可写");
    // The limit is in bytes here, not in KiB: 5,000,000,001 passes and, in the next row,
    // 5,000,000,000 warns. The text shows a backslash where a drive letter would stand, because
    // the local path used as the target begins with a slash.
    QTest::newRow("rsync, 5,000,000,001 bytes free")
        << QByteArray("1") << QByteArray() << QByteArray("5000000001") << "exists"
        << QStringList{line("pass", "目标目录", made),
                       line("pass", "传输工具", "远端有 rsync，走增量同步"),
                       line("pass", "可用空间", "\\: 盘还剩 " + ByteFormat::fileStyle(5000000001))};
    QTest::newRow("tar only, 5,000,000,000 bytes free, folder made")
        << QByteArray() << QByteArray() << QByteArray("5000000000") << "missing"
        << QStringList{line("pass", "目标目录", made),
                       line("warn", "传输工具", "远端没有 rsync，走 tar 管道（Win10 1803+ 自带）"),
                       line("warn", "可用空间", "\\: 盘还剩 " + ByteFormat::fileStyle(5000000000))};
    // A folder that cannot be made does not end this probe: the tool and space checks still run
    // and report their own results.
    QTest::newRow("neither tool, no such drive, folder cannot be made")
        << QByteArray() << QByteArray("1") << QByteArray() << "blocked"
        << QStringList{line("fail", "目标目录",
                            "建不了或没权限 — 检查盘符是否存在、账户是否为管理员 — 退出码 1"),
                       line("fail", "传输工具", "远端既没有 rsync 也没有 tar，无法传输"),
                       line("skip", "可用空间", "读不到，稍后可忽略")};
    // Letters, blanks and the thousands separator have to be ignored, so that "Free : 12,345
    // bytes" reads as 12345.
    QTest::newRow("free space among other characters")
        << QByteArray("1") << QByteArray() << QByteArray("Free : 12,345 bytes") << "exists"
        << QStringList{line("pass", "目标目录", made),
                       line("pass", "传输工具", "远端有 rsync，走增量同步"),
                       line("warn", "可用空间", "\\: 盘还剩 " + ByteFormat::fileStyle(12345))};
    // Twenty nines in a row exceed the qint64 maximum of about 9.2 * 10^18. The value must count
    // as unreadable, not wrap round to some other number.
    QTest::newRow("free space beyond the range")
        << QByteArray("1") << QByteArray() << QByteArray("99999999999999999999") << "exists"
        << QStringList{line("pass", "目标目录", made),
                       line("pass", "传输工具", "远端有 rsync，走增量同步"),
                       line("skip", "可用空间", "读不到，稍后可忽略")};
}

void TestProbes::windowsHost() {
    QFETCH(QByteArray, rsync);
    QFETCH(QByteArray, noTar);
    QFETCH(QByteArray, free);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    // The three variables stay set until the test returns, so each row's probe sees its own
    // settings and not those of the row before.
    const ScopedEnv rsyncEnv("OV_STANDIN_RSYNC", rsync);
    const ScopedEnv tarEnv("OV_STANDIN_NO_TAR", noTar);
    const ScopedEnv freeEnv("OV_STANDIN_FREE", free);

    QTemporaryDir windows;
    QString path = windows.filePath(QStringLiteral("归档 Archive"));
    // The "missing" row takes neither branch: its folder is left for the probe to create, which
    // the isDir() comparison further down confirms.
    if (folder == QLatin1String("exists")) {
        QVERIFY(QDir().mkpath(path));
    } else if (folder == QLatin1String("blocked")) {
        // Beneath a file no folder can be made, whoever asks.
        QFile(windows.filePath(QStringLiteral("a file"))).open(QIODevice::WriteOnly);
        path = windows.filePath(QStringLiteral("a file/sub"));
    }
    const ArchiveTarget target = targetOf(BackendKind::windowsSSH, "pc", path);
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(windowsTools()), target);

    // The checks show the path in Windows form, while the file system calls here need the slashes.
    // Both forms are kept for that reason.
    QString backslashed = path;
    backslashed.replace('/', '\\');
    QStringList all{line("pass", "SSH 连接", "pc:22 登录成功")};
    for (const QString& text : expected)
        all << (text.contains(QLatin1String("%1")) ? text.arg(backslashed) : text);
    QCOMPARE(lines(outcome.checks), all);
    QCOMPARE(QFileInfo(path).isDir(), folder != QLatin1String("blocked"));
    // Ties the value to the text: freeBytes is set exactly when the last check states a size, and
    // empty when it says the space could not be read.
    const QString last = outcome.checks.last().detail;
    QCOMPARE(outcome.freeBytes.has_value(), last.contains(QStringLiteral("盘还剩")));
}

void TestProbes::windowsUnreachable() {
    // The real ssh, to a loopback port where nothing listens.
    ToolPaths tools = ToolPaths::current();
    // With -F ssh reads this empty file in place of the user's and the system's configuration, so
    // no host entry on the machine can redirect the connection.
    tools.sshExtraOptions = {QStringLiteral("-F"), QStringLiteral("/dev/null")};
    ArchiveTarget target = targetOf(BackendKind::windowsSSH, "127.0.0.1", "D:/Archive");
    target.sshPort = ArchiveFixtures::closedLoopbackPort();
    const ArchiveEngine::ProbeOutcome outcome = probed(ArchiveEngine(tools), target);
    // Unlike the POSIX login failure, which stands alone, this one is followed by a second check
    // with a hint on setting up the server.
    QCOMPARE(outcome.checks.size(), 2);
    QCOMPARE(outcome.checks[0].title, QStringLiteral("SSH 连接"));
    QCOMPARE(outcome.checks[0].status, CheckStatus::fail);
    // The detail carries ssh's own message, recognisable by its "ssh: " prefix, so the user sees
    // the real cause of the failure.
    QVERIFY2(outcome.checks[0].detail.startsWith(QStringLiteral("127.0.0.1 连不上 — ssh: ")) &&
                 outcome.checks[0].detail.contains(QLatin1String("Connection refused")),
             qPrintable(outcome.checks[0].detail));
    QCOMPARE(lines({outcome.checks[1]}),
             QStringList{line("warn", "提示",
                              "Windows 需要先装「OpenSSH 服务器」并启动 sshd，见右侧步骤")});
    QVERIFY(!outcome.freeBytes);
}

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
ORVANE_TEST_MAIN(TestProbes)
#include "tst_probes.moc"
