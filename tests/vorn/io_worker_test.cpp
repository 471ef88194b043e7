#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/run_task.h"
#include "vorn/io_worker.h"

using namespace vorn;
using orvina::test::runTask;

namespace {

// A job that takes `ms` on the worker, then reports where the caller went on.
QCoro::Task<> timedJob(IoWorker& worker, int ms, int id, std::vector<int>* ran, std::vector<int>* resumedOnLoop) {
    auto io = worker.run([ms, id, ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ran->push_back(id);
        return id * 10;
    });
    const int result = co_await io;
    EXPECT_EQ(result, id * 10);
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) resumedOnLoop->push_back(id);
}

}  // namespace

// Jobs run one at a time in the order given, quick ones and slow ones alike;
// every caller goes on on the event loop's thread with its own result, and
// a job's error reaches its caller only.
TEST(IoWorker, OrderResultsAndErrors) {
    IoWorker worker;
    std::vector<int> ran, resumed;
    std::vector<QCoro::Task<>> tasks;
    const int durations[] = {20, 0, 5, 0, 0};
    for (int i = 0; i < 5; ++i) tasks.push_back(timedJob(worker, durations[i], i, &ran, &resumed));
    auto failing = [](IoWorker& w) -> QCoro::Task<int> {
        auto io = w.run([]() -> int { throw std::runtime_error("disk on fire"); });
        co_return co_await io;
    };
    QCoro::Task<int> bad = failing(worker);
    for (auto& t : tasks) runTask(std::move(t));
    EXPECT_THROW(runTask(std::move(bad)), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    std::sort(resumed.begin(), resumed.end());
    EXPECT_EQ(resumed, (std::vector<int>{0, 1, 2, 3, 4}));

    // The event loop keeps running while a slow job works.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);
    std::vector<int> more;
    runTask(timedJob(worker, 50, 9, &more, &resumed));
    EXPECT_GT(turns, 0);
}
