#pragma once

#include "archive/ProbeResult.h"
#include "archive/Shell.h"
#include "model/ArchiveTarget.h"
#include "model/ScanItem.h"
#include "platform/ToolPaths.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>

// Copies one folder to one archive target (rsync over ssh, a tar stream into
// ssh, or rsync into a mounted folder), measures the copy and can stop a
// running rsync; probes a target check by check. One engine per archive run or
// probe; every operation blocks the calling thread.
class ArchiveEngine final {
public:
    // A fraction from 0.0 to 1.0, or -1.0 when the share is unknown, and a text.
    using Progress = std::function<void(double fraction, const QString& text)>;

    class ArchiveError : public std::exception {
    public:
        enum class Kind { toolMissing, failed, badConfig, notMounted, cancelled, notSent };

        static ArchiveError toolMissing(const QString& program);
        static ArchiveError failed(int code, const QString& message);
        static ArchiveError badConfig(const QString& missing);
        static ArchiveError notMounted(const QString& path);
        static ArchiveError cancelled();
        // Nothing was sent, because sending would have lost what the target holds.
        static ArchiveError notSent(const QString& reason);

        Kind kind() const { return m_kind; }
        // The exit code of `failed`, else 0.
        int code() const { return m_code; }
        // The payload: program name, message, what is missing, the path or the reason.
        const QString& text() const { return m_text; }
        QString description() const;
        // The description in UTF-8.
        const char* what() const noexcept override { return m_what.constData(); }

        bool operator==(const ArchiveError& other) const {
            return m_kind == other.m_kind && m_code == other.m_code && m_text == other.m_text;
        }

    private:
        ArchiveError(Kind kind, int code, QString text);

        Kind m_kind;
        int m_code;
        QString m_text;
        QByteArray m_what;
    };

    // A program of the tar stream could not be started: the platform's own
    // launch error, not an ArchiveError.
    class LaunchError : public std::exception {
    public:
        explicit LaunchError(const QString& description);
        QString description() const { return QString::fromUtf8(m_what); }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QByteArray m_what;
    };

    // Both in KiB.
    struct Sizes {
        qint64 local = 0;
        qint64 remote = 0;
        bool operator==(const Sizes&) const = default;
    };

    // Where a transfer moved the files of the target that it replaced: a folder
    // beside the copy, so the copy measures as itself alone.
    struct KeptFiles {
        // As the target writes its paths.
        QString folder;
        // False when the target could not tell whether the folder is there,
        // or was not asked, as after a stop.
        bool confirmed = true;
        bool operator==(const KeptFiles&) const = default;
        // The line of the archive run's log and of the self test's report.
        QString text() const;
    };

    explicit ArchiveEngine(ToolPaths tools = ToolPaths::current());
    Q_DISABLE_COPY_MOVE(ArchiveEngine)

    // Returns only when the copy finished with success; throws ArchiveError,
    // or LaunchError from the tar stream. Nothing on the target is overwritten
    // unless it is kept: rsync moves what it replaces aside, the tar stream
    // refuses a folder that is there already.
    void archive(const ScanItem& item, const ArchiveTarget& target, const Progress& progress);
    // After `archive` returned or threw: where that transfer kept what it
    // replaced; absent when it replaced nothing.
    std::optional<KeptFiles> keptFiles() const;
    // After `archive` returned or threw: whether the folder the item lands in
    // stood on the target before that transfer, as the transfer found it;
    // absent when that could not be told or was not asked.
    std::optional<bool> landingExisted() const;
    bool checkConnectivity(const ArchiveTarget& target) const;
    // Absent when the remote size cannot be read.
    std::optional<Sizes> verify(const ScanItem& item, const ArchiveTarget& target) const;
    // Whether the folder `item` would land in is on the target already; absent
    // when that cannot be told.
    std::optional<bool> destinationExists(const ScanItem& item, const ArchiveTarget& target) const;
    // Marks the engine as cancelled for good and ends a running rsync. Any thread.
    void cancel();
    bool isCancelled() const;

    using ProbeOutcome = ProbeResult;
    // Called with each check as soon as it is made, on the probing thread.
    using ProbeReport = std::function<void(const ProbeCheck& check)>;

