// The AT-SPI thread on its own, built under ThreadSanitizer: jobs in order on
// the one thread, results back on the window's thread, the library used
// there while the window's thread keeps running, and a caller whose owner
// went is not resumed. Uses the session's accessibility bus where it is up.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/atspi_activation_watch.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using host::AtspiThread;

namespace {

QCoro::Task<int> twice(int n) {
    const int got = co_await AtspiThread::shared().run([n] { return 2 * n; });
    co_return got;
}

QCoro::Task<> noteWhenResumed(std::weak_ptr<const void> owner, bool& resumed) {
    co_await AtspiThread::shared().run([] { return 0; }, std::move(owner));
    resumed = true;
}

}  // namespace

TEST(AtspiThread, JobsRunInOrderOnOneThreadAndAnswerOnTheWindowsThread) {
    AtspiThread& thread = AtspiThread::shared();
    std::vector<int> order;
    std::vector<std::thread::id> ran;
    for (int i = 0; i < 50; ++i)
        thread.post([&order, &ran, i] {
            order.push_back(i);
            ran.push_back(std::this_thread::get_id());
        });
    // Waiting on a last job orders what the jobs before it wrote.
    EXPECT_TRUE(thread.runAndWait([] { return AtspiThread::isCurrent(); }));
    std::vector<int> wanted(50);
    for (int i = 0; i < 50; ++i) wanted[i] = i;
    EXPECT_EQ(order, wanted);
    for (const std::thread::id id : ran) EXPECT_EQ(id, ran.front());
    EXPECT_NE(ran.front(), std::this_thread::get_id());
    EXPECT_FALSE(AtspiThread::isCurrent());

    // Awaited from the window's thread: each result in its own order.
    std::vector<int> results;
    for (int n = 1; n <= 3; ++n) results.push_back(test::runTask(twice(n)));
    EXPECT_EQ(results, (std::vector<int>{2, 4, 6}));
}

TEST(AtspiThread, TheLibraryRunsThereWhileTheWindowsThreadTurns) {
    // The library ends the process where it finds no accessibility bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    // The desktop's programs, asked 20 times on the thread while a timer on
    // this one keeps firing.
    std::atomic<bool> done = false;
    AtspiThread::shared().post([&done] {
        for (int i = 0; i < 20; ++i) {
            const host::GOwned<AtspiAccessible> desktop = host::gOwned(atspi_get_desktop(0));
            if (desktop) atspi_accessible_get_child_count(desktop.get(), nullptr);
        }
        done = true;
    });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(1);
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }, 20000));
    EXPECT_GT(ticks, 0);

    // A listener registered and let go there, with the watch on this thread.
    auto watch = std::make_unique<host::AtspiActivationWatch>();
    watch->start();
    EXPECT_TRUE(watch->isListening());
    watch->stop();
    watch->start();
    watch.reset();
    EXPECT_TRUE(AtspiThread::shared().runAndWait([] { return true; }));
}

TEST(AtspiThread, ACallerWhoseOwnerWentIsNotResumed) {
    bool kept = false;
    bool gone = false;
    auto owner = std::make_shared<int>(0);
    auto goneOwner = std::make_shared<int>(0);
    [[maybe_unused]] QCoro::Task<> a = noteWhenResumed(owner, kept);
    [[maybe_unused]] QCoro::Task<> b = noteWhenResumed(goneOwner, gone);
    goneOwner.reset();
    EXPECT_TRUE(test::waitUntil([&] { return kept; }, 5000));
    test::drainEvents();
    EXPECT_FALSE(gone);
}
