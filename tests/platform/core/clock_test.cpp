#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <memory>

#include "platform/core/clock.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

platform::SystemClock systemClock;

QCoro::Task<qint64> timedSleep(std::chrono::microseconds delay) {
    QElapsedTimer timer;
    timer.start();
    auto sleeping = systemClock.sleepFor(delay);
    co_await sleeping;
    co_return timer.nsecsElapsed();
}

}  // namespace

// Waits are minimum delays, also those that are not whole milliseconds.
TEST(SystemClock, WaitsNeverEndEarly) {
    for (const std::chrono::microseconds delay : {1us, 250us, 999us, 1000us, 1500us, 2000us}) {
        const qint64 ns = runTask(timedSleep(delay));
        EXPECT_GE(ns, std::chrono::nanoseconds(delay).count()) << delay.count() << " µs";
    }
}

TEST(SystemClock, TimersRunOnceUnlessCancelledOrTheirContextIsGone) {
    for (const std::chrono::microseconds delay : {300us, 2000us}) {
        int fired = 0, cancelledFired = 0, orphanFired = 0;
        systemClock.after(delay, nullptr, [&] { ++fired; });
        systemClock.after(delay, nullptr, [&] { ++cancelledFired; }).cancel();
        auto context = std::make_unique<QObject>();
        systemClock.after(delay, context.get(), [&] { ++orphanFired; });
        context.reset();
        ASSERT_TRUE(waitUntil([&] { return fired == 1; })) << delay.count() << " µs";
        drainEvents();
        runTask(timedSleep(delay * 2));
        EXPECT_EQ(fired, 1) << delay.count() << " µs";
        EXPECT_EQ(cancelledFired, 0) << delay.count() << " µs";
        EXPECT_EQ(orphanFired, 0) << delay.count() << " µs";
    }
}
