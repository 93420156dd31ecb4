#pragma once

#include <chrono>
#include <functional>

// Detached background work. Its pool is never waited for at exit, so quitting
// does not hang behind a long scan or an AI call.
namespace BackgroundTasks {

void start(std::function<void()> task);

// Whether, within `limit`, no task runs or waits. Tasks are started on the main
// thread only, so once the event loop has ended an idle pool stays idle.
bool idleWithin(std::chrono::milliseconds limit);

} // namespace BackgroundTasks
