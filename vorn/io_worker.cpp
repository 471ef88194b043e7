#include "vorn/io_worker.h"

#include <QMetaObject>

#include <pthread.h>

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

std::atomic<int>& IoWorker::inFlight() {
    static std::atomic<int> count{0};
    return count;
}

void IoWorker::post(std::function<void()> job) {
    bool wake = false;
    inFlight().fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back([job = std::move(job)] {
            job();
            inFlight().fetch_sub(1, std::memory_order_acq_rel);
        });
        _queued.fetch_add(1, std::memory_order_release);
        wake = _sleeping;
    }
    if (wake) _wake.notify_one();
}

void IoWorker::resumeOnOwner(std::coroutine_handle<> h) {
    QMetaObject::invokeMethod(
        _owner.get(), [h] { h.resume(); }, Qt::QueuedConnection);
}

void IoWorker::loop() {
    pthread_setname_np(pthread_self(), "vorn-io");
    for (;;) {
        // A next job often follows at once (the next append of a typing
        // burst): look for it briefly before sleeping.
        const auto until = std::chrono::steady_clock::now() + kIdleSpin;
        while (_queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _sleeping = true;
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            _sleeping = false;
            if (_jobs.empty()) return;  // stopping, and nothing left to do
            job = std::move(_jobs.front());
            _jobs.pop_front();
            _queued.fetch_sub(1, std::memory_order_relaxed);
        }
        job();
    }
}

}  // namespace vorn
