#include "platform/ProcessGroup.h"

#include "platform/ProcessReaper.h"

#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace ProcessGroup {

namespace {

// Read in the child between fork and exec, where nothing but async-signal-safe
// work may run.
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct Children {
    std::mutex mutex;
    std::condition_variable changed;
    // The leaders whose QProcess has not seen their end yet.
    std::multiset<qint64> running;
    // Every leader asked to end.
    std::vector<qint64> asked;
    std::optional<std::chrono::steady_clock::time_point> askedAt;
};

// Never destroyed: children start and end up to the process's own end.
Children& children() {
    static Children* const instance = new Children;
    return *instance;
}

void track(qint64 leader) {
    Children& all = children();
    std::lock_guard lock(all.mutex);
    all.running.insert(leader);
    // Started just before the end began, and not seen by askAllToEnd.
    if (all.askedAt) {
        all.asked.push_back(leader);
        signalGroup(leader, SIGTERM);
    }
}

void untrack(qint64 leader) {
    Children& all = children();
    {
        std::lock_guard lock(all.mutex);
        const auto found = all.running.find(leader);
        if (found != all.running.end())
            all.running.erase(found);
    }
    all.changed.notify_all();
}

} // namespace

void leadOwnGroup(QProcess& process) {
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        // Killed rather than exited: an exit would run the sanitizers' end in
        // a copy of a process whose other threads are gone.
        if (g_ending.load())
            ::kill(::getpid(), SIGKILL);
    });
    // Touched only on the thread the process belongs to.
    auto leader = std::make_shared<qint64>(0);
    QObject::connect(&process, &QProcess::stateChanged, &process,
                     [&process, leader](QProcess::ProcessState state) {
                         if (state == QProcess::Running && *leader == 0) {
                             *leader = process.processId();
                             track(*leader);
                         } else if (state == QProcess::NotRunning && *leader != 0) {
                             untrack(std::exchange(*leader, 0));
                         }
                     });
    QObject::connect(&process, &QObject::destroyed, [leader] {
        if (*leader != 0)
            untrack(std::exchange(*leader, 0));
    });
}

void signalGroup(qint64 leader, int signalNumber) {
    // A leader of 0 would signal the caller's own group.
    if (leader > 0)
        ::kill(-pid_t(leader), signalNumber);
}

Ending endWithin(std::unique_ptr<QProcess>& process, std::chrono::milliseconds limit,
                 std::chrono::milliseconds grace) {
    // waitForFinished also returns false for a process that has already ended, hence the state
    // check.
    const auto ended = [&](std::chrono::milliseconds wait) {
        return process->waitForFinished(int(wait.count())) ||
               process->state() == QProcess::NotRunning;
    };
    if (ended(limit))
        return Ending::inTime;
    // Read now because QProcess reports 0 once the process has ended, and the SIGKILL below still
    // needs the group.
    const qint64 leader = process->processId();
    signalGroup(leader, SIGTERM);
    const bool obeyed = ended(grace);
    // Whatever ignored the request, the leader or what it started, goes now.
    signalGroup(leader, SIGKILL);
    if (obeyed)
        return Ending::onRequest;
    ProcessReaper::adopt(std::move(process));
    return Ending::killed;
}

void askAllToEnd() {
    g_ending.store(true);
    Children& all = children();
    std::lock_guard lock(all.mutex);
    if (all.askedAt)
        return;
    all.askedAt = std::chrono::steady_clock::now();
    for (const qint64 leader : all.running) {
        all.asked.push_back(leader);
        signalGroup(leader, SIGTERM);
    }
}

void endAll(std::chrono::milliseconds grace, std::chrono::milliseconds afterKill) {
    askAllToEnd();
    Children& all = children();
    std::unique_lock lock(all.mutex);
    const auto none = [&] { return all.running.empty(); };
    all.changed.wait_until(lock, *all.askedAt + grace, none);
    // Also the groups whose leader obeyed: what it started may not have.
    for (const qint64 leader : all.asked)
        signalGroup(leader, SIGKILL);
    all.changed.wait_for(lock, afterKill, none);
}

} // namespace ProcessGroup
