// Times moving 500 and 5,000 files of one name into the Trash, against as many
// files of distinct names, then one more move into a Trash that holds 10,000
// entries of one name. Prints the figures; asserts nothing.
#include "TempHome.h"

#include "platform/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kMoves = 500;
constexpr int kHeld = 10000;

QString trashFolder() {
    return TempHome::instance()->file(QStringLiteral(".local/share/Trash"));
}

// Moves `count` files into an emptied Trash; how many went and in what time.
void moveMany(int count, bool sameName) {
    QDir(trashFolder()).removeRecursively();
    int moved = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QString name =
            sameName ? QStringLiteral("data.bin") : QStringLiteral("data-%1.bin").arg(i);
        const QString file =
            TempHome::instance()->writeFile(QStringLiteral("Downloads/") + name, "data");
        moved += Trash::moveItem(file).has_value();
    }
    std::printf("%5d files, %-15s: %9.1f ms, %d moved\n", count,
                sameName ? "one name" : "distinct names", timer.nsecsElapsed() / 1e6, moved);
}

// A Trash already holding `held` entries of one name, written as the Trash
// names them, then one more file of that name.
void oneMoreInto(int held) {
    QDir(trashFolder()).removeRecursively();
    const QString files = trashFolder() + QStringLiteral("/files/");
    const QString info = trashFolder() + QStringLiteral("/info/");
    QDir().mkpath(files);
    QDir().mkpath(info);
    const QByteArray text =
        "[Trash Info]\nPath=" + QFile::encodeName(TempHome::instance()->file("Old/data.bin")) +
        "\nDeletionDate=2024-01-01T00:00:00\n";
    for (int n = 1; n <= held; ++n) {
        const QString entry =
            n == 1 ? QStringLiteral("data.bin") : QStringLiteral("data.bin.%1").arg(n);
        QFile(files + entry).open(QIODevice::WriteOnly);
        QFile infoFile(info + entry + QStringLiteral(".trashinfo"));
        if (infoFile.open(QIODevice::WriteOnly))
            infoFile.write(text);
    }
    const QString file =
        TempHome::instance()->writeFile(QStringLiteral("Downloads/data.bin"), "data");
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> moved = Trash::moveItem(file);
    std::printf("one more into a Trash holding %d of its name: %.1f ms, %s\n", held,
                timer.nsecsElapsed() / 1e6, moved ? "moved" : "not moved");
}

} // namespace

int main(int argc, char** argv) {
    TempHome home;
    QCoreApplication app(argc, argv);
    for (const int count : {kMoves, 10 * kMoves}) {
        moveMany(count, false);
        moveMany(count, true);
    }
    oneMoreInto(kHeld);
    return 0;
}
