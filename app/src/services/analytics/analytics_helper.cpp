#include "src/services/analytics/analytics_helper.h"

#include "src/base/error_guard.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/analytics/analytics_api.h"

namespace orvina {

namespace {
AnalyticsHelper::Reporter& reporterOverride() {
    static AnalyticsHelper::Reporter reporter;
    return reporter;
}

// The window-features controller reports the windows it shows through
// here; it lies below the services, so the report is handed to it as the
// library loads.
[[maybe_unused]] const bool kReportsShownWindows =
    (WindowFeaturesController::setEventReport(&AnalyticsHelper::report), true);
}  // namespace

QString eventName(AnalyticsEvent event) {
    switch (event) {
    case AnalyticsEvent::openOrvinaWindow: return QStringLiteral("Open Orvina Window");
    case AnalyticsEvent::openQuickChat: return QStringLiteral("Open Quick Chat");
    case AnalyticsEvent::openVoiceChat: return QStringLiteral("Open Voice Chat");
    case AnalyticsEvent::openTextActions: return QStringLiteral("Open Text Actions");
    case AnalyticsEvent::openInlineWriter: return QStringLiteral("Open Inline Writer");
    case AnalyticsEvent::openScreenCapture: return QStringLiteral("Open Screen Capture");
    case AnalyticsEvent::createPrompt: return QStringLiteral("Create Prompt");
    case AnalyticsEvent::enableStartup: return QStringLiteral("Enable Startup");
    case AnalyticsEvent::enableDockIcon: return QStringLiteral("Enable Dock Icon");
    }
    return {};
}

QCoro::Task<> AnalyticsHelper::sendEvent(platform::Clock& clock, IdTokenProvider& idTokens, AnalyticsEvent event, OrviUserPtr user) {
    if (!user) co_return;
    auto keysRequest = AnalyticsKeyRequests::getAnalyticsApi(clock, idTokens);
    const std::optional<AnalyticsApiModel> keys = co_await keysRequest;
    if (!keys) co_return;
    const QString name = eventName(event);
    runDetached(PostHogHelper::sendPosthogEvent(clock, name, user, *keys));
    runDetached(SegmentHelper::sendSegmentEvent(clock, name, user, *keys));
}

void AnalyticsHelper::report(platform::Clock& clock, IdTokenProvider& idTokens, AnalyticsEvent event, const OrviUserPtr& user) {
    if (!user) return;
    if (const auto& reporter = reporterOverride()) {
        reporter(event, user);
        return;
    }
    runDetached(sendEvent(clock, idTokens, event, user));
}

AnalyticsHelper::Reporter AnalyticsHelper::setReporter(Reporter reporter) {
    return std::exchange(reporterOverride(), std::move(reporter));
}

}  // namespace orvina
