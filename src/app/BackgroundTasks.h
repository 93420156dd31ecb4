#pragma once

#include <functional>

// Detached background work. Its pool is never waited for at exit, so quitting
// does not hang behind a long scan or an AI call.
namespace BackgroundTasks {

void start(std::function<void()> task);

} // namespace BackgroundTasks
