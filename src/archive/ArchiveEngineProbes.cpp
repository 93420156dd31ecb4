// Target probes: one per family of target kinds, each an ordered list of checks.
#include "archive/ArchiveEngine.h"

#include "platform/ByteFormat.h"
#include "platform/DecimalText.h"
#include "platform/TextUnits.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limits for the single probe steps. The folder step has the longest because it may have to create
// the path, and the Windows login and space steps get 20 where the POSIX ones get 15.
constexpr double kDfTimeout = 10;
constexpr double kPosixLoginTimeout = 15;
constexpr double kWindowsLoginTimeout = 20;
constexpr double kToolTimeout = 15;
constexpr double kFolderTimeout = 25;
constexpr double kPosixSpaceTimeout = 15;
constexpr double kWindowsSpaceTimeout = 20;
// Names the mounted probe tries for its test file before it gives up.
constexpr int kTestFileAttempts = 16;

// Below this much free space a destination warns.
constexpr qint64 kRoomyKiB = 5'000'001;
// The final 1 works with the strict "<" in roomStatus: exactly 5,000,000,000 bytes still warn, and
// one byte more passes.
constexpr qint64 kRoomyBytes = 5'000'000'001;
// KiB counts from here on would overflow as bytes.
constexpr qint64 kKiBLimit = qint64(1) << 53;

// Appends each check and hands it to the report callback at once.
class CheckList {
public:
    // Only a reference to the callback is kept, so the callback must outlive the list. The probes
    // meet this by holding the list as a local variable beside their own parameter.
    explicit CheckList(const ArchiveEngine::ProbeReport& report) : m_report(report) {}

    // The check is stored before it is reported, so the callback and the final outcome show the
    // same entries in the same order. An empty callback is allowed.
    void add(const QString& title, const QString& detail, CheckStatus status) {
        ProbeCheck check;
        check.title = title;
        check.detail = detail;
        check.status = status;
        m_outcome.checks.append(check);
        if (m_report)
            m_report(m_outcome.checks.last());
    }

    // For a probe that ends early: the checks made so far, with no free space.
    ArchiveEngine::ProbeOutcome stop() const { return {m_outcome.checks, std::nullopt}; }

    // freeBytes may be absent here too, when all steps ran but the space could not be read.
    ArchiveEngine::ProbeOutcome finish(std::optional<qint64> freeBytes) const {
        return {m_outcome.checks, freeBytes};
    }

private:
    const ArchiveEngine::ProbeReport& m_report;
    ArchiveEngine::ProbeOutcome m_outcome;
};

// Prefers what the command wrote to standard error. If that is blank, the status is shown instead,
// for example "退出码 255".
QString failureReason(const Shell::Out& out) {
    const QString errors = out.stdErr.trimmed();
    return errors.isEmpty() ? QStringLiteral("退出码 ") + QString::number(out.status) : errors;
}

// Looks for the marker anywhere in the output, so text printed by a login script around it does no
// harm.
bool hasMarker(const Shell::Out& out, QLatin1String marker) {
    return out.stdOut.trimmed().contains(marker);
}

// A value in KiB as bytes, unless the bytes would not fit.
std::optional<qint64> kibToBytes(std::optional<qint64> kib) {
    // 2^53 KiB times 1024 is 2^63, one more than a qint64 can hold, so that value is refused.
    // -2^53 gives exactly the smallest qint64 and is still allowed.
    if (!kib || *kib >= kKiBLimit || *kib < -kKiBLimit)
        return std::nullopt;
    return *kib * 1024;
}

// Both values must be in the same unit: addDfSpace compares KiB with kRoomyKiB, the Windows probe
// compares bytes with kRoomyBytes. 5,000,000 KiB warns, 5,000,001 KiB passes.
CheckStatus roomStatus(qint64 value, qint64 roomy) {
    return value < roomy ? CheckStatus::warn : CheckStatus::pass;
}

