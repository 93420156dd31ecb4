#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

// Runs `work` on a thread of its own and waits at most `bound` for its result.
// A call that never returns is left behind (it ends with the test process), so
// a hang fails the test instead of holding the whole suite.
template <typename Work>
auto callWithin(std::chrono::seconds bound, Work work) -> std::optional<decltype(work())> {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(bound) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}
