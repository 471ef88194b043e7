#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "platform/core/console.h"
#include "platform/core/crash_reporter.h"

namespace orvina::test {

// Records what reaches the crash reporter while installed.
class FakeCrashReporter final : public platform::CrashReporter {
public:
    FakeCrashReporter() { platform::setCrashReporter(this); }
    ~FakeCrashReporter() override { platform::setCrashReporter(nullptr); }
    void captureException(const QString& message, const QString& stackTrace) override {
        messages.push_back(message);
        stacks.push_back(stackTrace);
    }
    std::vector<QString> messages;
    std::vector<QString> stacks;
};

// Collects console lines while installed.
class ConsoleCapture {
public:
    ConsoleCapture() {
        _old = platform::Console::setSink([this](const QString& line) { lines << line; });
    }
    ~ConsoleCapture() { platform::Console::setSink(std::move(_old)); }
    bool contains(const QString& needle) const {
        for (const auto& l : lines)
            if (l.contains(needle)) return true;
        return false;
    }
    QStringList lines;

private:
    platform::Console::Sink _old;
};

}  // namespace orvina::test
