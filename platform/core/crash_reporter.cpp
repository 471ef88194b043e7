#include "platform/core/crash_reporter.h"

#include "platform/core/console.h"

namespace orvina::platform {

namespace {
class ConsoleCrashReporter final : public CrashReporter {
public:
    void captureException(const QString& message, const QString&) override {
        // One line naming the failure; the trace of addresses helps only a
        // crash report, which this reporter does not send.
        Console::print(QStringLiteral("Orvina: unexpected error: %1").arg(message));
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