    // Tests the target by its kind. Never throws: every problem is a check.
    // Returns after the last report.
    ProbeOutcome probe(const ArchiveTarget& target, const ProbeReport& report) const;

    // The remote-shell line for rsync's "-e": the target's flags with the ssh
    // program and extra options in force.
    QString remoteShellLine(const ArchiveTarget& target) const;

    // The name `item`'s folder has on the target.
    static QString folderName(const ScanItem& item);

    // The byte count at the start of an rsync progress line: digits with
    // thousands separators, up to the first other character.
    static std::optional<qint64> leadingBytes(QStringView text);

private:
    void pushRsync(const ScanItem& item, const ArchiveTarget& target, const Progress& progress);
    void pushTarStream(const ScanItem& item, const ArchiveTarget& target, const Progress& progress);
    void copyLocal(const ScanItem& item, const ArchiveTarget& target, const Progress& progress);
    void runRsync(const QStringList& arguments, const QString& label, qint64 totalBytes,
                  const Progress& progress, const QString& failureMessage);
    // Where the transfer of `item` keeps what it replaces: a name beside the
    // landing folder that nothing on the target has yet; absent when the
    // landing folder is not there, so nothing can be replaced.
    // Notes what it finds of the landing folder for `landingExisted`.
    std::optional<QString> keptName(const ScanItem& item, const ArchiveTarget& target);
    // The options every rsync transfer of `source` begins with; with
    // `keptName`, rsync moves what it replaces there.
    static QStringList rsyncOptions(const QString& source, const std::optional<QString>& keptName);
    // Runs `transfer`, then notes whether rsync moved anything to `keptName`;
    // after a stop, that it may have, without asking.
    void keepingReplaced(const ArchiveTarget& target, const std::optional<QString>& keptName,
                         const std::function<void()>& transfer);
    // Whether `name` is in the target's folder, asked with `sshOptions`.
    std::optional<bool> existsOnTarget(const ArchiveTarget& target, const QString& name,
                                       const QStringList& sshOptions) const;
    // Whether each of `names` is in a POSIX target's folder, asked in one command.
    QList<std::optional<bool>> existOnPosixTarget(const ArchiveTarget& target,
                                                  const QStringList& names,
                                                  const QStringList& sshOptions) const;
    // The answer of a remote test made by existsOnTarget; absent when it gave none.
    static std::optional<bool> existsAnswer(const Shell::Out& out);
    // The answers of a test of `count` names, in their order; all absent when
    // the output is not exactly an answer for each.
    static QList<std::optional<bool>> existsAnswers(const Shell::Out& out, qsizetype count);
    // The options of the transfer's own ssh: queries made as part of a transfer
    // accept no host key that the transfer itself would refuse.
    static QStringList transferSshOptions(const ArchiveTarget& target);
    // `name` inside the target's folder, written as the target writes paths.
    static QString targetPath(const ArchiveTarget& target, const QString& name);
    bool remoteHasRsync(const ArchiveTarget& target) const;

    ProbeOutcome probeMounted(const ArchiveTarget& target, const ProbeReport& report) const;
    ProbeOutcome probePOSIX(const ArchiveTarget& target, const ProbeReport& report) const;
    ProbeOutcome probeWindows(const ArchiveTarget& target, const ProbeReport& report) const;
    // The available KiB of one line of "df -k" output.
    static std::optional<qint64> parseDFAvailable(QStringView line);

    // Every number character of `text`, in order.
    static QString numberCharacters(QStringView text);
    // `remotePath` with "/" written as "\".
    static QString windowsFolder(const ArchiveTarget& target);

    QStringList sshArguments(const ArchiveTarget& target, const QString& remoteCommand) const;
    QStringList sshArguments(const QStringList& options, const ArchiveTarget& target,
                             const QString& remoteCommand) const;
    Shell::Out runRemote(const ArchiveTarget& target, const QString& remoteCommand,
                         double timeout) const;

    const ToolPaths m_tools;

    mutable std::mutex m_stateLock;
    // Process id of the running rsync (leader of its own process group), 0 when none.
    qint64 m_currentProcess = 0;
    bool m_cancelled = false;
    std::optional<KeptFiles> m_keptFiles;
    std::optional<bool> m_landingExisted;
};
