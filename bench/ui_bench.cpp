// Times building the clean screen over 2,000 cache items, and its refresh after
// one selection change. Prints the figures; asserts nothing.
#include "TempHome.h"

#include "app/AppState.h"
#include "ui/common/Theme.h"
#include "ui/main/CleanView.h"
#include "ui/main/ItemList.h"
#include "ui/main/ItemListFrame.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kItems = 2000;
constexpr int kRounds = 5;

QList<ScanItem> items() {
    QList<ScanItem> result;
    for (int i = 0; i < kItems; ++i) {
        ScanItem item;
        item.name = QStringLiteral("缓存文件夹 %1").arg(i);
        item.path = QStringLiteral("/home/me/Library/Caches/com.example.app-%1").arg(i);
        // Sizes fall from 2,000,000,000 bytes for the first item to 1,000,000 for the last, so no
        // two are equal. LL makes the product 64-bit.
        item.size = 1000LL * 1000 * (kItems - i);
        // The minus binds before the remainder, which keeps its sign: item 401 gives -1, one day
        // ago. Dates reach back at most 399 days.
        item.lastModified = QDateTime::currentDateTime().addDays(-i % 400);
        item.reason = QStringLiteral("应用缓存，删除后会自动重建");
        // 667 of the 2,000 items carry a verdict, so the list holds items with and without one.
        if (i % 3 == 0)
            item.verdict = AIVerdict{AIDecision::delete_, QStringLiteral("可再生缓存"), {}, 0.8};
        result.append(item);
    }
    return result;
}

void settle() {
    // Handling events can post new ones, such as a layout followed by a repaint, so one pass may
    // not be enough.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first. A
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    QApplication app(argc, argv);
    Theme::apply(app);

    const QList<ScanItem> list = items();
    AppServices services = AppServices::defaults();
    // The scan hands back the prepared list, so the figures do not depend on what is on the disk.
    services.scan = [list](const ScanEngine::Progress&) { return list; };
    services.diskInfo = [] { return DiskInfo{1000, 400}; };
    services.track = [](const QString&, const AppServices::Properties&) {};
    services.aiAvailable = [] { return true; };
    AppState state(services);
    state.scan();
    while (state.isScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    double build = 0, refresh = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Each round builds a fresh view on the same state, so selections toggled in earlier
        // rounds are still in place. The view is destroyed after both times are taken.
        CleanView view(&state);
        view.resize(790, 680);
        view.show();
        settle();
        build += milliseconds(timer);
        if (view.frame()->itemList()->items().size() != kItems)
            std::fprintf(stderr, "the screen lists %lld items\n",
                         qlonglong(view.frame()->itemList()->items().size()));

        timer.restart();
        // Each round toggles a different item, so no round undoes an earlier one.
        state.toggleSelection(state.items()[round]);
        settle();
        refresh += milliseconds(timer);
    }
    std::printf("clean screen, %d items: build %.1f ms, refresh after one selection %.1f ms "
                "(mean of %d)\n",
                kItems, build / kRounds, refresh / kRounds, kRounds);
    return 0;
}
