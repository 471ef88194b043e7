#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina {

namespace detail {
// Runs job on one of the workers and resumes on the event loop when it has
// ended, giving true, or once limit has passed on clock, giving false; then the flag job is handed is set, and job's later end is
// ignored. Without a limit it waits for job's end.
QCoro::Task<bool> runJobOffThread(platform::Clock& clock, std::function<void(const std::atomic<bool>& cancelled)> job,
                                  std::optional<std::chrono::milliseconds> limit);
}  // namespace detail

// Runs work off the window's thread, on a small set of workers of its own
// that the program's exit never waits for (a file system that stopped
// answering may hold one for good), and resumes the awaiting coroutine on
// the event loop with work's result, or with nothing once limit has passed
// on clock.
// work is given a flag that is set when its result is no longer wanted, to
// look at between steps; it must not touch objects of the window's thread.
template <class F, class R = std::invoke_result_t<F&, const std::atomic<bool>&>>
QCoro::Task<std::optional<R>> runOffThread(platform::Clock& clock, F work,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    auto result = std::make_shared<std::optional<R>>();
    auto running = detail::runJobOffThread(
        clock,
        [result, work = std::move(work)](const std::atomic<bool>& cancelled) mutable { *result = work(cancelled); },
        limit);
    const bool ended = co_await running;
    if (!ended) co_return std::nullopt;
    co_return std::move(*result);
}

}  // namespace orvina
