#pragma once

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vorn::test {

// Runs a task to completion on a nested event loop and passes its error on.
// (QCoro::waitFor alone never returns when the task fails.)
template <class T>
T waitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> t, std::exception_ptr* err) -> QCoro::Task<std::optional<T>> {
        try {
            T value = co_await t;
            co_return std::optional<T>(std::move(value));
        } catch (...) {
            *err = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), &error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void waitTask(QCoro::Task<> task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<> t, std::exception_ptr* err) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            *err = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), &error));
    if (error) std::rethrow_exception(error);
}

}  // namespace vorn::test
