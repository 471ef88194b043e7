#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "platform/analytics/analytics_clients.h"
#include "platform/env/env_file.h"
#include "src/services/analytics/analytics_api.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/services/relay/id_token_provider.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"

using namespace orvina;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

const QString kToken = "id-token-7f3a";
const std::string kPosthogKey = "phc-secret-key";
const std::string kSegmentKey = "seg-secret-key";

class FakeTokens final : public IdTokenProvider {
public:
    bool signedIn = true;
    QCoro::Task<QString> getIdToken() override {
        if (!signedIn) throw NoSignedInUserError();
        co_return kToken;
    }
};

class AnalyticsTest : public ::testing::Test {
protected:
    AnalyticsTest() {
        server.server().Get("/keys", [this](const httplib::Request&, httplib::Response& res) {
            res.status = keysStatus;
            res.set_content(keysBody, "application/json");
        });
        // The server's request log is taken before bodies are read; keep them here.
        server.server().Post("/capture", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            captureBodies.push_back(req.body);
            res.status = 200;
        });
        server.server().Post("/v1/track", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            trackBodies.push_back(req.body);
            res.status = 200;
        });
        server.start();
        keysBody = nlohmann::ordered_json{{"posthogEndpoint", (server.baseUrl() + "/capture").toStdString()},
                                          {"posthogApiKey", kPosthogKey},
                                          {"segmentWriteKey", kSegmentKey}}
                       .dump();
        platform::Env::loadFromMap({{"OV_SYSTEM_ANALYTICS_GET_API_URL", server.baseUrl() + "/keys"}});
        RestApiConstants::resetCache();
        platform::analytics::SegmentClient::setDefaultApiHost(QUrl(server.baseUrl() + "/v1"));
        user = std::make_shared<OrviUser>();
        user->userNo = "42";
        user->userEmail = "ada@example.com";
        user->userName = "Ada \"L\"";
    }
    ~AnalyticsTest() override {
        platform::analytics::SegmentClient::setDefaultApiHost({});
        platform::Env::unload();
        RestApiConstants::resetCache();
    }
    std::vector<test::LoopbackServer::Request> requestsTo(const std::string& path) const {
        std::vector<test::LoopbackServer::Request> out;
        for (const auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    std::vector<std::string> bodies(const std::vector<std::string>& of) {
        std::lock_guard lock(_mutex);
        return of;
    }

    std::mutex _mutex;
    std::vector<std::string> captureBodies;
    std::vector<std::string> trackBodies;
    test::LoopbackServer server;
    FakeTokens tokens;
    OrviUserPtr user;
    int keysStatus = 200;
    std::string keysBody;
};

const char* const kProperties =
    R"({"distinct_id":"42","userEmail":"ada@example.com","userName":"Ada \"L\"","appVersion":"2.5.2","platform":"macos"})";

}  // namespace

TEST(AnalyticsEvents, Names) {
    const std::vector<std::pair<AnalyticsEvent, QString>> cases = {
        {AnalyticsEvent::openOrvinaWindow, "Open Orvina Window"},
        {AnalyticsEvent::openQuickChat, "Open Quick Chat"},
        {AnalyticsEvent::openVoiceChat, "Open Voice Chat"},
        {AnalyticsEvent::openTextActions, "Open Text Actions"},
        {AnalyticsEvent::openInlineWriter, "Open Inline Writer"},
        {AnalyticsEvent::openScreenCapture, "Open Screen Capture"},
        {AnalyticsEvent::createPrompt, "Create Prompt"},
        {AnalyticsEvent::enableStartup, "Enable Startup"},
        {AnalyticsEvent::enableDockIcon, "Enable Dock Icon"},
    };
    for (const auto& [event, name] : cases) EXPECT_EQ(eventName(event), name);
}

