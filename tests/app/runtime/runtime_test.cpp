#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "src/base/error_guard.h"
#include "src/base/off_thread.h"
#include "src/base/notifier.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace std::chrono_literals;

TEST(Notifier, AnnouncesToAllOrOnlyToAnId) {
    Notifier n;
    QObject ctx;
    int all = 0, last = 0;
    n.listen(&ctx, [&] { ++all; });
    n.listen(
        &ctx, [&] { ++last; }, "lastMessage");
    n.notify();
    EXPECT_EQ(all, 1);
    EXPECT_EQ(last, 1);
    n.notify({"lastMessage"});
    EXPECT_EQ(all, 1);
    EXPECT_EQ(last, 2);
    n.notify({"other"});
    EXPECT_EQ(last, 2);
    {
        QObject gone;
        n.listen(&gone, [&] { ++all; });
    }
    n.notify();
    EXPECT_EQ(all, 2);
}

namespace {
QCoro::Task<> failAfter(platform::Clock& clock, std::chrono::microseconds d) {
    co_await clock.sleepFor(d);
    throw std::runtime_error("relay went away");
}
QCoro::Task<> fine() { co_return; }
}  // namespace

TEST(ErrorGuard, DetachedTaskFailureReachesTheCrashReporter) {
    test::VirtualClock clock;
    test::FakeCrashReporter reporter;
    runDetached(failAfter(clock, 1s));
    runDetached(fine());
    EXPECT_TRUE(reporter.messages.empty());
    clock.advance(1s);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0], "relay went away");
    EXPECT_FALSE(reporter.stacks[0].isEmpty());

    runGuarded([] { throw std::logic_error("sync failure"); });
    ASSERT_EQ(reporter.messages.size(), 2u);
    EXPECT_EQ(reporter.messages[1], "sync failure");
}

namespace {
QCoro::Task<> ladder(platform::Clock& c, std::vector<std::pair<int, qint64>>& log) {
    co_await c.sleepFor(5s);
    log.push_back({1, c.nowMs()});
    co_await c.sleepFor(60s);
    log.push_back({2, c.nowMs()});
    co_await c.sleepFor(15s);
    log.push_back({3, c.nowMs()});
}
}  // namespace

TEST(VirtualTime, ChainOfTimedWaitsCompletesInOrder) {
    test::VirtualClock clock;
    const qint64 start = clock.nowMs();
    std::vector<std::pair<int, qint64>> log;
    std::vector<int> timers;
    clock.after(70s, nullptr, [&] { timers.push_back(70); });
    auto cancelled = clock.after(1s, nullptr, [&] { timers.push_back(1); });
    cancelled.cancel();
    runDetached(ladder(clock, log));

    clock.advance(4s);
    EXPECT_TRUE(log.empty());
    clock.advance(1s);
    ASSERT_EQ(log.size(), 1u);
    clock.advance(100s);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], std::make_pair(1, start + 5000));
    EXPECT_EQ(log[1], std::make_pair(2, start + 65000));
    EXPECT_EQ(log[2], std::make_pair(3, start + 80000));
    EXPECT_EQ(timers, std::vector<int>{70});
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualTime, TimerWithAGoneContextDoesNotFire) {
    test::VirtualClock clock;
    bool fired = false;
    {
        QObject ctx;
        clock.after(1ms, &ctx, [&] { fired = true; });
    }
    clock.runAll();
    EXPECT_FALSE(fired);
}

namespace {
QCoro::Task<int> throwsLater(platform::Clock& clock) {
    co_await clock.sleepFor(1ms);
    throw std::runtime_error("late failure");
}
}  // namespace

TEST(TestSupport, RunTaskRethrowsWhatTheTaskThrew) {
    platform::SystemClock clock;
    EXPECT_THROW(test::runTask(throwsLater(clock)), std::runtime_error);
    EXPECT_THROW(test::runTask(failAfter(clock, 1ms)), std::runtime_error);
}

// Work off the window's thread: its result comes back on the event loop;
// past its time limit the wait ends with nothing while the event loop goes
// on, the work is told to stop, and its late end changes nothing.
TEST(OffThread, GivesTheResultOrNothingPastItsLimitAndTellsTheWorkToStop) {
    test::VirtualClock clock;
    std::optional<std::optional<int>> quick;
    runDetached([](platform::Clock& clock, std::optional<std::optional<int>>& out) -> QCoro::Task<> {
        out = co_await runOffThread(
            clock, [](const std::atomic<bool>&) { return 42; }, 10s);
    }(clock, quick));
    ASSERT_TRUE(test::waitUntil([&] { return quick.has_value(); }));
    EXPECT_EQ(*quick, std::optional<int>(42));

    // Work that waits until it is told to stop, like a read held by a file
    // system that does not answer.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::optional<std::optional<int>> held;
    runDetached([](platform::Clock& clock, std::optional<std::optional<int>>& out, std::atomic<bool>& started,
                   std::atomic<bool>& ended) -> QCoro::Task<> {
        out = co_await runOffThread(
            clock,
            [&started, &ended](const std::atomic<bool>& cancelled) {
                started = true;
                while (!cancelled) std::this_thread::sleep_for(1ms);
                ended = true;
                return 7;
            },
            10s);
    }(clock, held, started, ended));
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    clock.advance(9999ms);
    test::drainEvents();
    EXPECT_FALSE(held.has_value());  // both sides of the limit
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return held.has_value(); }));
    EXPECT_EQ(*held, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return ended.load(); }));  // told to stop
    test::drainEvents();
    EXPECT_EQ(*held, std::nullopt);
}
