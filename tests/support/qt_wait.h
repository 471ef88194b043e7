#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include <qcoro/qcorotask.h>

#include "tests/support/run_task.h"

namespace orvina::test {

// Runs the event loop until pred holds or timeoutMs of real time pass.
// The time-out only guards against a hung test; it asserts nothing about speed.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// Runs every event that is ready now, and those they post, a few rounds deep.
void drainEvents(int rounds = 5);

}  // namespace orvina::test
