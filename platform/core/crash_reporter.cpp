#include "platform/core/crash_reporter.h"

#include "platform/core/console.h"

namespace orvina::platform {

namespace {
class ConsoleCrashReporter final : public CrashReporter {
public:
    void captureException(const QString& message, const QString& stackTrace) override {
        Console::print(QStringLiteral("unhandled error: %1").arg(message));
        if (!stackTrace.isEmpty()) Console::print(stackTrace);
    }
};
CrashReporter* gReporter = nullptr;
}  // namespace

CrashReporter& crashReporter() {
    static ConsoleCrashReporter fallback;
    return gReporter ? *gReporter : fallback;
}

void setCrashReporter(CrashReporter* reporter) { gReporter = reporter; }

}  // namespace orvina::platform
