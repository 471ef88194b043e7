#include "vorn/read_write_sync.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vorn {

void Completion::complete() {
    if (_done) return;
    _done = true;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(_waiters);
    for (std::coroutine_handle<> h : waiters)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

namespace {
std::shared_ptr<Completion> completed() {
    auto c = std::make_shared<Completion>();
    c->complete();
    return c;
}

// Completes its marker when the task's frame leaves scope, success or failure.
struct CompleteOnExit {
    std::shared_ptr<Completion> marker;
    ~CompleteOnExit() { marker->complete(); }
};
}  // namespace

ReadWriteSync::ReadWriteSync() : _readMarker(completed()), _writeMarker(completed()) {}

QCoro::Task<> ReadWriteSync::syncWrite(TaskFn task) {
    std::shared_ptr<Completion> previous = _writeMarker;
    auto mine = std::make_shared<Completion>();
    _writeMarker = mine;
    CompleteOnExit guard{mine};
    Completion& prev = *previous;
    co_await prev;
    QCoro::Task<> running = task();
    co_await running;
}

QCoro::Task<> ReadWriteSync::syncReadWrite(TaskFn task) {
    std::shared_ptr<Completion> previousRead = _readMarker;
    std::shared_ptr<Completion> previousWrite = _writeMarker;
    auto mine = std::make_shared<Completion>();
    _readMarker = mine;
    _writeMarker = mine;
    CompleteOnExit guard{mine};
    Completion& read = *previousRead;
    co_await read;
    Completion& write = *previousWrite;
    co_await write;
    QCoro::Task<> running = task();
    co_await running;
}

}  // namespace vorn
