#include "platform/core/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace orvina::platform {

namespace {

// A one-shot wait on a Linux timerfd, for delays that are not whole
// milliseconds: QTimer counts whole milliseconds, so rounding a 100 µs wait
// up would make it ten times longer. The object lives under its context and
// closes its descriptor when it goes.
class MicroTimer final : public QObject {
public:
    static bool start(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) {
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) return false;
        itimerspec due{};
        due.it_value.tv_sec = static_cast<time_t>(delay.count() / 1'000'000);
        due.it_value.tv_nsec = static_cast<long>(delay.count() % 1'000'000) * 1000;
        if (::timerfd_settime(fd, 0, &due, nullptr) != 0) {
            ::close(fd);
            return false;
        }
        new MicroTimer(fd, context, std::move(fn));
        return true;
    }
    ~MicroTimer() override { ::close(_fd); }

private:
    MicroTimer(int fd, QObject* context, std::function<void()> fn)
        : QObject(context), _fd(fd), _notifier(fd, QSocketNotifier::Read, this), _fn(std::move(fn)) {
        connect(&_notifier, &QSocketNotifier::activated, this, [this]() {
            std::uint64_t expirations = 0;
            if (::read(_fd, &expirations, sizeof expirations) != sizeof expirations) return;
            _notifier.setEnabled(false);
            auto fn = std::move(_fn);
            deleteLater();
            fn();
        });
    }

    int _fd;
    QSocketNotifier _notifier;
    std::function<void()> _fn;
};

// Runs fn once the delay has passed, on the event loop; never early.
void startTimer(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) {
    const auto us = delay.count();
    if (us > 0 && us % 1000 != 0 && MicroTimer::start(delay, context, fn)) return;
    // Whole milliseconds (or no timerfd): round up so the wait never ends early.
    const int ms = us <= 0 ? 0 : static_cast<int>((us + 999) / 1000);
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
}

struct TimerAwaiter {
    std::chrono::microseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        startTimer(delay, QCoreApplication::instance(), [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}
};
}  // namespace

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> SystemClock::sleepFor(std::chrono::microseconds delay) { co_await TimerAwaiter{delay}; }

TimerHandle SystemClock::after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) {
    auto cancelled = std::make_shared<bool>(false);
    QObject* ctx = context ? context : QCoreApplication::instance();
    startTimer(delay, ctx, [cancelled, fn = std::move(fn)]() {
        if (!*cancelled) fn();
    });
    return TimerHandle(cancelled);
}

}  // namespace orvina::platform
