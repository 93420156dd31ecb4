#include "platform/ProcessEnd.h"

#include <QCoreApplication>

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

void exitNow(int status) {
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
