#pragma once

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::test {

namespace detail {
// Catches inside a coroutine of our own, because QCoro::waitFor never returns
// when the awaited task ends with an exception.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error) {
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
}
inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr& error) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
}  // namespace detail

// Runs a task to completion on the event loop and returns its result; an
// exception the task ends with is rethrown here.
template <class T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(detail::capture(std::move(task), value, error));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}
inline void runTask(QCoro::Task<> task) {
    std::exception_ptr error;
    QCoro::waitFor(detail::captureVoid(std::move(task), error));
    if (error) std::rethrow_exception(error);
}

}  // namespace orvina::test