// For rsync this is the same test that remoteHasRsync makes before a transfer, so the probe
// announces the route that archive() would take. Keep the two alike.
bool windowsToolPresent(const Shell::Out& out) {
    return out.status == 0 && !out.stdOut.trimmed().contains(QLatin1String("INFO:"));
}

// A "df" capacity column: a percentage, or "-" where the size is 0.
bool isCapacityColumn(const QString& piece) {
    if (piece == QLatin1String("-"))
        return true;
    // The length test refuses a lone "%", which has no digits in front of it.
    if (piece.size() < 2 || !piece.endsWith(QLatin1Char('%')))
        return false;
    // Stops before the final "%", so "97%" passes and "9a%" does not.
    for (qsizetype i = 0; i + 1 < piece.size(); ++i) {
        if (piece[i] < u'0' || piece[i] > u'9')
            return false;
    }
    return true;
}

// The free-space check from the available KiB of "df -k"; gives the bytes.
std::optional<qint64> addDfSpace(CheckList& checks, std::optional<qint64> kib,
                                 const QString& prefix, const QString& unreadable,
                                 CheckStatus unreadableStatus) {
    const QString title = QStringLiteral("可用空间");
    const std::optional<qint64> freeBytes = kibToBytes(kib);
    // freeBytes can be set only if kib was, so reading *kib here is valid.
    if (freeBytes)
        checks.add(title, prefix + ByteFormat::fileStyle(*freeBytes), roomStatus(*kib, kRoomyKiB));
    else
        checks.add(title, unreadable, unreadableStatus);
    return freeBytes;
}

// The first steps of both ssh probes; a check is made only for what is missing.
bool hostAndFolderGiven(CheckList& checks, const ArchiveTarget& target,
                        const QString& folderMissing) {
    // Stops at the first missing setting, so a target with neither host nor folder gets one failed
    // check, for the host. On false the caller must end the probe, since later steps need both
    // values.
    if (target.sshHost.isEmpty()) {
        checks.add(QStringLiteral("主机地址"), QStringLiteral("还没填 IP 或 SSH 别名"),
                   CheckStatus::fail);
        return false;
    }
    if (target.remotePath.isEmpty()) {
        checks.add(QStringLiteral("目标目录"), folderMissing, CheckStatus::fail);
        return false;
    }
    return true;
}

// Puts the port into the text, so a host "nas" on port 22 shows as "nas:22" followed by the tail.
QString loginPassed(const ArchiveTarget& target, const QString& tail) {
    return target.sshHost + QLatin1Char(':') + QString::number(target.sshPort) + tail;
}

// Writes a new test file into `folder` and removes it again. Only a file made
// here is written: whatever already has the name (a link planted to lead out of
// the mount, a FIFO that would block, someone's own file) is left alone and
// the next name is taken.
bool writeTestFile(const QString& folder) {
    // The names tried are ".ov-probe", then ".ov-probe-1" up to ".ov-probe-15".
    for (int attempt = 0; attempt < kTestFileAttempts; ++attempt) {
        QString name = QStringLiteral(".ov-probe");
        if (attempt > 0)
            name += QLatin1Char('-') + QString::number(attempt);
        // open() takes bytes, so the path is converted to the encoding that file names have on
        // this system.
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // O_CREAT with O_EXCL makes the test for a free name and the creation one step: open fails
        // with EEXIST if anything holds the name, even a dangling link.
        const int fd =
            ::open(path.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name is worth another try. A read-only mount or missing permission
            // would refuse the other names as well.
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat made {};
        // Device and inode are read from the open descriptor, so they belong to the file made here
        // whatever happens to its name.
        const bool identified = ::fstat(fd, &made) == 0;
        // A short write counts as a failure, so a full disk is not taken for a writable one.
        bool written = ::write(fd, "ok", 2) == 2;
        // A network share may report a failed write only here.
        written = ::close(fd) == 0 && written;
        // Removed only while the name still holds this file; one left behind
        // on a failed removal is harmless.
        struct stat now {};
        // lstat does not follow links, so a link put in place of the test file is compared as
        // itself and does not match.
        if (identified && ::lstat(path.constData(), &now) == 0 && now.st_dev == made.st_dev &&
            now.st_ino == made.st_ino)
            ::unlink(path.constData());
        // The answer is about writing alone; whether the removal worked does not change it.
        return written;
    }
    // Reached when all 16 names were taken: nothing was written, so writing is not proven.
    return false;
}

} // namespace

