#pragma once

#include <QString>

namespace orvina::platform {

// Receives the failures that nothing else handled.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void captureException(const QString& message, const QString& stackTrace) = 0;
};

// The reporter in use; until one is installed, failures only reach the console.
CrashReporter& crashReporter();
// Installs a reporter (not owned); nullptr restores the console-only one.
void setCrashReporter(CrashReporter* reporter);

}  // namespace orvina::platform
