#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include <qcoro/qcorotask.h>

#include "tests/support/run_task.h"

namespace orvina::test {

// Runs the event loop until pred holds or timeoutMs of real time pass; false
// when it never held. The time-out only guards against a hung test; it
// asserts nothing about speed. A check that something does not happen
// advances a virtual clock instead, or waits for a later event that follows it.
[[nodiscard]] bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// Runs the event loop for ms of real time. Only for a peer outside the
// program (an X server, another process) that takes real time to act.
void processEventsFor(int ms);

// Runs every event that is ready now, and those they post, a few rounds deep.
void drainEvents(int rounds = 5);

}  // namespace orvina::test