ArchiveEngine::ProbeOutcome ArchiveEngine::probe(const ArchiveTarget& target,
                                                 const ProbeReport& report) const {
    switch (target.kind) {
    case BackendKind::windowsSSH:
        return probeWindows(target, report);
    case BackendKind::mountedVolume:
        return probeMounted(target, report);
    case BackendKind::macSSH:
    case BackendKind::nasSSH:
        return probePOSIX(target, report);
    }
    // Reached only for a kind outside the enumeration, which is then probed like a POSIX host.
    return probePOSIX(target, report);
}

// "//nas/My Share 1000 400 600 40% /Volumes/x" has its capacity at index 5, and the piece before
// it gives 600. With a device name in one piece the capacity is at index 4, and the available size
// is the fourth piece.
std::optional<qint64> ArchiveEngine::parseDFAvailable(QStringView line) {
    const QStringList pieces = line.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A device name with blanks (a network share's) splits into several pieces
    // and pushes the columns right; the available size stays the last of the
    // three numbers just before the capacity column. A line without a device
    // name (wrapped after a long one) is not read this way.
    for (qsizetype i = 4; i < pieces.size(); ++i) {
        if (!isCapacityColumn(pieces[i]))
            continue;
        const std::optional<qint64> available = DecimalText::toInteger(pieces[i - 1]);
        // All three pieces must be numbers, so a device name or folder that happens to contain
        // something like "40%" is not taken for the capacity column.
        if (DecimalText::toInteger(pieces[i - 3]) && DecimalText::toInteger(pieces[i - 2]) &&
            available)
            return available;
    }
    // Without a recognizable capacity column the usual position is tried, the fourth piece. With
    // fewer pieces there is nothing to read.
    if (pieces.size() > 3)
        return DecimalText::toInteger(pieces[3]);
    return std::nullopt;
}

// A missing mount ends the probe, because the steps after it would test some other place. A failed
// write test does not, so the free space is still reported.
ArchiveEngine::ProbeOutcome ArchiveEngine::probeMounted(const ArchiveTarget& target,
                                                        const ProbeReport& report) const {
    CheckList checks(report);
    const QString folder = target.remotePath;

    const QString mountTitle = QStringLiteral("挂载点");
    // Tested before the mount, so an unset folder gets its own message and not the one about a
    // lost share.
    if (folder.isEmpty()) {
        checks.add(mountTitle, QStringLiteral("还没选目录"), CheckStatus::fail);
        return checks.stop();
    }
    if (!Volumes::isMountedFolder(folder)) {
        checks.add(mountTitle, folder + QStringLiteral(" 不存在 — 网络盘可能掉线了"),
                   CheckStatus::fail);
        return checks.stop();
    }
    checks.add(mountTitle, folder, CheckStatus::pass);

    if (writeTestFile(folder))
        checks.add(QStringLiteral("写入测试"), QStringLiteral("可写"), CheckStatus::pass);
    else
        checks.add(QStringLiteral("写入测试"), QStringLiteral("只读挂载或没权限"),
                   CheckStatus::fail);

    // The last line of df's output is the one for the folder; the header stands above it.
    const Shell::Out df = Shell::run(m_tools.df, {QStringLiteral("-k"), folder}, {}, kDfTimeout);
    const std::optional<qint64> freeBytes =
        addDfSpace(checks, parseDFAvailable(df.lastLine()), QStringLiteral("还剩 "),
                   QStringLiteral("读不到"), CheckStatus::skip);

    // Added whatever the other results are, so a mounted target that gets this far has at least
    // one warning.
    checks.add(QStringLiteral("可靠性"),
               QStringLiteral("网络盘睡着或换网会掉线，传输中途断开不会自动重来；大批量建议用 "
                              "SSH 方案"),
               CheckStatus::warn);
    return checks.finish(freeBytes);
}

// The steps go from login to rsync to folder to space. Without a login or a remote rsync the probe
// stops there; a folder that fails is reported, and the space is asked for all the same.
ArchiveEngine::ProbeOutcome ArchiveEngine::probePOSIX(const ArchiveTarget& target,
                                                      const ProbeReport& report) const {
    CheckList checks(report);
    const QString folderTitle = QStringLiteral("目标目录");
    if (!hostAndFolderGiven(checks, target, QStringLiteral("还没填远端目录")))
        return checks.stop();

    const Shell::Out login = runRemote(target, QStringLiteral("echo QX_OK"), kPosixLoginTimeout);
    // Both tests are needed: the status shows that ssh and the command ended well, the marker that
    // a shell really ran the command.
    if (login.status != 0 || !hasMarker(login, QLatin1String("QX_OK"))) {
        checks.add(QStringLiteral("SSH 连接"),
                   target.sshHost + QStringLiteral(" 连不上或没配免密 — ") + failureReason(login),
                   CheckStatus::fail);
        return checks.stop();
    }
    checks.add(QStringLiteral("SSH 连接"), loginPassed(target, QStringLiteral(" 免密登录成功")),
               CheckStatus::pass);

    // The echo after "||" gives a clear word for a missing rsync. When rsync is found, the last
    // line is its path, which becomes the detail of the passed check.
    const Shell::Out rsync =
        runRemote(target, QStringLiteral("command -v rsync || echo NO_RSYNC"), kToolTimeout);
    if (hasMarker(rsync, QLatin1String("NO_RSYNC"))) {
        checks.add(QStringLiteral("远端 rsync"), QStringLiteral("对方没有 rsync，这个方案用不了"),
                   CheckStatus::fail);
        return checks.stop();
    }
    checks.add(QStringLiteral("远端 rsync"), rsync.lastLine(), CheckStatus::pass);

    const QString folder = target.remotePathExpr();
    // This step changes the target: "mkdir -p" creates the folder with its parents if they are
    // missing. The marker is printed only after both mkdir and the write test succeed, so the
    // status need not be looked at.
    const Shell::Out writable =
        runRemote(target,
                  QStringLiteral("mkdir -p ") + folder + QStringLiteral(" && test -w ") + folder +
                      QStringLiteral(" && echo QX_W"),
                  kFolderTimeout);
    if (hasMarker(writable, QLatin1String("QX_W")))
        checks.add(folderTitle, target.remotePath + QStringLiteral(" 可写"), CheckStatus::pass);
    else
        checks.add(folderTitle, QStringLiteral("建不了或没写权限 — ") + failureReason(writable),
                   CheckStatus::fail);

    // "tail -1" drops df's header on the remote side. The folder step has already tried to create
    // the path, so df normally has something to measure.
    const Shell::Out df =
        runRemote(target, QStringLiteral("df -k ") + folder + QStringLiteral(" | tail -1"),
                  kPosixSpaceTimeout);
    const std::optional<qint64> freeBytes =
        addDfSpace(checks, parseDFAvailable(df.lastLine()), QStringLiteral("远端还剩 "),
                   QStringLiteral("读不到，可能路径不存在"), CheckStatus::warn);
    return checks.finish(freeBytes);
}

// Only missing settings and a failed login end this probe early. Folder, tool and space are
// checked independently, so one run can show several problems.
ArchiveEngine::ProbeOutcome ArchiveEngine::probeWindows(const ArchiveTarget& target,
                                                        const ProbeReport& report) const {
    CheckList checks(report);
    const QString folderTitle = QStringLiteral("目标目录");
    if (!hostAndFolderGiven(checks, target,
                            QStringLiteral("还没填 Windows 上的目录，例如 D:\\Archive")))
        return checks.stop();

    const Shell::Out login = runRemote(target, QStringLiteral("echo QX_OK"), kWindowsLoginTimeout);
    if (login.status != 0 || !hasMarker(login, QLatin1String("QX_OK"))) {
        checks.add(QStringLiteral("SSH 连接"),
                   target.sshHost + QStringLiteral(" 连不上 — ") + failureReason(login),
                   CheckStatus::fail);
        // A second entry beside the failure, with a warning status, so the hint on setting up the
        // server stands apart from the error text.
        checks.add(QStringLiteral("提示"),
                   QStringLiteral("Windows 需要先装「OpenSSH 服务器」并启动 sshd，见右侧步骤"),
                   CheckStatus::warn);
        return checks.stop();
    }
    checks.add(QStringLiteral("SSH 连接"), loginPassed(target, QStringLiteral(" 登录成功")),
               CheckStatus::pass);

    // The folder comes from the user's own setting for the user's own machine.
    const QString folder = windowsFolder(target);
    const QString quoted = QLatin1Char('"') + folder + QLatin1Char('"');
    // An existing folder answers at once. Otherwise mkdir runs with its error output dropped, and
    // "&" goes on to the second test even if mkdir failed, so the marker depends on the folder
    // being there and not on mkdir's status.
    const Shell::Out writable = runRemote(
        target,
        QStringLiteral("if exist ") + quoted + QStringLiteral(" (echo QX_W) else (mkdir ") +
            quoted + QStringLiteral(" 2>nul & if exist ") + quoted + QStringLiteral(" echo QX_W)"),
        kFolderTimeout);
    if (hasMarker(writable, QLatin1String("QX_W")))
        checks.add(folderTitle, folder + QStringLiteral(" 可写"), CheckStatus::pass);
    else
        checks.add(folderTitle,
                   QStringLiteral("建不了或没权限 — 检查盘符是否存在、账户是否为管理员 — ") +
                       failureReason(writable),
                   CheckStatus::fail);

    const QString toolTitle = QStringLiteral("传输工具");
    // tar is asked for only when rsync is missing, which saves a round trip. It gets a warning and
    // not a pass because that route has no percentage and copies everything each time.
    if (windowsToolPresent(runRemote(target, QStringLiteral("where rsync"), kToolTimeout)))
        checks.add(toolTitle, QStringLiteral("远端有 rsync，走增量同步"), CheckStatus::pass);
    else if (windowsToolPresent(runRemote(target, QStringLiteral("where tar"), kToolTimeout)))
        checks.add(toolTitle, QStringLiteral("远端没有 rsync，走 tar 管道（Win10 1803+ 自带）"),
                   CheckStatus::warn);
    else
        checks.add(toolTitle, QStringLiteral("远端既没有 rsync 也没有 tar，无法传输"),
                   CheckStatus::fail);

    // Get-PSDrive takes the drive letter without a colon, so "D:\Archive" gives "D".
    const QString drive = TextUnits::leftCharacters(folder, 1);
    const Shell::Out space =
        runRemote(target,
                  QStringLiteral("powershell -NoProfile -Command \"(Get-PSDrive -Name ") + drive +
                      QStringLiteral(").Free\""),
                  kWindowsSpaceTimeout);
    // Free is already in bytes, so nothing is converted from KiB here, and the comparison uses
    // kRoomyBytes.
    const std::optional<qint64> freeBytes =
        DecimalText::toInteger(numberCharacters(space.lastLine()));
    if (freeBytes)
        checks.add(QStringLiteral("可用空间"),
                   drive + QStringLiteral(": 盘还剩 ") + ByteFormat::fileStyle(*freeBytes),
                   roomStatus(*freeBytes, kRoomyBytes));
    else
        checks.add(QStringLiteral("可用空间"), QStringLiteral("读不到，稍后可忽略"),
                   CheckStatus::skip);
    // An unreadable size leaves freeBytes absent and the check marked as skipped, not failed; the
    // outcome still holds the earlier checks.
    return checks.finish(freeBytes);
}
