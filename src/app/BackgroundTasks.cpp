#include "app/BackgroundTasks.h"

#include <QThreadPool>

namespace BackgroundTasks {

namespace {

QThreadPool* pool() {
    // Deliberately never destroyed: a destroyed pool would wait for every task.
    static QThreadPool* instance = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return instance;
}

} // namespace

void start(std::function<void()> task) {
    pool()->start(std::move(task));
}

bool idleWithin(std::chrono::milliseconds limit) {
    return pool()->waitForDone(int(limit.count()));
}

} // namespace BackgroundTasks
