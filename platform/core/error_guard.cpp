#include "platform/core/error_guard.h"

#include <execinfo.h>

#include <QStringList>

#include "platform/core/console.h"
#include "platform/core/crash_reporter.h"

namespace orvina::platform {

namespace {

QString currentStack() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    QStringList lines;
    for (int i = 0; symbols && i < n; ++i) lines << QString::fromLocal8Bit(symbols[i]);
    free(symbols);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandled(std::current_exception());
    }
}

}  // namespace

void reportUnhandled(const QString& message) { crashReporter().captureException(message, currentStack()); }

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportUnhandled(const std::exception_ptr& error) { reportUnhandled(errorText(error)); }

void logFailure(const QString& what, const std::exception_ptr& error) {
    Console::print(QStringLiteral("%1 failed: %2").arg(what, errorText(error)));
}

void runDetached(QCoro::Task<> task) {
    // Dropping the returned task detaches it; it finishes on the event loop.
    guarded(std::move(task));
}

void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        reportUnhandled(std::current_exception());
    }
}

}  // namespace orvina::platform
