// Copies a 1 GiB tree to a loopback sshd through the archive engine and with the
// same rsync command spawned directly, and prints both throughputs, their ratio
// and the CPU time the progress parsing takes; then the time of both onto a
// copy that is there already, where rsync sends nothing and what the engine
// asks the host beside the transfer shows. Asserts nothing.
#include "FixtureTree.h"
#include "LoopbackSshd.h"

#include "archive/ArchiveEngine.h"
#include "archive/RsyncProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program. runRsyncDirectly copies it into the
// child's environment.
extern char** environ;

namespace {

constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 16;
constexpr qint64 kFileBytes = qint64(16) << 20;
// 4 folders of 16 files of 16 MiB make 1,073,741,824 bytes, 1 GiB. kFileBytes is a qint64, so the
// product is computed in 64 bits.
constexpr qint64 kTreeBytes = kFolders * kFilesPerFolder * kFileBytes;
constexpr int kRounds = 2;

double mebibytesPerSecond(qint64 bytes, qint64 nanoseconds) {
    // 1 GiB in 2 seconds gives 1024 / 2 = 512 MiB/s. A time of zero or less gives 0 instead of a
    // division by zero.
    return nanoseconds > 0 ? (double(bytes) / (1 << 20)) / (double(nanoseconds) / 1e9) : 0.0;
}

double threadCpuSeconds() {
    timespec now{};
    // This clock counts only the CPU time of the calling thread, so waiting and the work of child
    // processes do not show up in it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Reads every listed file once, so the source is likely in the file-system cache before timing
// starts. The direct run goes first in each round and would otherwise bear the cost of cold reads.
// A file that does not open is skipped.
void readWhole(const QString& folder) {
    const QStringList files = FixtureTree::snapshot(folder).keys();
    for (const QString& relative : files) {
        QFile file(folder + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.read(1 << 20).isEmpty()) {
        }
    }
}

// rsync with `arguments`, spawned raw with LC_ALL=C as the engine runs it; its
// output is read to the end and kept chunk by chunk.
bool runRsyncDirectly(const QString& rsync, const QStringList& arguments,
                      QList<QByteArray>& chunks) {
    // argv and envp hold bare pointers into these byte arrays, so both storage lists have to be
    // complete before the pointers are taken and must live until posix_spawn returns.
    QList<QByteArray> storage{QFile::encodeName(rsync)};
    for (const QString& argument : arguments)
        storage.append(argument.toUtf8());
    QList<char*> argv;
    for (QByteArray& item : storage)
        argv.append(item.data());
    argv.append(nullptr);

    QList<QByteArray> envStorage{"LC_ALL=C"};
    for (char** entry = environ; *entry; ++entry) {
        // An inherited LC_ALL is left out so that the child sees just one value for it. With
        // LC_ALL=x and PATH=/bin inherited, the child gets LC_ALL=C and PATH=/bin.
        if (qstrncmp(*entry, "LC_ALL=", 7) != 0)
            envStorage.append(*entry);
    }
    QList<char*> envp;
    for (QByteArray& item : envStorage)
        envp.append(item.data());
    envp.append(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the read loop. While it stays open, read
    // never reports the end of the output and the loop hangs.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    char buffer[65536];
    // Each read becomes one chunk of at most 64 KiB, so the chunk borders are those the pipe
    // delivered. Reading comes before waitpid because a child that fills the pipe blocks until
    // somebody drains it.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        chunks.append(QByteArray(buffer, int(n)));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed, just like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LoopbackSshd sshd;
    if (!sshd.start()) {
        std::printf("skipped: no loopback sshd: %s\n", qPrintable(sshd.errorText()));
        return 0;
    }
    QTemporaryDir work;
    const QString tree = work.filePath(QStringLiteral("bench tree"));
    // The seeds f * 100 + i + 1 run from 1 to 316 and differ for every file, since i stays below
    // 100: folder 2, file 5 gets 206.
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i)
            FixtureTree::writeRandomFile(tree +
                                             QStringLiteral("/folder %1/file %2.bin").arg(f).arg(i),
                                         kFileBytes, quint32(f * 100 + i + 1));
    }
    readWhole(tree);

    ScanItem item;
    item.path = tree;
    item.name = QStringLiteral("bench tree");
    item.size = kTreeBytes;
    const ToolPaths tools = sshd.toolPaths();

    ArchiveTarget target;
    target.kind = BackendKind::macSSH;
    target.sshHost = LoopbackSshd::hostAlias();
    // Reads the target's remotePath at the time of the call, so the path has to be set first. The
    // source has no trailing slash, so rsync creates the folder "bench tree" inside the
    // destination instead of pouring its contents there.
    const auto directArguments = [&](const ArchiveTarget& to) {
        return QStringList{QStringLiteral("-a"),
                           QStringLiteral("--partial-dir=.orvane-partial"),
                           QStringLiteral("--progress"),
                           QStringLiteral("-e"),
                           ArchiveEngine(tools).remoteShellLine(to),
                           tree,
                           to.sshHost + QLatin1Char(':') + to.remotePath + QLatin1Char('/')};
    };

    qint64 bestEngine = 0;
    qint64 bestDirect = 0;
    QList<QByteArray> chunks;
    for (int round = 0; round < kRounds; ++round) {
        const QString engineFolder = QStringLiteral("engine-%1").arg(round);
        const QString directFolder = QStringLiteral("direct-%1").arg(round);

        // Both ways of copying get a folder of their own in each round, so neither finds files
        // left by the other and both have to send the whole tree.
        target.remotePath = QStringLiteral("~/") + directFolder;
        ArchiveEngine engine(tools);
        const QStringList arguments = directArguments(target);
        // After the loop, chunks holds the output of the last round alone, which is what the
        // parser is fed at the end.
        chunks.clear();
        QElapsedTimer timer;
        timer.start();
        if (!runRsyncDirectly(tools.rsync, arguments, chunks)) {
            std::printf("direct rsync failed\n");
            return 1;
        }
        const qint64 direct = timer.nsecsElapsed();
        // Removed after the clock was read, so the deletion is not timed, and before the next
        // copy, so that the copies do not pile up at 1 GiB each.
        QDir(sshd.remoteHome() + QLatin1Char('/') + directFolder).removeRecursively();

        target.remotePath = QStringLiteral("~/") + engineFolder;
        int reports = 0;
        timer.restart();
        try {
            engine.archive(item, target, [&](double, const QString&) { ++reports; });
        } catch (const std::exception& error) {
            std::printf("archive failed: %s\n", error.what());
            return 1;
        }
        const qint64 viaEngine = timer.nsecsElapsed();
        QDir(sshd.remoteHome() + QLatin1Char('/') + engineFolder).removeRecursively();

        std::printf("round %d: engine %.1f MiB/s (%d reports), direct %.1f MiB/s\n", round + 1,
                    mebibytesPerSecond(kTreeBytes, viaEngine), reports,
                    mebibytesPerSecond(kTreeBytes, direct));
        // Zero means that no round has been measured yet. Rounds of 5.2 and 4.9 seconds leave 4.9.
        bestEngine = bestEngine == 0 ? viaEngine : std::min(bestEngine, viaEngine);
        bestDirect = bestDirect == 0 ? direct : std::min(bestDirect, direct);
    }

    // This untimed copy fills the folder and is not removed between the runs below, so the timed
    // ones find the tree in place.
    target.remotePath = QStringLiteral("~/again");
    QList<QByteArray> ignored;
    if (!runRsyncDirectly(tools.rsync, directArguments(target), ignored)) {
        std::printf("direct rsync failed\n");
        return 1;
    }
    qint64 againEngine = 0;
    qint64 againDirect = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!runRsyncDirectly(tools.rsync, directArguments(target), ignored)) {
            std::printf("direct rsync failed\n");
            return 1;
        }
        const qint64 direct = timer.nsecsElapsed();
        ArchiveEngine engine(tools);
        timer.restart();
        try {
            engine.archive(item, target, {});
        } catch (const std::exception& error) {
            std::printf("archive failed: %s\n", error.what());
            return 1;
        }
        const qint64 viaEngine = timer.nsecsElapsed();
        againEngine = againEngine == 0 ? viaEngine : std::min(againEngine, viaEngine);
        againDirect = againDirect == 0 ? direct : std::min(againDirect, direct);
    }

    // The engine's parser, fed the same output in the same chunks.
    qint64 outputBytes = 0;
    for (const QByteArray& chunk : chunks)
        outputBytes += chunk.size();
    // The clock is read before the parser is built, so construction, feeding and finish all count.
    // The callback does nothing, which leaves only the parser's own cost.
    const double cpuBefore = threadCpuSeconds();
    RsyncProgress parser(kTreeBytes, [](double) {});
    for (const QByteArray& chunk : chunks)
        parser.feed(chunk);
    parser.finish();
    const double parseSeconds = threadCpuSeconds() - cpuBefore;

    const double engineRate = mebibytesPerSecond(kTreeBytes, bestEngine);
    const double directRate = mebibytesPerSecond(kTreeBytes, bestDirect);
    std::printf("tree: %lld MiB in %d files\n", kTreeBytes >> 20, kFolders * kFilesPerFolder);
    std::printf("archive engine: %.1f MiB/s (best of %d)\n", engineRate, kRounds);
    std::printf("rsync directly: %.1f MiB/s (best of %d)\n", directRate, kRounds);
    // A ratio of rates, so a slower engine falls below 1: 494 against 520 MiB/s gives 0.950, just
    // on target.
    std::printf("ratio engine/direct: %.3f (target >= 0.95)\n",
                directRate > 0 ? engineRate / directRate : 0.0);
    std::printf("progress parsing: %.3f ms CPU for %lld bytes in %lld chunks\n",
                parseSeconds * 1000.0, outputBytes, qint64(chunks.size()));
    std::printf("onto the copy there: engine %.0f ms, rsync directly %.0f ms (best of %d)\n",
                double(againEngine) / 1e6, double(againDirect) / 1e6, kRounds);
    return 0;
}
