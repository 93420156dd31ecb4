// Times moving 500 and 5,000 files of one name into the Trash, against as many
// files of distinct names, then one more move into a Trash that holds 10,000
// entries of one name. Prints the figures; asserts nothing.
#include "SameNameEntries.h"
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

// A Trash already holding `held` entries of one name, then one more file of that name.
void oneMoreInto(int held) {
    QDir(trashFolder()).removeRecursively();
    SameNameEntries::plant(trashFolder(), QStringLiteral("data.bin"), held, [](int n) {
        return TempHome::instance()->file(QStringLiteral("Old/%1/data.bin").arg(n));
    });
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
