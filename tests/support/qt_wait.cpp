#include "tests/support/qt_wait.h"

#include <QThread>

#include "vorn/io_worker.h"

namespace orvina::test {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void processEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {
void drainOnce(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
}  // namespace

void drainEvents(int rounds) {
    // The store's file work runs on worker threads: wait until what was asked
    // of them is done and the awaiting coroutines have resumed, so a test
    // sees the effects of every write started before it drained.
    for (int i = 0; i < 200000; ++i) {
        drainOnce(rounds);
        if (vorn::IoWorker::idle()) {
            drainOnce(1);
            if (vorn::IoWorker::idle()) return;
        } else {
            QThread::usleep(20);
        }
    }
}

}  // namespace orvina::test
