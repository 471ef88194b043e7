#include "tests/support/virtual_clock.h"

#include "tests/support/qt_wait.h"

namespace orvina::test {

VirtualClock::VirtualClock(qint64 startMs) : _nowUs(startMs * 1000) {}
VirtualClock::~VirtualClock() = default;

namespace {
struct VirtualAwaiter {
    VirtualClock* clock;
    std::chrono::microseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        clock->after(delay, nullptr, [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<> VirtualClock::sleepFor(std::chrono::microseconds delay) { co_await VirtualAwaiter{this, delay}; }

platform::TimerHandle VirtualClock::after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) {
    auto cancelled = std::make_shared<bool>(false);
    const qint64 due = _nowUs + std::max<qint64>(0, delay.count());
    _timers.emplace(std::make_pair(due, _seq++), Entry{std::move(fn), context, context != nullptr, cancelled});
    return platform::TimerHandle(cancelled);
}

bool VirtualClock::fireNext(qint64 untilUs) {
    if (_timers.empty()) return false;
    auto it = _timers.begin();
    if (it->first.first > untilUs) return false;
    _nowUs = std::max(_nowUs, it->first.first);
    Entry e = std::move(it->second);
    _timers.erase(it);
    if (!*e.cancelled && (!e.hasContext || e.context)) e.fn();
    drainEvents();
    return true;
}

void VirtualClock::advance(std::chrono::microseconds by) {
    const qint64 until = _nowUs + by.count();
    drainEvents();
    while (fireNext(until)) {}
    _nowUs = until;
    drainEvents();
}

int VirtualClock::runAll(int limit) {
    int fired = 0;
    drainEvents();
    while (fired < limit && fireNext(std::numeric_limits<qint64>::max())) ++fired;
    return fired;
}

std::size_t VirtualClock::pendingTimers() const {
    std::size_t n = 0;
    for (const auto& [k, e] : _timers)
        if (!*e.cancelled) ++n;
    return n;
}

std::size_t VirtualClock::pendingTimersDueIn(std::chrono::microseconds delay) const {
    const qint64 due = _nowUs + delay.count();
    std::size_t n = 0;
    for (auto it = _timers.lower_bound({due, 0}); it != _timers.end() && it->first.first == due; ++it)
        if (!*it->second.cancelled && (!it->second.hasContext || it->second.context)) ++n;
    return n;
}

SwitchableClock& programRootClock() {
    static SwitchableClock clock;
    return clock;
}

}  // namespace orvina::test
