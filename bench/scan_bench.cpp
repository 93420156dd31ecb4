// Times a full scan of a synthetic home against running the same du commands
// directly, one after another. Prints the figures; asserts nothing.
#include "platform/ToolPaths.h"
#include "scan/ScanEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared by the program, as POSIX asks. runDuDirectly hands it to the child unchanged.
extern char** environ;

namespace {

constexpr int kEntries = 400;
// 400 entries of 500 files make 200,000 files of 512 bytes, before the cache folders are added.
constexpr int kFilesPerEntry = 500;

void writeFiles(const QString& folder, int count) {
    QDir().mkpath(folder);
    const QByteArray body(512, 'x');
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/f%1.dat").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
    }
}

void buildHome(const QString& home) {
    const QStringList roots{"Code",      "wkspaces",  "wkspace", "Projects",
                            "Downloads", "Documents", "Movies",  "Pictures"};
    for (int i = 0; i < kEntries; ++i) {
        // The entries go round the eight roots in turn, 50 to each: entry 9 has 9 % 8 = 1 and
        // lands in wkspaces.
        const QString root = roots[i % roots.size()];
        writeFiles(home + QStringLiteral("/%1/entry-%2").arg(root).arg(i), kFilesPerEntry);
    }
    const ScanEngine scanner;
    for (const ScanEngine::Rule& rule : ScanEngine::cacheRules())
        writeFiles(scanner.cacheRulePath(rule), 200);
}

// du -sk PATH with its output read to the end, as the scanner does, but spawned raw.
void runDuDirectly(const QByteArray& du, const QByteArray& path) {
    int out[2];
    if (pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The "--" ends the options, so a path that starts with a dash is still taken as a path. The
    // casts only satisfy the signature; posix_spawn does not change the strings.
    char* argv[] = {const_cast<char*>(du.constData()), const_cast<char*>("-sk"),
                    const_cast<char*>("--"), const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, du.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char buffer[4096];
    // Works after a failed spawn too: with the write end closed above, read returns 0 at once, and
    // only the wait is skipped because there is no child.
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    if (rc == 0)
        waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ov-scan-bench-XXXXXX"));
    // Set before the application, the tree and the scanner are made, so that lookups through these
    // variables lead into the temporary directory.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/.cache")).toUtf8());
    QCoreApplication app(argc, argv);

    std::printf("building a synthetic home: %d entries x %d files, plus 12 cache folders\n",
                kEntries, kFilesPerEntry);
    buildHome(dir.path());

    // One recording pass warms the file-system cache and lists what du measures.
    QStringList measured;
    // The size function notes each path and then passes it to ScanEngine::duSize, so the scan
    // still gets real sizes while measured collects the list that the direct runs replay.
    ScanEngine([&](const QString& path) {
        measured << path;
        return ScanEngine::duSize(path);
    }).scan({});

    const QByteArray du = QFile::encodeName(ToolPaths::current().du);
    // A starting value far above any expected round in milliseconds, so the first round replaces
    // it.
    double bestScan = 1e9;
    double bestDirect = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto items = ScanEngine().scan([](const QString&) {});
        bestScan = std::min(bestScan, timer.nsecsElapsed() / 1e6);
        Q_UNUSED(items);

        timer.restart();
        // One child per recorded path, each finished before the next starts, so the direct figure
        // contains no parallel work.
        for (const QString& path : measured)
            runDuDirectly(du, QFile::encodeName(path));
        bestDirect = std::min(bestDirect, timer.nsecsElapsed() / 1e6);
    }

    std::printf("du runs per scan:        %lld\n", static_cast<long long>(measured.size()));
    std::printf("ScanEngine::scan:        %.1f ms (best of 3)\n", bestScan);
    std::printf("du -sk run directly:     %.1f ms (best of 3)\n", bestDirect);
    // Times are divided here, so smaller is better: 1,100 ms against 1,000 ms gives 1.100, just on
    // target.
    std::printf("ratio scan / direct:     %.3f (target: at most 1.10)\n", bestScan / bestDirect);
    return 0;
}