TEST_F(AnalyticsTest, AnEventReachesBothServicesAfterTheKeyRequest) {
    test::ConsoleCapture console;
    test::runTask(AnalyticsHelper::sendEvent(wallClock, tokens, AnalyticsEvent::openOrvinaWindow, user));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 3; }));

    const auto keys = requestsTo("/keys");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].method, "GET");
    EXPECT_EQ(keys[0].header("authorization"), "Bearer " + kToken.toStdString());

    const auto capture = requestsTo("/capture");
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture[0].header("content-type"), "application/json");
    EXPECT_EQ(
        bodies(captureBodies).at(0),
        std::string(R"({"api_key":"phc-secret-key","event":"Open Orvina Window","properties":)") + kProperties + "}");

    const auto track = requestsTo("/v1/track");
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0].header("authorization"), "Basic " + QByteArray("seg-secret-key:").toBase64().toStdString());
    const auto body = nlohmann::ordered_json::parse(bodies(trackBodies).at(0));
    EXPECT_EQ(body["event"], "Open Orvina Window");
    EXPECT_EQ(body["properties"].dump(), std::string(kProperties)
                                             .insert(std::string(kProperties).size() - 1,
                                                     R"(,"usage":{"basicUsage":0,"proUsage":0,"visionUsage":0})"));
    EXPECT_TRUE(body["anonymousId"].is_string());

    for (const auto& secret : {kToken.toStdString(), kPosthogKey, kSegmentKey})
        EXPECT_FALSE(console.contains(QString::fromStdString(secret))) << secret;
}

TEST_F(AnalyticsTest, NoKeysNoServices) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool signedIn;
        std::size_t keyRequests;
    };
    const std::vector<Case> cases = {
        {"server error", 500, keysBody, true, 1},
        {"missing key", 200, R"({"posthogEndpoint":"x","posthogApiKey":"y"})", true, 1},
        {"key not a text", 200, R"({"posthogEndpoint":"x","posthogApiKey":"y","segmentWriteKey":3})", true, 1},
        {"not an object", 200, R"(["x"])", true, 1},
        {"nobody signed in", 200, keysBody, false, 0},
    };
    std::size_t before = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        keysStatus = k.status;
        keysBody = k.body;
        tokens.signedIn = k.signedIn;
        test::runTask(AnalyticsHelper::sendEvent(wallClock, tokens, AnalyticsEvent::createPrompt, user));
        test::drainEvents();
        EXPECT_EQ(server.requestCount() - before, k.keyRequests);
        before = server.requestCount();
    }
    EXPECT_TRUE(requestsTo("/capture").empty());
    EXPECT_TRUE(requestsTo("/v1/track").empty());
}

TEST_F(AnalyticsTest, APosthogFailureGoesToTheCrashReporterAndSegmentStillTracks) {
    test::FakeCrashReporter reporter;
    // Not an address; plain http to another machine (the body holds the
    // user's e-mail address and the key); a refused connection.
    const std::vector<std::string> endpoints = {"not an address", "http://analytics.example.com/capture",
                                                "http://127.0.0.1:1/capture"};
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        SCOPED_TRACE(endpoints[i]);
        keysBody =
            nlohmann::ordered_json{
                {"posthogEndpoint", endpoints[i]}, {"posthogApiKey", kPosthogKey}, {"segmentWriteKey", kSegmentKey}}
                .dump();
        test::runTask(AnalyticsHelper::sendEvent(wallClock, tokens, AnalyticsEvent::enableDockIcon, user));
        ASSERT_TRUE(test::waitUntil(
            [&] { return reporter.messages.size() == i + 1 && requestsTo("/v1/track").size() == i + 1; }));
        EXPECT_FALSE(reporter.messages[i].contains(QString::fromStdString(kPosthogKey)));
    }
    EXPECT_TRUE(requestsTo("/capture").empty());
}

TEST_F(AnalyticsTest, EachReportFetchesTheKeysAfresh) {
    AnalyticsHelper::report(wallClock, tokens, AnalyticsEvent::openOrvinaWindow, user);
    AnalyticsHelper::report(wallClock, tokens, AnalyticsEvent::openOrvinaWindow, user);
    AnalyticsHelper::report(wallClock, tokens, AnalyticsEvent::openOrvinaWindow, nullptr);  // no user: nothing to send
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 6; }));
    test::drainEvents();
    EXPECT_EQ(requestsTo("/keys").size(), 2u);
    EXPECT_EQ(requestsTo("/capture").size(), 2u);
    const auto track = requestsTo("/v1/track");
    ASSERT_EQ(track.size(), 2u);
    // A new client per event.
    const auto tracked = bodies(trackBodies);
    EXPECT_NE(nlohmann::json::parse(tracked.at(0))["anonymousId"], nlohmann::json::parse(tracked.at(1))["anonymousId"]);
}
