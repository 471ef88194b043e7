#pragma once

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "tests/support/qt_wait.h"

namespace orvina::test {

// What a task ended with: its value, or the exception it threw. QCoro's
// waitFor never returns when the task throws, so tests of failing tasks run
// them through this instead.
template <class T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool threw() const { return error != nullptr; }
};

template <class T>
TaskOutcome<T> runTaskOutcome(QCoro::Task<T> task) {
    auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<TaskOutcome<T>> {
        TaskOutcome<T> outcome;
        try {
            outcome.value = co_await inner;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    return runTask(wrapped(std::move(task)));
}

// Rethrows what the task threw, so EXPECT_THROW can name the type.
template <class T>
void rethrowOutcome(const TaskOutcome<T>& outcome) {
    if (outcome.error) std::rethrow_exception(outcome.error);
}

}  // namespace orvina::test
