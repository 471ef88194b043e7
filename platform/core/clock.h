#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace orvina::platform {

// Cancels a timer started with Clock::after. Copies share the one timer.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<bool> cancelled) : _cancelled(std::move(cancelled)) {}
    void cancel() const {
        if (_cancelled) *_cancelled = true;
    }

private:
    std::shared_ptr<bool> _cancelled;
};

// Every timer and wait of the system goes through this clock, so tests can
// run them on virtual time. Delays are minimum waits, kept to the microsecond:
// a wait below one millisecond stays below one millisecond.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    // Resumes the awaiting coroutine after the delay, on the event loop.
    virtual QCoro::Task<> sleepFor(std::chrono::microseconds delay) = 0;
    // Runs fn once after the delay, unless cancelled or context is gone.
    virtual TimerHandle after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) = 0;
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
    QCoro::Task<> sleepFor(std::chrono::microseconds delay) override;
    TimerHandle after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) override;
};

}  // namespace orvina::platform
