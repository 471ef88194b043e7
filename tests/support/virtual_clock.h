#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>

#include "platform/core/clock.h"

namespace orvina::test {

// A clock whose time moves only when the test advances it. Timers fire in
// order of their due time (then of their start), with the event loop drained
// after each so that resumed coroutines run before the next timer.
class VirtualClock final : public platform::Clock {
public:
    explicit VirtualClock(qint64 startMs = 1'700'000'000'000);
    ~VirtualClock() override;

    qint64 nowMs() const override { return _nowUs / 1000; }
    QCoro::Task<> sleepFor(std::chrono::microseconds delay) override;
    platform::TimerHandle after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::microseconds by);
    // Fires timers until none is left (or limit have fired). Returns how many fired.
    int runAll(int limit = 100000);
    std::size_t pendingTimers() const;
    // Live timers due exactly `delay` from now: one step's own timers, apart
    // from the time limits other work still has running.
    std::size_t pendingTimersDueIn(std::chrono::microseconds delay) const;

private:
    struct Entry {
        std::function<void()> fn;
        QPointer<QObject> context;
        bool hasContext = false;
        std::shared_ptr<bool> cancelled;
    };
    bool fireNext(qint64 untilUs);

    qint64 _nowUs;
    std::uint64_t _seq = 0;
    std::multimap<std::pair<qint64, std::uint64_t>, Entry> _timers;
};

// A clock that forwards to another: the system clock until a test points it
// at one of its own. For a fixture that makes the composition root once, some
// of whose tests run on virtual time. The clock pointed at must outlive its use.
class SwitchableClock final : public platform::Clock {
public:
    void use(platform::Clock& clock) { _clock = &clock; }
    void useSystemClock() { _clock = &_system; }
    qint64 nowMs() const override { return _clock->nowMs(); }
    QCoro::Task<> sleepFor(std::chrono::microseconds delay) override { return _clock->sleepFor(delay); }
    platform::TimerHandle after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) override {
        return _clock->after(delay, context, std::move(fn));
    }

private:
    platform::SystemClock _system;
    platform::Clock* _clock = &_system;
};

// A root clock that lives until the test program ends, as the program's
// root does: work a test left running (a request on its way, a detached
// task's wait) still times itself on it after the test's root has gone. A
// fixture takes it by reference and leaves it on the system clock.
SwitchableClock& programRootClock();

// Runs a switchable clock on a virtual clock of its own for the lifetime of
// the object, then on the system clock again.
class VirtualTimeOn {
public:
    explicit VirtualTimeOn(SwitchableClock& on) : _on(on) { _on.use(clock); }
    ~VirtualTimeOn() { _on.useSystemClock(); }
    VirtualTimeOn(const VirtualTimeOn&) = delete;
    VirtualTimeOn& operator=(const VirtualTimeOn&) = delete;
    VirtualClock clock;

private:
    SwitchableClock& _on;
};

}  // namespace orvina::test
