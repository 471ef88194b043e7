#pragma once

#include <functional>

class QObject;

namespace orvina::host {

// How long work waits for a first window before it runs anyway (a signed-in
// start puts none on screen).
constexpr int kAfterFirstWindowAtTheLatestMs = 1000;

// Runs work once, in the turn of the event loop after the first exposure of
// any window of the program, or atTheLatestMs from now when none comes;
// nothing runs once context is gone. For what a start does not need before
// its first window.
void runAfterFirstWindow(QObject* context, std::function<void()> work,
                         int atTheLatestMs = kAfterFirstWindowAtTheLatestMs);

}  // namespace orvina::host
