// Times a full scan of a home whose Downloads folder holds 2,000 and then
// 20,000 installer images, and counts the disk-usage runs of each scan.
// Prints the figures; asserts nothing.
#include "RecordingDu.h"

#include "scan/ScanEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kImages = 2000;
constexpr qint64 kImageSize = 1024 * 1024;

// `count` images of 1 MiB each, the first 4 KiB written and the rest a hole,
// beside one folder, as a Downloads folder is.
void fillDownloads(const QString& downloads, int count) {
    QDir(downloads).removeRecursively();
    QDir().mkpath(downloads + QStringLiteral("/unpacked"));
    const QByteArray head(4096, 'i');
    for (int i = 0; i < count; ++i) {
        QFile image(downloads +
                    QStringLiteral("/installer-%1.%2").arg(i).arg(i % 2 ? "pkg" : "dmg"));
        if (image.open(QIODevice::WriteOnly)) {
            image.write(head);
            image.resize(kImageSize);
        }
    }
}

qsizetype countDuRuns(const QString& dir) {
    const RecordingDu du(dir);
    const auto items = ScanEngine().scan({});
    Q_UNUSED(items);
    return du.ready() ? du.measured().size() : -1;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ov-downloads-bench-XXXXXX"));
    const QString home = dir.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    QCoreApplication app(argc, argv);

    for (const int count : {kImages, 10 * kImages}) {
        fillDownloads(home + QStringLiteral("/Downloads"), count);
        // An untimed first scan warms the file-system cache.
        const auto warm = ScanEngine().scan({});
        QElapsedTimer timer;
        timer.start();
        const auto items = ScanEngine().scan({});
        const double elapsed = timer.nsecsElapsed() / 1e6;
        std::printf("Downloads with %6d images: scan %9.1f ms, %lld du runs, %lld items\n", count,
                    elapsed, qlonglong(countDuRuns(dir.path())), qlonglong(items.size()));
        Q_UNUSED(warm);
    }
    return 0;
}
