// Times building the clean screen over 2,000 cache items and its refresh after
// one selection change, then the "全选" press over 2,000 and 20,000 items.
// Prints the figures; asserts nothing.
#include "TempHome.h"

#include "app/AppState.h"
#include "ui/common/Theme.h"
#include "ui/main/CleanView.h"
#include "ui/main/ItemList.h"
#include "ui/main/ItemListFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kItems = 2000;
constexpr int kRounds = 5;

QList<ScanItem> items(int count) {
    QList<ScanItem> result;
    for (int i = 0; i < count; ++i) {
        ScanItem item;
        item.name = QStringLiteral("缓存文件夹 %1").arg(i);
        item.path = QStringLiteral("/home/me/Library/Caches/com.example.app-%1").arg(i);
        // Sizes fall from count megabytes to one, so no two items are equal. The LL suffix
        // matters: the first of 20,000 items has 20,000,000,000 bytes, too much for 32 bits.
        item.size = 1000LL * 1000 * (count - i);
        // The minus binds before the remainder, so the offset runs from 0 to -399 days and never
        // points to the future: item 401 gives -1.
        item.lastModified = QDateTime::currentDateTime().addDays(-i % 400);
        item.reason = QStringLiteral("应用缓存，删除后会自动重建");
        // Every third item carries a verdict, so the list shows rows with and without one.
        if (i % 3 == 0)
            item.verdict = AIVerdict{AIDecision::delete_, QStringLiteral("可再生缓存"), {}, 0.8};
        result.append(item);
    }
    return result;
}

// Several passes, because handling one event can queue further work, such as a layout or a
// repaint, that a later pass picks up.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// A state holding `count` cache items after a finished scan.
std::unique_ptr<AppState> stateWith(int count) {
    const QList<ScanItem> list = items(count);
    AppServices services = AppServices::defaults();
    // The list is captured by value, since the state keeps using the service after this function
    // has returned. The replaced services answer from memory, so no real scan enters the figures.
    services.scan = [list](const ScanEngine::Progress&) { return list; };
    services.diskInfo = [] { return DiskInfo{1000, 400}; };
    services.track = [](const QString&, const AppServices::Properties&) {};
    services.aiAvailable = [] { return true; };
    auto state = std::make_unique<AppState>(services);
    state->scan();
    // The scan ends through the event loop, so events have to be processed until the flag drops.
    // Each turn waits at most 100 ms before looking again.
    while (state->isScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return state;
}

// One state serves all rounds, so earlier toggles stay in place, while the view is built anew each
// time.
void buildAndRefresh() {
    const auto state = stateWith(kItems);
    double build = 0, refresh = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        CleanView view(state.get());
        view.resize(790, 680);
        view.show();
        settle();
        build += milliseconds(timer);
        // Guards against timing a screen that lists fewer or more items than meant. It only warns,
        // and the run goes on.
        if (view.frame()->itemList()->items().size() != kItems)
            std::fprintf(stderr, "the screen lists %lld items\n",
                         qlonglong(view.frame()->itemList()->items().size()));

        timer.restart();
        state->toggleSelection(state->items()[round]);
        settle();
        refresh += milliseconds(timer);
    }
    std::printf("clean screen, %d items: build %.1f ms, refresh after one selection %.1f ms "
                "(mean of %d)\n",
                kItems, build / kRounds, refresh / kRounds, kRounds);
}

// The press on a screen where nothing is selected yet: the handler alone, and
// with the refresh that follows it.
void selectAll(int count) {
    // A state of its own for each count, so the larger run does not start with what the smaller
    // one selected.
    const auto state = stateWith(count);
    CleanView view(state.get());
    view.resize(790, 680);
    view.show();
    settle();
    // The string has to match the object name set on the button. findChild returns null for an
    // unknown name, and the result is used unchecked.
    auto* button = view.findChild<QPushButton*>(QStringLiteral("selectAllButton"));
    int announced = 0;
    QObject::connect(state.get(), &AppState::itemsChanged, [&announced] { ++announced; });
    QElapsedTimer timer;
    timer.start();
    // click() runs directly connected slots before it returns, so the first reading covers the
    // handler. The timer keeps running, and the second reading adds the queued refresh.
    button->click();
    const double handler = milliseconds(timer);
    settle();
    const double total = milliseconds(timer);
    const qsizetype selected = std::count_if(state->items().cbegin(), state->items().cend(),
                                             [](const ScanItem& item) { return item.isSelected; });
    std::printf("全选, %6d items: handler %9.1f ms, with the refresh %9.1f ms; "
                "%lld selected, %d changes announced\n",
                count, handler, total, qlonglong(selected), announced);
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, whose constructor picks the platform plugin. A value set by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    QApplication app(argc, argv);
    Theme::apply(app);

    buildAndRefresh();
    // With ten times the items, work linear in their number takes about ten times as long; a much
    // larger jump points to repeated passes over the list.
    for (const int count : {kItems, 10 * kItems})
        selectAll(count);
    return 0;
}
