#pragma once

#include <QString>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace orvina::platform {

// Reports a failure that nothing handled to the crash reporter, with the
// stack where it was caught.
void reportUnhandled(const QString& message);
void reportUnhandled(const std::exception_ptr& error);

// The text of a caught failure: what() of a std::exception, else "unknown error".
QString errorText(const std::exception_ptr& error);

// Prints "<what> failed: <the failure's text>" on the console: for a failure
// that is handled where it happens but must not pass unseen.
void logFailure(const QString& what, const std::exception_ptr& error);

// Runs a task without waiting for it; if it ends with an exception, the
// exception goes to the crash reporter instead of being lost. The library and
// the host program start their detached work through it.
void runDetached(QCoro::Task<> task);

// Runs fn; an exception it throws goes to the crash reporter.
void runGuarded(const std::function<void()>& fn);

}  // namespace orvina::platform
