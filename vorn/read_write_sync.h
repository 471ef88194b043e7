#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vorn {

// A one-shot marker that tasks can wait for. It always completes normally.
// Waiters are resumed through the event loop, never inside complete().
class Completion {
public:
    void complete();

    struct Awaiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->_done; }
        void await_suspend(std::coroutine_handle<> h) { completion->_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    bool _done = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

// Runs the disk tasks of one box one at a time, in the order they were queued.
// A failed task does not stop the ones after it; its caller gets its error.
class ReadWriteSync {
public:
    using TaskFn = std::function<QCoro::Task<>()>;
    ReadWriteSync();
    // Starts after the previous write (or read-write) task has ended.
    QCoro::Task<> syncWrite(TaskFn task);
    // Starts after the previous read-write task and then the previous write task have ended.
    QCoro::Task<> syncReadWrite(TaskFn task);

private:
    std::shared_ptr<Completion> _readMarker;
    std::shared_ptr<Completion> _writeMarker;
};

}  // namespace vorn
