/*
 * Copies one item to a target and answers questions about what lies there. The target's kind picks
 * the way: rsync over ssh, rsync into a mounted folder, or a tar stream through ssh for a Windows
 * host that does not report an rsync. Before rsync runs, the target is asked for a free folder
 * name for files about to be replaced, and afterwards whether that folder came to be. The state
 * lock guards the stop flag, the running rsync's pid and the results of the run, so another thread
 * can stop or query a transfer that blocks its own.
 */
#include "archive/ArchiveEngine.h"

#include "archive/RsyncPartial.h"
#include "archive/RsyncProgress.h"
#include "platform/Clock.h"
#include "platform/DecimalText.h"
#include "platform/PathText.h"
#include "platform/ProcessGroup.h"
#include "platform/TextUnits.h"
#include "platform/Utf8.h"
#include "platform/Volumes.h"
#include "scan/ScanEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>
#include <iterator>
#include <limits>
#include <signal.h>
#include <utility>

namespace {

constexpr double kQueryTimeout = 15;
constexpr double kSizeQueryTimeout = 60;
constexpr int kSshStopMilliseconds = 2000;
constexpr int kKeptNameTries = 10;
// ssh's exit status for its own failure (no connection, refused key), as
// against the status of the remote command.
constexpr int kSshFailed = 255;

// tar unpacks over whatever it finds, and nothing of that could be kept.
constexpr auto kTarOverwrites = "，tar 管道会直接覆盖其中的文件";

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Without a trailing "/" rsync creates the folder itself inside the destination
// instead of copying its contents loose.
QString sourcePath(const ScanItem& item) {
    QString path = item.path;
    // "/a/b//" becomes "/a/b"; the size test keeps "/" itself from shrinking to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString withTrailingSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Puts exactly one "/" between the parts: "/mnt/x//" and "a" give "/mnt/x/a", and "/" gives "/a".
// An empty base gives the bare name, not a path from the root.
QString joinComponent(QString base, const QString& name) {
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return name;
    if (base == QLatin1String("/"))
        return base + name;
    return base + QLatin1Char('/') + name;
}

// Inside single quotes a POSIX shell treats nothing as special but the quote itself, so each one
// closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString posixQuoted(QString text) {
    text.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// PowerShell ends a single-quoted literal at any of these; doubling each keeps it literal.
QString powershellLiteralBody(const QString& text) {
    static constexpr char16_t kQuotes[] = {u'\'', u'\u2018', u'\u2019', u'\u201A', u'\u201B'};
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        out += c;
        if (std::find(std::begin(kQuotes), std::end(kQuotes), c.unicode()) != std::end(kQuotes))
            out += c;
    }
    return out;
}

// One word of rsync's "-e" line: rsync splits that line at blanks and takes
// quotes, where a doubled quote character stands for itself.
QString remoteShellWord(const QString& word) {
    // An empty word needs quotes as well, or it would vanish when rsync splits the line. A path
    // such as /home/a b/key becomes '/home/a b/key'.
    const bool plain = !word.isEmpty() && !word.contains(QLatin1Char(' ')) &&
                       !word.contains(QLatin1Char('\t')) && !word.contains(QLatin1Char('\'')) &&
                       !word.contains(QLatin1Char('"'));
    if (plain)
        return word;
    QString quoted = word;
    quoted.replace(QLatin1String("'"), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The fallback stands in when the bytes are not valid UTF-8 or hold nothing but blanks.
QString exitMessage(const QByteArray& bytes, const QString& fallback) {
    const std::optional<QString> text = Utf8::decodeStrict(bytes);
    if (!text)
        return fallback;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

// ArchiveError

ArchiveEngine::ArchiveError::ArchiveError(Kind kind, int code, QString text)
    : m_kind(kind), m_code(code), m_text(std::move(text)) {
    m_what = description().toUtf8();
}

ArchiveEngine::ArchiveError ArchiveEngine::ArchiveError::toolMissing(const QString& program) {
    return ArchiveError(Kind::toolMissing, 0, program);
}

ArchiveEngine::ArchiveError ArchiveEngine::ArchiveError::failed(int code, const QString& message) {
    return ArchiveError(Kind::failed, code, message);
}

ArchiveEngine::ArchiveError ArchiveEngine::ArchiveError::badConfig(const QString& missing) {
    return ArchiveError(Kind::badConfig, 0, missing);
}

ArchiveEngine::ArchiveError ArchiveEngine::ArchiveError::notMounted(const QString& path) {
    return ArchiveError(Kind::notMounted, 0, path);
}

ArchiveEngine::ArchiveError ArchiveEngine::ArchiveError::cancelled() {
    return ArchiveError(Kind::cancelled, 0, QString());
}

ArchiveEngine::ArchiveError ArchiveEngine::ArchiveError::notSent(const QString& reason) {
    return ArchiveError(Kind::notSent, 0, reason);
}

// What m_text holds depends on the kind: a program, a process's own message, the missing setting,
// a path or a reason. Only a failed transfer shows the code.
QString ArchiveEngine::ArchiveError::description() const {
    switch (m_kind) {
    case Kind::toolMissing:
        return QStringLiteral("系统里找不到 ") + m_text;
    case Kind::failed:
        return QStringLiteral("传输失败（退出码 ") + QString::number(m_code) +
               QStringLiteral("）：") + m_text;
    case Kind::badConfig:
        return QStringLiteral("配置不完整：") + m_text;
    case Kind::notMounted:
        return m_text + QStringLiteral(" 没有挂载或不可写");
    case Kind::cancelled:
        return QStringLiteral("已手动停止");
    case Kind::notSent:
        return QStringLiteral("没有传输：") + m_text;
    }
    return QString();
}

// An unconfirmed folder is one the target could not be asked about or gave no answer on, so the
// second wording leaves open whether anything was replaced.
QString ArchiveEngine::KeptFiles::text() const {
    return confirmed
               ? QStringLiteral("目标上被替换的原有文件已保留在：") + folder
               : QStringLiteral("无法确认目标上是否有原有文件被替换；如有，已保留在：") + folder;
}

ArchiveEngine::LaunchError::LaunchError(const QString& description)
    : m_what(description.toUtf8()) {}

// ArchiveEngine

ArchiveEngine::ArchiveEngine(ToolPaths tools) : m_tools(std::move(tools)) {}

// Blocks the calling thread until the transfer ends. A normal return means success; failures and
// stops leave as exceptions.
void ArchiveEngine::archive(const ScanItem& item, const ArchiveTarget& target,
                            const Progress& callback) {
    // An empty callback becomes one that does nothing, so the transfer code can call it without a
    // test.
    const Progress progress = callback ? callback : [](double, const QString&) {};
    {
        std::lock_guard lock(m_stateLock);
        // Cleared before the first check that can throw, so a run refused early does not show the
        // results of the run before it.
        m_keptFiles.reset();
        m_landingExisted.reset();
    }
    if (!target.isConfigured())
        throw ArchiveError::badConfig(QStringLiteral("主机或目录为空"));
    if (!isExecutableFile(m_tools.rsync))
        throw ArchiveError::toolMissing(QStringLiteral("rsync"));
    switch (target.kind) {
    case BackendKind::windowsSSH:
        // An unreachable host also counts as one without rsync. The tar path then asks its own
        // question about the landing folder and refuses to send if no answer comes.
        if (remoteHasRsync(target))
            pushRsync(item, target, progress);
        else
            pushTarStream(item, target, progress);
        return;
    case BackendKind::mountedVolume:
        copyLocal(item, target, progress);
        return;
    case BackendKind::macSSH:
    case BackendKind::nasSSH:
        pushRsync(item, target, progress);
        return;
    }
}

std::optional<ArchiveEngine::KeptFiles> ArchiveEngine::keptFiles() const {
    std::lock_guard lock(m_stateLock);
    return m_keptFiles;
}

std::optional<bool> ArchiveEngine::landingExisted() const {
    std::lock_guard lock(m_stateLock);
    return m_landingExisted;
}

// An item /home/u/photos sent to host h with remote path ~/arch goes to h:~/arch/ and lands in
// ~/arch/photos. The kept name is settled first, and finding none throws before any file is sent.
void ArchiveEngine::pushRsync(const ScanItem& item, const ArchiveTarget& target,
                              const Progress& progress) {
    const std::optional<QString> kept = keptName(item, target);
    // The remote path stays unquoted: the remote login shell expands a leading "~".
    const QStringList arguments =
        rsyncOptions(sourcePath(item), kept) +
        QStringList{QStringLiteral("-e"), remoteShellLine(target), sourcePath(item),
                    target.sshHost + QLatin1Char(':') + withTrailingSlash(target.remotePath)};
    keepingReplaced(target, kept, [&] {
        runRsync(arguments, item.name, item.size, progress, QStringLiteral("rsync 中断或被拒绝"));
    });
}

void ArchiveEngine::copyLocal(const ScanItem& item, const ArchiveTarget& target,
                              const Progress& progress) {
    // An unmounted mount point can still be an ordinary folder on the local disk, which rsync
    // would fill instead of the volume.
    if (!Volumes::isMountedFolder(target.remotePath))
        throw ArchiveError::notMounted(target.remotePath);
    progress(0.0, QStringLiteral("准备复制 ") + item.name);
    const std::optional<QString> kept = keptName(item, target);
    // The three "--no-" options follow "-a" and take back the permission, owner and group copying
    // it implies, which many network and FAT volumes cannot store.
    const QStringList arguments =
        rsyncOptions(sourcePath(item), kept) +
        QStringList{QStringLiteral("--no-perms"),        QStringLiteral("--no-owner"),
                    QStringLiteral("--no-group"),        QStringLiteral("--exclude"),
                    QStringLiteral(".DS_Store"),         sourcePath(item),
                    withTrailingSlash(target.remotePath)};
    keepingReplaced(target, kept, [&] {
        runRsync(arguments, item.name, item.size, progress,
                 QStringLiteral("复制中断，网络盘可能掉线了"));
    });
}

// Finds a free folder name for the files rsync will replace; an empty result means there is
// nothing to replace. Index 0 is the landing folder, the rest are candidates: for photos they are
// photos.replaced-20240509-080000, then the same with -2 up to -10. If the first candidate is
// taken, the one ending in -2 is returned.
std::optional<QString> ArchiveEngine::keptName(const ScanItem& item, const ArchiveTarget& target) {
    const QStringList ssh = transferSshOptions(target);
    const QString base =
        folderName(item) + QStringLiteral(".replaced-") +
        QLocale::c().toString(Clock::now().toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    QStringList names{folderName(item)};
    for (int attempt = 1; attempt <= kKeptNameTries; ++attempt)
        names << (attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt));
    // A POSIX shell answers for every name in one round trip; other targets
    // are asked one name at a time, only as far as needed.
    const bool posix = target.kind == BackendKind::macSSH || target.kind == BackendKind::nasSSH;
    // The answers hold one entry per name, in the same order, even when the query fails, so
    // indexing them below stays in range.
    const QList<std::optional<bool>> answers =
        posix ? existOnPosixTarget(target, names, ssh) : QList<std::optional<bool>>();
    const auto there = [&](qsizetype index) {
        return posix ? answers[index] : existsOnTarget(target, names[index], ssh);
    };
    // Empty when the target gave no answer. Only a definite no skips the backup, so doubt still
    // leads to a kept name.
    const std::optional<bool> landing = there(0);
    {
        std::lock_guard lock(m_stateLock);
        m_landingExisted = landing;
    }
    // Where the landing folder is not there yet, nothing can be replaced.
    if (landing == std::optional<bool>(false))
        return std::nullopt;
    for (qsizetype index = 1; index < names.size(); ++index) {
        // rsync would overwrite what an earlier run kept under the same name.
        // An unanswered question takes the name: only a run of the same second
        // could have used it.
        if (!there(index).value_or(false))
            return names[index];
    }
    throw ArchiveError::notSent(QStringLiteral("目标上找不到空着的位置来保留会被替换的文件"));
}

QStringList ArchiveEngine::rsyncOptions(const QString& source,
                                        const std::optional<QString>& keptName) {
    // "--progress" makes rsync print the running byte counts that runRsync feeds to its parser.
    QStringList options{QStringLiteral("-a"), RsyncPartial::option(source),
                        QStringLiteral("--progress")};
    // A relative "--backup-dir" lies in rsync's destination folder, the target's
    // own folder: beside the landing folder, outside what its size check measures.
    if (keptName)
        options << QStringLiteral("--backup") << QStringLiteral("--backup-dir=") + *keptName;
    return options;
}

// Runs the transfer and records where replaced files went before control returns to the caller. On
// an exception the record is made first and the exception then goes on, so a caller that catches
// it can already read keptFiles().
void ArchiveEngine::keepingReplaced(const ArchiveTarget& target,
                                    const std::optional<QString>& keptName,
                                    const std::function<void()>& transfer) {
    if (!keptName) {
        transfer();
        return;
    }
    // Told after a failure or a stop too: what rsync moved aside is then the
    // only copy of those files. After a stop nothing is asked, so the stop is
    // not held up by a host that may no longer answer.
    const auto note = [&](bool stopped) {
        const std::optional<bool> there =
            stopped ? std::nullopt : existsOnTarget(target, *keptName, transferSshOptions(target));
        std::optional<KeptFiles> kept;
        // A yes gives a confirmed folder, a no gives nothing, and no answer gives the folder
        // marked as unconfirmed.
        if (there.value_or(true))
            kept = KeptFiles{targetPath(target, *keptName), there.has_value()};
        std::lock_guard lock(m_stateLock);
        m_keptFiles = kept;
    };
    try {
        transfer();
    } catch (...) {
        note(isCancelled());
        throw;
    }
    note(false);
}

// Runs one rsync to its end on the calling thread. Progress goes from 0 through the parsed
// fractions to 1, and the 1 is reported only after a clean exit.
void ArchiveEngine::runRsync(const QStringList& arguments, const QString& label, qint64 totalBytes,
                             const Progress& progress, const QString& failureMessage) {
    progress(0.0, QStringLiteral("准备传输 ") + label);

    QProcess process;
    process.setProgram(m_tools.rsync);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Byte counts are then written the same way whatever the user's locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // rsync and the ssh it starts form one group, so a stop ends both.
    ProcessGroup::leadOwnGroup(process);

    process.start();
    // No process ran in this case, so there is no exit code to report and -1 takes its place.
    if (!process.waitForStarted(-1))
        throw ArchiveError::failed(-1, process.errorString());

    const qint64 pid = process.processId();
    {
        std::lock_guard lock(m_stateLock);
        // Storing the pid and reading the flag under one lock leaves no gap: cancel() either finds
        // the pid and signals it, or has set the flag before this block reads it.
        m_currentProcess = pid;
        // A stop that came while no rsync was registered still ends this one.
        if (m_cancelled)
            ProcessGroup::signalGroup(pid, SIGTERM);
    }
    // Covers the ways out by exception too, such as a progress callback that throws. A pid left
    // behind could by then belong to another process when cancel() signals it.
    const auto clearCurrent = qScopeGuard([this] {
        std::lock_guard lock(m_stateLock);
        m_currentProcess = 0;
    });

    RsyncProgress parser(totalBytes, [&](double fraction) { progress(fraction, label); });
    QByteArray errors;
    process.setReadChannel(QProcess::StandardOutput);
    // While it waits, QProcess takes in both output streams, so a long error text does not make
    // rsync stall. The loop ends when rsync has no more output to give.
    while (process.waitForReadyRead(-1)) {
        parser.feed(process.readAllStandardOutput());
        errors += process.readAllStandardError();
    }
    process.waitForFinished(-1);
    // Output that arrived after the last pass is still buffered. It has to reach the parser before
    // finish(), or the last count would be lost.
    parser.feed(process.readAllStandardOutput());
    parser.finish();
    errors += process.readAllStandardError();

    bool cancelled = false;
    {
        std::lock_guard lock(m_stateLock);
        // The pid is withdrawn and the flag read in one step. A stop that came before this counts
        // as a stop even if rsync had just finished; one that comes later does not change this
        // run's result.
        m_currentProcess = 0;
        cancelled = m_cancelled;
    }
    if (cancelled) {
        // Whatever of the group outlived rsync goes too.
        ProcessGroup::signalGroup(pid, SIGKILL);
        throw ArchiveError::cancelled();
    }
    // A process ended by a signal has no valid exit code, so the exit status is tested as well.
    // Code 23, rsync's partial transfer, is a failure like any other, with rsync's own error text
    // as the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw ArchiveError::failed(process.exitCode(), exitMessage(errors, failureMessage));
    progress(1.0, label + QStringLiteral(" 完成"));
}

// Sends the item as a tar archive through ssh, to be unpacked on the Windows side as it arrives.
// Nothing is kept of files already there, so a landing folder known to exist is refused.
void ArchiveEngine::pushTarStream(const ScanItem& item, const ArchiveTarget& target,
                                  const Progress& progress) {
    if (!isExecutableFile(m_tools.tar))
        throw ArchiveError::toolMissing(QStringLiteral("tar"));
    const QString landing = targetPath(target, folderName(item));
    const std::optional<bool> there = destinationExists(item, target);
    {
        std::lock_guard lock(m_stateLock);
        m_landingExisted = there;
    }
    // Without an ssh to start nothing can be sent, and the stream's own launch
    // error says why.
    if (!there && isExecutableFile(m_tools.ssh))
        throw ArchiveError::notSent(QStringLiteral("无法确认目标上有没有 ") + landing +
                                    QString::fromUtf8(kTarOverwrites));
    if (there.value_or(false))
        throw ArchiveError::notSent(QStringLiteral("目标上已有 ") + landing +
                                    QString::fromUtf8(kTarOverwrites));
    // A negative fraction stands for progress without a known share, since this path counts
    // entries and not bytes.
    progress(-1.0,
             QStringLiteral("准备传输 ") + item.name + QStringLiteral("（tar 管道，无百分比）"));

    const QString source = sourcePath(item);
    // "/home/u/photos" splits into "/home/u" and "photos"; for "/photos" the slash is at 0 and the
    // parent is "/". The archive then names its entries from "photos" on, which makes them land in
    // the folder checked above.
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : source.left(slash);
    const QString base = source.mid(slash + 1);
    // For D:/arch this reads: tar -xf - -C "D:\arch". The remote tar takes the archive from
    // standard input, and "-C" needs the folder to exist already.
    const QString remoteCommand =
        QStringLiteral("tar -xf - -C \"") + windowsFolder(target) + QLatin1Char('"');

    QProcess tar;
    QProcess ssh;
    tar.setProgram(m_tools.tar);
    // "--" keeps an item whose name begins with "-" from being read as an option.
    tar.setArguments({QStringLiteral("-cvf"), QStringLiteral("-"), QStringLiteral("-C"), parent,
                      QStringLiteral("--"), base});
    tar.setStandardInputFile(QProcess::nullDevice());
    // Ties tar's output straight to ssh's input, so the archive does not pass through this code.
    // The link has to be made before either process starts.
    tar.setStandardOutputProcess(&ssh);
    ssh.setProgram(m_tools.ssh);
    ssh.setArguments(sshArguments(target, remoteCommand));
    ssh.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // Neither is stopped by a stop request, but the end of the application ends both.
    ProcessGroup::leadOwnGroup(tar);
    ProcessGroup::leadOwnGroup(ssh);
    // ssh's error output goes to a file, so however long it grows ssh never
    // waits for a reader while this thread follows tar.
    QTemporaryFile sshErrors;
    // Without the file ssh's error text is dropped, and a failure is then reported with the fixed
    // message further down.
    if (sshErrors.open())
        ssh.setStandardErrorFile(sshErrors.fileName());
    else
        ssh.setStandardErrorFile(QProcess::nullDevice());

    // ssh goes first, so when it cannot start the run ends before tar has read anything.
    ssh.start();
    if (!ssh.waitForStarted(-1))
        throw LaunchError(ssh.errorString());
    tar.start();
    if (!tar.waitForStarted(-1)) {
        const QString launchError = tar.errorString();
        // ssh is left waiting for an archive that will not come. It gets two seconds to end and is
        // then killed, and the wait makes sure it has ended before its QProcess is destroyed.
        ssh.terminate();
        if (!ssh.waitForFinished(kSshStopMilliseconds)) {
            ssh.kill();
            ssh.waitForFinished(-1);
        }
        throw LaunchError(launchError);
    }

    // With "-v" tar names each entry on its own line as it is sent.
    qint64 files = 0;
    // Counts line feeds, so a chunk holding "a/" and "a/b" on two lines adds 2, folders included.
    // A name split across two chunks counts once, when its line feed arrives.
    const auto countEntries = [&](const QByteArray& chunk) {
        if (chunk.isEmpty())
            return;
        files += chunk.count('\n');
        progress(-1.0, item.name + QStringLiteral(" · 已传 ") + QString::number(files) +
                           QStringLiteral(" 个文件"));
    };
    // With the archive on standard output, tar writes the names to standard error, so that is the
    // channel to wait on.
    tar.setReadChannel(QProcess::StandardError);
    while (tar.waitForReadyRead(-1))
        countEntries(tar.readAllStandardError());
    tar.waitForFinished(-1);
    countEntries(tar.readAllStandardError());
    // tar's end closes the pipe, but the remote side may still be unpacking; the outcome is known
    // only when ssh has ended too.
    ssh.waitForFinished(-1);

    // When the remote side fails early tar usually fails too; its error comes first.
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw ArchiveError::failed(tar.exitCode(), QStringLiteral("打包本地目录时出错"));
    // ssh passes on the exit status of the remote tar, so a failure to unpack, such as a full
    // disk, shows up here.
    if (ssh.exitStatus() == QProcess::NormalExit && ssh.exitCode() == 0) {
        progress(1.0, item.name + QStringLiteral(" 完成"));
        return;
    }
    sshErrors.seek(0);
    const std::optional<QString> message = Utf8::decodeStrict(sshErrors.readAll());
    throw ArchiveError::failed(
        ssh.exitCode(), message && !message->isEmpty() ? *message : QStringLiteral("远端解包失败"));
}

// A mounted volume is judged by its mount alone. Other targets have to run an echo, a command that
// both cmd and POSIX shells know, which proves login and shell and not just the network.
bool ArchiveEngine::checkConnectivity(const ArchiveTarget& target) const {
    if (target.kind == BackendKind::mountedVolume)
        return Volumes::isMountedFolder(target.remotePath);
    if (target.sshHost.isEmpty())
        return false;
    const Shell::Out out = runRemote(target, QStringLiteral("echo QX_OK"), kQueryTimeout);
    // The marker only has to occur somewhere in the output, so a greeting printed by the login
    // shell does no harm.
    return out.status == 0 && out.stdOut.trimmed().contains(QLatin1String("QX_OK"));
}

// "where" is the Windows command that looks a program up, and it prints an "INFO:" line when it
// finds none. A status other than 0, as from a failed connection, also reads as no.
bool ArchiveEngine::remoteHasRsync(const ArchiveTarget& target) const {
    const Shell::Out out = runRemote(target, QStringLiteral("where rsync"), kQueryTimeout);
    return out.status == 0 && !out.stdOut.trimmed().contains(QLatin1String("INFO:"));
}

// Measures the item here and its copy on the target, both in KiB, and leaves the comparison to the
// caller. An empty result means the copy could not be measured, not that the sizes differ.
std::optional<ArchiveEngine::Sizes> ArchiveEngine::verify(const ScanItem& item,
                                                          const ArchiveTarget& target) const {
    const QString name = folderName(item);
    // Whole KiB, rounded down: 5000 bytes count as 4.
    const qint64 local = ScanEngine::duSize(item.path) / 1024;

    switch (target.kind) {
    case BackendKind::windowsSSH: {
        const QString path = joinComponent(windowsFolder(target), name);
        // The whole PowerShell command stands in double quotes, which a quote in the path would
        // end early.
        if (path.contains(QLatin1Char('"')))
            return std::nullopt;
        // This adds up file lengths, while the POSIX branch has du count disk blocks, so the same
        // files can give different figures on the two kinds of target.
        const QString command =
            QStringLiteral("powershell -NoProfile -Command \"(Get-ChildItem -LiteralPath '") +
            powershellLiteralBody(path) +
            QStringLiteral("' -Recurse -File -ErrorAction SilentlyContinue | Measure-Object "
                           "-Property Length -Sum).Sum\"");
        // Only number characters are kept, which drops the carriage return that Windows puts at
        // the end of a line.
        const std::optional<qint64> bytes = DecimalText::toInteger(
            numberCharacters(runRemote(target, command, kSizeQueryTimeout).lastLine()));
        if (!bytes)
            return std::nullopt;
        return Sizes{local, *bytes / 1024};
    }
    case BackendKind::mountedVolume:
        return Sizes{local, ScanEngine::duSize(joinComponent(target.remotePath, name)) / 1024};
    case BackendKind::macSSH:
    case BackendKind::nasSSH: {
        // The name is quoted, while the folder uses the target's own expression for it. From a
        // line such as "2048", a tab and the path, cut keeps the 2048.
        const QString command = QStringLiteral("du -sk -- ") + target.remotePathExpr() +
                                QLatin1Char('/') + posixQuoted(name) +
                                QStringLiteral(" 2>/dev/null | cut -f1");
        const std::optional<qint64> kib =
            DecimalText::toInteger(runRemote(target, command, kSizeQueryTimeout).lastLine());
        // The pipeline's status is that of cut, so a missing folder does not show there: du prints
        // no size and no number can be read. Zero is taken as no measurement as well.
        if (!kib || *kib <= 0)
            return std::nullopt;
        return Sizes{local, *kib};
    }
    }
    return std::nullopt;
}

std::optional<bool> ArchiveEngine::destinationExists(const ScanItem& item,
                                                     const ArchiveTarget& target) const {
    // Asks with the target's own ssh options, whereas the rsync path asks with those its transfer
    // will use.
    return existsOnTarget(target, folderName(item), target.sshArgs());
}

// Has three answers: there, not there, and empty for a question that could not be settled. Callers
// must not read empty as absent, because files could then be replaced without warning.
std::optional<bool> ArchiveEngine::existsOnTarget(const ArchiveTarget& target, const QString& name,
                                                  const QStringList& sshOptions) const {
    if (name.isEmpty() || target.remotePath.isEmpty())
        return std::nullopt;
    const auto ask = [&](const ArchiveTarget& host, const QString& command) {
        return Shell::run(m_tools.ssh, sshArguments(sshOptions, host, command), {}, kQueryTimeout);
    };
    switch (target.kind) {
    case BackendKind::mountedVolume: {
        // exists() follows a link, so one that points nowhere would read as absent although its
        // name is taken. The remote test adds "-h" for the same reason.
        const QFileInfo copy(targetPath(target, name));
        return copy.exists() || copy.isSymLink();
    }
    case BackendKind::windowsSSH: {
        const QString path = targetPath(target, name);
        // A quote would end the path early, and cmd expands "%" even inside quotes.
        if (!path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('%'))) {
            const Shell::Out out =
                ask(target, QStringLiteral("if exist \"") + path +
                                QStringLiteral("\" (echo QX_EXISTS) else (echo QX_ABSENT)"));
            if (const std::optional<bool> answer = existsAnswer(out))
                return answer;
            // ssh itself failed: the host was not reached, so no other form can tell.
            if (out.status < 0 || out.status == kSshFailed)
                return std::nullopt;
        }
        // A host whose login shell is a POSIX one does not understand cmd.
        ArchiveTarget posix = target;
        // D:\arch is asked as D:/arch, since a POSIX shell does not take "\" as a separator.
        posix.remotePath = windowsFolder(target).replace(QLatin1Char('\\'), QLatin1Char('/'));
        return existOnPosixTarget(posix, {name}, sshOptions).first();
    }
    case BackendKind::macSSH:
    case BackendKind::nasSSH:
        return existOnPosixTarget(target, {name}, sshOptions).first();
    }
    return std::nullopt;
}

// Asks about all the names in one command, a loop that prints one answer line per name in the
// order given. For a and b it begins: for n in 'a' 'b'; do if [ -e.
QList<std::optional<bool>> ArchiveEngine::existOnPosixTarget(const ArchiveTarget& target,
                                                             const QStringList& names,
                                                             const QStringList& sshOptions) const {
    QString words;
    for (const QString& name : names)
        words += QLatin1Char(' ') + posixQuoted(name);
    // The double quotes around $n keep a name with blanks in one piece; the folder expression
    // stays outside them.
    const QString path = target.remotePathExpr() + QStringLiteral("/\"$n\"");
    const QString command =
        QStringLiteral("for n in") + words + QStringLiteral("; do if [ -e ") + path +
        QStringLiteral(" ] || [ -h ") + path +
        QStringLiteral(" ]; then echo QX_EXISTS; else echo QX_ABSENT; fi; done");
    return existsAnswers(
        Shell::run(m_tools.ssh, sshArguments(sshOptions, target, command), {}, kQueryTimeout),
        names.size());
}

// Taking the first entry is sound because the list has as many entries as were asked for, even
// after a failure.
std::optional<bool> ArchiveEngine::existsAnswer(const Shell::Out& out) {
    return existsAnswers(out, 1).first();
}

// Reads the last lines, one per name, so text printed ahead of them is passed over: for two names,
// the lines Welcome, QX_EXISTS and QX_ABSENT give true and false. A failed command or too few
// lines gives that many empty answers.
QList<std::optional<bool>> ArchiveEngine::existsAnswers(const Shell::Out& out, qsizetype count) {
    QList<std::optional<bool>> answers(count);
    if (out.status != 0)
        return answers;
    // Only last lines that are each exactly one of the answers count; a shell
    // that does not understand the test prints neither, and one line that is
    // not an answer leaves every name unanswered.
    const QStringList lines = out.stdOut.trimmed().split(QLatin1Char('\n'));
    if (lines.size() < count)
        return answers;
    // Filled apart from the empty answers, so that a bad line halfway returns those and not a
    // partial result.
    QList<std::optional<bool>> read;
    for (const QString& line : lines.mid(lines.size() - count)) {
        // Trimming removes the carriage return that a Windows host leaves at the end of each line.
        const QString answer = line.trimmed();
        if (answer == QLatin1String("QX_EXISTS"))
            read << true;
        else if (answer == QLatin1String("QX_ABSENT"))
            read << false;
        else
            return answers;
    }
    return read;
}

// Does not wait for the transfer to end. The transfer's own thread sees the flag once rsync is
// gone and throws the cancelled error there.
void ArchiveEngine::cancel() {
    std::lock_guard lock(m_stateLock);
    m_cancelled = true;
    // Only the pid is touched here: the QProcess belongs to the transfer's thread.
    ProcessGroup::signalGroup(m_currentProcess, SIGTERM);
}

bool ArchiveEngine::isCancelled() const {
    std::lock_guard lock(m_stateLock);
    return m_cancelled;
}

// The name the item has on the target: "/home/u/photos/" gives "photos". The existence questions
// and the size check all build on it, so they look at the same folder.
QString ArchiveEngine::folderName(const ScanItem& item) {
    return PathText::lastComponent(sourcePath(item));
}

// Reads the count a text begins with, skipping the commas that group its digits: "1,234,567 45%"
// gives 1234567. The first other character ends the count, so a text that begins with a blank
// gives nothing.
std::optional<qint64> ArchiveEngine::leadingBytes(QStringView text) {
    qint64 value = 0;
    bool anyDigit = false;
    bool valid = true;
    TextUnits::forEachCharacter(text, [&](QStringView character) {
        if (TextUnits::isNumberCharacter(character)) {
            anyDigit = true;
            // Only ASCII digits read as a number; any other number character
            // spoils the whole count.
            if (character.size() != 1 || character[0] < u'0' || character[0] > u'9') {
                valid = false;
                return false;
            }
            const int digit = character[0].unicode() - u'0';
            // Tested before multiplying, as signed overflow is undefined. At 922337203685477580 a
            // next digit of 7 still fits the largest qint64, while an 8 does not and voids the
            // count.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
                valid = false;
                return false;
            }
            value = value * 10 + digit;
            return true;
        }
        return character == QLatin1String(",");
    });
    if (!anyDigit || !valid)
        return std::nullopt;
    return value;
}

// Drops all but the number characters wherever they stand, so "12 345" gives "12345"; a sign or a
// decimal point is lost too. Unlike leadingBytes, it does not stop at the first gap.
QString ArchiveEngine::numberCharacters(QStringView text) {
    QString kept;
    TextUnits::forEachCharacter(text, [&](QStringView character) {
        if (TextUnits::isNumberCharacter(character))
            kept += character;
        return true;
    });
    return kept;
}

QString ArchiveEngine::targetPath(const ArchiveTarget& target, const QString& name) {
    if (target.kind != BackendKind::windowsSSH)
        return joinComponent(target.remotePath, name);
    QString folder = windowsFolder(target);
    // Trailing separators go before one is added: "D:/arch/" and "photos" give "D:\arch\photos",
    // and "D:\" gives "D:\photos".
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return folder + QLatin1Char('\\') + name;
}

QString ArchiveEngine::windowsFolder(const ArchiveTarget& target) {
    QString folder = target.remotePath;
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return folder;
}

// Builds the text for rsync's "-e". Each word is quoted by itself before the join, so a blank
// inside a path survives when rsync splits the line again.
QString ArchiveEngine::remoteShellLine(const ArchiveTarget& target) const {
    QStringList words =
        QStringList{m_tools.ssh} + m_tools.sshExtraOptions + transferSshOptions(target);
    for (QString& word : words)
        word = remoteShellWord(word);
    return words.join(QLatin1Char(' '));
}

QStringList ArchiveEngine::transferSshOptions(const ArchiveTarget& target) {
    QStringList words = target.sshFlagsLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The first word is dropped because callers put their own ssh program in front. The line must
    // hold at least one word, since removeFirst needs a list that is not empty.
    words.removeFirst();
    return words;
}

QStringList ArchiveEngine::sshArguments(const ArchiveTarget& target,
                                        const QString& remoteCommand) const {
    return sshArguments(target.sshArgs(), target, remoteCommand);
}

// The order matters: options come before "--", then the host, and the command goes last as a
// single argument for the remote shell to split.
QStringList ArchiveEngine::sshArguments(const QStringList& options, const ArchiveTarget& target,
                                        const QString& remoteCommand) const {
    // "--" keeps a host text that begins with "-" from being read as an option.
    return m_tools.sshExtraOptions + options +
           QStringList{QStringLiteral("--"), target.sshHost, remoteCommand};
}

Shell::Out ArchiveEngine::runRemote(const ArchiveTarget& target, const QString& remoteCommand,
                                    double timeout) const {
    return Shell::run(m_tools.ssh, sshArguments(target, remoteCommand), {}, timeout);
}
