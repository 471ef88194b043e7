#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

#include "src/model/json_text.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

// The analytics services' keys as the backend hands them out. Secrets: never print them.
struct AnalyticsApiModel {
    QString posthogEndpoint;
    QString posthogApiKey;
    QString segmentWriteKey;

    // A JSON object holding the three keys as texts, else nothing.
    static std::optional<AnalyticsApiModel> fromJson(const QByteArray& body);
};

namespace AnalyticsKeyRequests {
// GETs the keys from the backend's analytics-keys address with the signed-in
// user's bearer token. Nothing when nobody is signed in, on any failure, and
// on any answer but a 200 with a readable body.
QCoro::Task<std::optional<AnalyticsApiModel>> getAnalyticsApi(platform::Clock& clock, IdTokenProvider& idTokens);
}  // namespace AnalyticsKeyRequests

// The properties both services get for a user, in this order: "distinct_id",
// "userEmail", "userName", "appVersion", "platform".
Json analyticsEventProperties(const OrviUser& user);

namespace PostHogHelper {
// POSTs {"api_key", "event", "properties"} to the capture address. A failure
// is not caught here: it ends the capture and reaches the caller.
QCoro::Task<> sendPosthogEvent(platform::Clock& clock, QString eventName, OrviUserPtr user, AnalyticsApiModel api);
}  // namespace PostHogHelper

namespace SegmentHelper {
// Tracks the event with the properties and the user's "usage" sums through a
// new client made with the write key. Every failure is dropped.
QCoro::Task<> sendSegmentEvent(platform::Clock& clock, QString eventName, OrviUserPtr user, AnalyticsApiModel api);
}  // namespace SegmentHelper

}  // namespace orvina
