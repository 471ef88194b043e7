#include "platform/core/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

namespace orvina::platform {

namespace {
Clock* gClock = nullptr;

// QTimer counts milliseconds; round a microsecond wait up so it never fires early.
int toTimerMs(std::chrono::microseconds delay) {
    if (delay.count() <= 0) return 0;
    return static_cast<int>((delay.count() + 999) / 1000);
}

struct TimerAwaiter {
    std::chrono::microseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        QTimer::singleShot(toTimerMs(delay), Qt::PreciseTimer, QCoreApplication::instance(), [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}
};
}  // namespace

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> SystemClock::sleepFor(std::chrono::microseconds delay) { co_await TimerAwaiter{delay}; }

TimerHandle SystemClock::after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) {
    auto cancelled = std::make_shared<bool>(false);
    QObject* ctx = context ? context : QCoreApplication::instance();
    QTimer::singleShot(toTimerMs(delay), Qt::PreciseTimer, ctx, [cancelled, fn = std::move(fn)]() {
        if (!*cancelled) fn();
    });
    return TimerHandle(cancelled);
}

Clock& clock() {
    static SystemClock system;
    return gClock ? *gClock : system;
}

void setClock(Clock* c) { gClock = c; }

}  // namespace orvina::platform
