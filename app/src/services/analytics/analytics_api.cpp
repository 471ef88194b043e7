#include "src/services/analytics/analytics_api.h"

#include "platform/analytics/analytics_clients.h"
#include "platform/http/http_client.h"
#include "src/services/relay/id_token_provider.h"
#include "src/services/rest_api_constants.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {
const char* const kAppVersion = "2.5.2";
const char* const kPlatform = "macos";
}  // namespace

std::optional<AnalyticsApiModel> AnalyticsApiModel::fromJson(const QByteArray& body) {
    const std::optional<Json> read = readOutsideJson(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())), "the analytics answer");
    if (!read || !read->is_object()) return std::nullopt;
    const Json& json = *read;
    try {
        return AnalyticsApiModel{requiredString(json, "posthogEndpoint"), requiredString(json, "posthogApiKey"),
                                 requiredString(json, "segmentWriteKey")};
    } catch (const JsonRecordError&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<AnalyticsApiModel>> AnalyticsKeyRequests::getAnalyticsApi(platform::Clock& clock, IdTokenProvider& idTokens) {
    try {
        auto tokenRequest = idTokens.getIdToken();
        const QString token = co_await tokenRequest;
        auto getting = platform::http::get(clock, QUrl(RestApiConstants::API_LINK_SYSTEM_ANALYTICS_GET()),
                                           {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}});
        const platform::http::Response response = co_await getting;
        if (response.status != 200) co_return std::nullopt;
        co_return AnalyticsApiModel::fromJson(response.body);
    } catch (...) {
        co_return std::nullopt;
    }
}

Json analyticsEventProperties(const OrviUser& user) {
    Json properties = Json::object();
    properties["distinct_id"] = jsonString(user.userNo);
    properties["userEmail"] = jsonString(user.userEmail);
    properties["userName"] = jsonString(user.userName);
    properties["appVersion"] = kAppVersion;
    properties["platform"] = kPlatform;
    return properties;
}

QCoro::Task<> PostHogHelper::sendPosthogEvent(platform::Clock& clock, QString eventName, OrviUserPtr user,
                                              AnalyticsApiModel api) {
    Json body = Json::object();
    body["api_key"] = jsonString(api.posthogApiKey);
    body["event"] = jsonString(eventName);
    body["properties"] = analyticsEventProperties(*user);
    auto capture =
        platform::analytics::posthogCapture(clock, api.posthogEndpoint, QByteArray::fromStdString(body.dump()));
    co_await capture;
}

QCoro::Task<> SegmentHelper::sendSegmentEvent(platform::Clock& clock, QString eventName, OrviUserPtr user,
                                              AnalyticsApiModel api) {
    try {
        const UserActionStat& stats = user->userActionStats;
        Json usage = Json::object();
        usage["basicUsage"] = stats.basicUsage();
        usage["proUsage"] = stats.proUsage();
        usage["visionUsage"] = stats.visionUsage();
        Json properties = analyticsEventProperties(*user);
        properties["usage"] = std::move(usage);
        platform::analytics::SegmentClient client(clock, api.segmentWriteKey);
        auto tracking = client.track(eventName, std::move(properties));
        co_await tracking;
    } catch (...) {
        // Usage figures are ours, not the user's: a lost event only reaches the console.
        logFailure(QStringLiteral("sending the usage event"), std::current_exception());
    }
}

}  // namespace orvina
