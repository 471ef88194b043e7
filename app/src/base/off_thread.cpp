#include "src/base/off_thread.h"

#include <QObject>
#include <QThreadPool>

#include <mutex>

#include <qcoro/qcorosignal.h>

#include "platform/core/clock.h"

namespace orvina::detail {

namespace {

// Made once and never destroyed, so the exit never waits for a worker.
QThreadPool& workers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

class Waiter : public QObject {
    Q_OBJECT
signals:
    void ended();
};

// What the worker and the awaiting side share. The worker tells the waiter
// under the lock, and the awaiting side marks the job abandoned under it
// before the waiter goes, so a late worker never reaches a waiter that is gone.
struct JobState {
    std::mutex mutex;
    bool done = false;
    bool abandoned = false;
    std::atomic<bool> cancelled{false};
    Waiter* waiter = nullptr;
};

// Abandons the job when the awaiting coroutine ends (done, past its limit
// or destroyed); declared after the waiter, so it runs first.
struct Abandon {
    std::shared_ptr<JobState> state;
    ~Abandon() {
        state->cancelled = true;
        std::lock_guard lock(state->mutex);
        state->abandoned = true;
    }
};

}  // namespace

QCoro::Task<bool> runJobOffThread(platform::Clock& clock, std::function<void(const std::atomic<bool>& cancelled)> job,
                                  std::optional<std::chrono::milliseconds> limit) {
    auto waiter = std::make_unique<Waiter>();
    auto state = std::make_shared<JobState>();
    state->waiter = waiter.get();
    const Abandon abandon{state};
    workers().start([state, job = std::move(job)] {
        if (!state->cancelled) job(state->cancelled);
        std::lock_guard lock(state->mutex);
        if (state->abandoned) return;
        state->done = true;
        Waiter* waiter = state->waiter;
        // Queued to the waiter's thread; dropped if the waiter goes first.
        QMetaObject::invokeMethod(waiter, [waiter] { emit waiter->ended(); }, Qt::QueuedConnection);
    });
    platform::TimerHandle timer;
    if (limit) timer = clock.after(*limit, waiter.get(), [w = waiter.get()] { emit w->ended(); });
    co_await qCoro(waiter.get(), &Waiter::ended);
    timer.cancel();
    bool done = false;
    {
        std::lock_guard lock(state->mutex);
        done = state->done;
    }
    co_return done;
}

}  // namespace orvina::detail

#include "off_thread.moc"
