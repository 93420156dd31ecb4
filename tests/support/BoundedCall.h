#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

// Starts `work` on a thread of its own; its result comes through the future.
template <typename Work> auto startAlone(Work work) -> std::future<decltype(work())> {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return result;
}

// Runs `work` on a thread of its own and waits at most `bound` for its result.
// A call that never returns is left behind (it ends with the test process), so
// a hang fails the test instead of holding the whole suite.
template <typename Work>
auto callWithin(std::chrono::seconds bound, Work work) -> std::optional<decltype(work())> {
    auto result = startAlone(std::move(work));
    if (result.wait_for(bound) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// As callWithin, for a call that may block on something the test can let go
// (and that may hold a lock the next test needs): once it has overrun, `release`
// is called again and again, for at most `bound` more, until the call has ended.
// The result is nothing all the same.
template <typename Work, typename Release>
auto callWithin(std::chrono::seconds bound, Work work, Release release)
    -> std::optional<decltype(work())> {
    auto result = startAlone(std::move(work));
    if (result.wait_for(bound) == std::future_status::ready)
        return result.get();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        release();
    return std::nullopt;
}
