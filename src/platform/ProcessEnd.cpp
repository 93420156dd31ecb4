#include "platform/ProcessEnd.h"

#include "platform/ProcessGroup.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ORVANE_LEAK_CHECK 1
#endif
#endif

#ifdef ORVANE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace ProcessEnd {

namespace {

// How long child groups have to obey the request to end, and to be reaped once killed.
constexpr std::chrono::seconds kChildGrace{2};
constexpr std::chrono::seconds kChildReaping{1};

struct WholeSteps {
    std::mutex mutex;
    std::condition_variable finished;
    bool endRequested = false;
    int running = 0;
};

// Never destroyed: steps run on background threads up to the process's end.
WholeSteps& wholeSteps() {
    static WholeSteps* const instance = new WholeSteps;
    return *instance;
}

struct FinalSteps {
    std::mutex mutex;
    std::vector<void (*)()> steps;
};

// Never destroyed: steps are added and run while the process ends.
FinalSteps& finalSteps() {
    static FinalSteps* const instance = new FinalSteps;
    return *instance;
}

void runFinalSteps() {
    FinalSteps& all = finalSteps();
    for (;;) {
        void (*step)() = nullptr;
        {
            std::lock_guard lock(all.mutex);
            if (all.steps.empty())
                return;
            step = all.steps.back();
            all.steps.pop_back();
        }
        step();
    }
}

} // namespace

void addFinalStep(void (*step)()) {
    {
        FinalSteps& all = finalSteps();
        std::lock_guard lock(all.mutex);
        all.steps.push_back(step);
    }
    // Runs them for a process that ends by destroying its application object;
    // once they have run, a second call finds nothing left.
    qAddPostRoutine(runFinalSteps);
}

void requestEnd() {
    {
        WholeSteps& steps = wholeSteps();
        std::lock_guard lock(steps.mutex);
        steps.endRequested = true;
    }
    ProcessGroup::askAllToEnd();
}

bool endRequested() {
    WholeSteps& steps = wholeSteps();
    std::lock_guard lock(steps.mutex);
    return steps.endRequested;
}

WholeStep::WholeStep() {
    WholeSteps& steps = wholeSteps();
    std::lock_guard lock(steps.mutex);
    m_begun = !steps.endRequested;
    if (m_begun)
        ++steps.running;
}

WholeStep::~WholeStep() {
    if (!m_begun)
        return;
    WholeSteps& steps = wholeSteps();
    {
        std::lock_guard lock(steps.mutex);
        --steps.running;
    }
    steps.finished.notify_all();
}

void exitNow(int status) {
    requestEnd();
    // The children first: no step needs them, and a step may take minutes, all
    // through which a group that ignores the request would run on, and one whose
    // leader obeyed would wait for its kill while its id is free to be reused.
    ProcessGroup::endAll(kChildGrace, kChildReaping);
    {
        WholeSteps& steps = wholeSteps();
        std::unique_lock lock(steps.mutex);
        steps.finished.wait(lock, [&] { return steps.running == 0; });
    }
    runFinalSteps();
    std::fflush(nullptr);
#ifdef ORVANE_LEAK_CHECK
    // Ends the process with the checker's failing status when it finds a leak.
    __lsan_do_leak_check();
#endif
    // _exit rather than std::_Exit: the thread checker hooks the former to fail a
    // run in which it reported a race.
    ::_exit(status);
}

} // namespace ProcessEnd
