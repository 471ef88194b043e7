#include "vorn/io_worker.h"

#include <QMetaObject>

namespace vorn {

IoWorker::IoWorker() : _owner(std::make_unique<QObject>()), _thread([this] { loop(); }) {}

IoWorker::~IoWorker() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

void IoWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void IoWorker::resumeOnOwner(std::coroutine_handle<> h) {
    QMetaObject::invokeMethod(_owner.get(), [h] { h.resume(); }, Qt::QueuedConnection);
}

void IoWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_jobs.empty()) return;  // stopping, and nothing left to do
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        job();
    }
}

}  // namespace vorn
