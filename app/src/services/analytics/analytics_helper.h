#pragma once

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"
#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

// The name an event is reported under ("Open Orvina Window", ...).
QString eventName(AnalyticsEvent event);

// Reports product events of the signed-in user to both analytics services.
// The services' keys are fetched from the backend for every event; nothing
// is cached, queued or retried, and no failure reaches the user.
class AnalyticsHelper {
public:
    // Fetches the keys and, when they arrive, starts both services' requests
    // without waiting for them.
    static QCoro::Task<> sendEvent(platform::Clock& clock, IdTokenProvider& idTokens, AnalyticsEvent event, OrviUserPtr user);

    // What operations call: starts sendEvent without waiting; a failure goes
    // to the crash reporter. Does nothing without a user.
    static void report(platform::Clock& clock, IdTokenProvider& idTokens, AnalyticsEvent event, const OrviUserPtr& user);

    // Replaces what report does (tests watch the reports through it); an
    // empty function restores sending. Returns the previous one.
    using Reporter = std::function<void(AnalyticsEvent, const OrviUserPtr&)>;
    static Reporter setReporter(Reporter reporter);
};

}  // namespace orvina
