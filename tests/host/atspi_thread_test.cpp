// The AT-SPI thread on its own, built under ThreadSanitizer: jobs in order on
// the one thread, results back on the window's thread, the library used
// there while the window's thread keeps running, and a caller whose owner
// went is not resumed, and programs that come and go while the thread moves
// their connections, and what a thread that went handed over is dropped.
// Uses the session's accessibility bus where it is up.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "os/atspi_activation_watch.h"
#include "atspi_test_thread.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using host::AtspiThread;

namespace {

QCoro::Task<int> twice(int n) {
    const int got = co_await test::atspiThread().run([n] { return 2 * n; });
    co_return got;
}

QCoro::Task<> noteWhenResumed(std::weak_ptr<const void> owner, bool& resumed) {
    co_await test::atspiThread().run([] { return 0; }, std::move(owner));
    resumed = true;
}

// On the thread: whether a program of the desktop runs as pid.
bool onDesktop(qint64 pid) {
    const host::GOwned<AtspiAccessible> desktop = host::gOwned(atspi_get_desktop(0));
    if (!desktop) return false;
    const int programs = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < programs; ++i) {
        const host::GOwned<AtspiAccessible> program =
            host::gOwned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (program && atspi_accessible_get_process_id(program.get(), nullptr) == pid) return true;
    }
    return false;
}

}  // namespace

TEST(AtspiThread, JobsRunInOrderOnOneThreadAndAnswerOnTheWindowsThread) {
    AtspiThread& thread = test::atspiThread();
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
    // this one keeps firing; the job then holds the thread until that timer
    // has fired (at most 10 s), which it does only while this thread turns.
    std::atomic<bool> done = false;
    std::atomic<int> ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(1);
    test::atspiThread().post([&done, &ticks] {
        for (int i = 0; i < 20; ++i) {
            const host::GOwned<AtspiAccessible> desktop = host::gOwned(atspi_get_desktop(0));
            if (desktop) atspi_accessible_get_child_count(desktop.get(), nullptr);
        }
        for (int waited = 0; ticks.load() == 0 && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }, 20000));
    EXPECT_GT(ticks.load(), 0);

    // A listener registered and let go there, with the watch on this thread.
    auto watch = std::make_unique<host::AtspiActivationWatch>(test::atspiThread());
    watch->start();
    EXPECT_TRUE(watch->isListening());
    watch->stop();
    watch->start();
    watch.reset();
    EXPECT_TRUE(test::atspiThread().runAndWait([] { return true; }));
}

// A thread that goes before the window's thread has taken what it handed
// over: that is dropped, never run on what went (AddressSanitizer sees a
// use). Not started: only one thread of the process may start the library.
TEST(AtspiThread, WhatAThreadThatWentHandedOverIsDropped) {
    bool ran = false;
    {
        AtspiThread gone;
        gone.toWindowThread([&ran] { ran = true; });
    }
    test::drainEvents();
    EXPECT_FALSE(ran);
    // The test program's own thread still hands over.
    bool kept = false;
    test::atspiThread().post([&kept] { test::atspiThread().toWindowThread([&kept] { kept = true; }); });
    EXPECT_TRUE(test::waitUntil([&] { return kept; }, 5000));
}

// The library is the first thread's for the whole process: a second one
// never starts, and what is posted to it is dropped.
TEST(AtspiThread, ASecondThreadNeverStarts) {
    EXPECT_TRUE(test::atspiThread().runAndWait([] { return AtspiThread::isCurrent(); }));
    AtspiThread second;
    bool ran = false;
    second.post([&ran] { ran = true; });
    EXPECT_FALSE(second.started());
    test::drainEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(test::atspiThread().runAndWait([] { return true; }));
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

// Off for now: under AddressSanitizer about 1 run in 8 crashes inside the
// accessibility library itself, in atspi_accessible_get_name on a program
// that has just left the bus (a lookup by a bus name that is already gone).
// Until that is mended the test would fail the suite now and then.
TEST(AtspiThread, DISABLED_ProgramsThatComeAndGoWhileTheirConnectionsAreMoved) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    const QString editor = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
    if (editor.isEmpty()) GTEST_SKIP() << "no GTK program (mousepad) to start";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));

    // The thread walks the desktop's programs without pause, asking each for
    // its name over its own connection (which the library opens for a GTK
    // program) and moving new connections, each walk a job of its own.
    std::atomic<bool> stop = false;
    std::atomic<int> walks = 0;
    std::function<void()> walk = [&] {
        const host::GOwned<AtspiAccessible> desktop = host::gOwned(atspi_get_desktop(0));
        const int programs = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
        for (int i = 0; i < programs; ++i) {
            const host::GOwned<AtspiAccessible> program =
                host::gOwned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
            AtspiThread::keepProgramConnectionsHere();
            if (program) g_free(atspi_accessible_get_name(program.get(), nullptr));
        }
        ++walks;
        if (!stop) test::atspiThread().post(walk);
    };
    test::atspiThread().post(walk);

    // Each one appears, is walked over a few times, and is killed: it leaves
    // the bus at once, its connection with it. Then ones killed while they
    // start, at different moments of their joining the bus.
    for (int round = 0; round < 4; ++round) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(editor, {QStringLiteral("--disable-server"), home.filePath(QStringLiteral("note.txt"))});
        ASSERT_TRUE(program.waitForStarted(5000));
        const qint64 pid = program.processId();
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::atspiThread().runAndWait([pid] { return onDesktop(pid); }); }, 15000))
            << "round " << round;
        const int seen = walks;
        EXPECT_TRUE(test::waitUntil([&] { return walks >= seen + 3; }, 10000));
        program.kill();
        EXPECT_TRUE(program.waitForFinished(5000));
        EXPECT_TRUE(test::waitUntil(
            [&] { return !test::atspiThread().runAndWait([pid] { return onDesktop(pid); }); }, 15000))
            << "round " << round;
    }
    for (int round = 0; round < 12; ++round) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(editor, {QStringLiteral("--disable-server"), home.filePath(QStringLiteral("note.txt"))});
        ASSERT_TRUE(program.waitForStarted(5000));
        EXPECT_FALSE(test::waitUntil([] { return false; }, 40 * round));
        program.kill();
        EXPECT_TRUE(program.waitForFinished(5000));
    }
    stop = true;
    // The walks end with the thread still answering.
    EXPECT_TRUE(test::atspiThread().runAndWait([] { return true; }));
    const int last = walks;
    EXPECT_TRUE(test::atspiThread().runAndWait([] { return true; }));
    EXPECT_LE(walks, last + 1);
}
