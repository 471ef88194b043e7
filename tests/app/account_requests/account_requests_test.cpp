#include <QTcpServer>

#include <gtest/gtest.h>

#include "platform/env/env_file.h"
#include "platform/http/http_client.h"
#include "src/services/firebase_services/auth/firebase_auth_services.h"
#include "src/services/firebase_services/auth/settings_configuration_requests.h"
#include "src/services/relay/id_token_provider.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/task_outcome.h"
#include "tests/support/user_builders.h"

using namespace orvina;
using namespace orvina::test;
using test::FakeAuthService;
using test::LoopbackServer;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

// Form encoding written out independently of the code under test: UTF-8,
// unreserved bytes kept, a space as '+', every other byte %XX.
std::string formPart(const QString& text) {
    std::string out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += char(c);
        else if (c == ' ')
            out += '+';
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// A reporter that writes into the sign-in service's call log, so the test
// sees the report and the sign-out in the order they happened.
class LoggingCrashReporter final : public platform::CrashReporter {
public:
    explicit LoggingCrashReporter(QStringList& log) : _log(log) { platform::setCrashReporter(this); }
    ~LoggingCrashReporter() override { platform::setCrashReporter(nullptr); }
    void captureException(const QString& message, const QString& stack) override {
        _log << "report";
        messages << message;
        stacks << stack;
    }
    QStringList messages, stacks;

private:
    QStringList& _log;
};

OrviUser fixtureUser() {
    OrviUser u = signedInUser();
    u.userAccountCreatedDate = {1700000000, 5};
    u.userHotkeys = {{HotkeyType::quickChat, HotkeyMacro{"keyQ", {"meta"}, "h1", "system"}.toText()}};
    return u;
}

class AccountRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/signin", "/settings", "/prompts", "/shortcuts", "/feedback"}) {
            server.server().Put(path, [this](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_content(answer, "application/json");
            });
        }
        server.start();
        loadEnv(server.baseUrl());
        setIdTokenProvider(&tokens);
        auth.user = FakeAuthService::verifiedUser("uid+1");
    }
    void TearDown() override {
        setIdTokenProvider(nullptr);
        RestApiConstants::resetCache();
        platform::Env::unload();
    }

    static void loadEnv(const QString& base) {
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", base + "/signin"},
                                    {"OV_AUTH_SETTING_CONFIGURATION_API_URL", base + "/settings"},
                                    {"OV_AUTH_PROMPT_CONFIGURATION_API_URL", base + "/prompts"},
                                    {"OV_AUTH_SHORTCUT_CONFIGURATION_API_URL", base + "/shortcuts"},
                                    {"OV_AUTH_SEND_FEEDBACK_API_URL", base + "/feedback"}});
    }

    // A loopback address nothing listens on.
    static QString closedBase() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QString("http://127.0.0.1:%1").arg(port);
    }

    test::TaskOutcome<OrviUserPtr> signIn() {
        return test::runTaskOutcome(FirebaseAuthServices::signInRequest(wallClock, auth));
    }

    FakeAuthService auth;
    AuthServiceIdTokenProvider tokens{auth};
    LoopbackServer server;
    int status = 200;
    std::string answer = fixtureUser().toJson().dump();
};

}  // namespace

TEST_F(AccountRequestsTest, SignInSendsTheUserIdAndDeviceIdWithTheBearerToken) {
    const auto outcome = signIn();
    ASSERT_FALSE(outcome.threw());
    ASSERT_TRUE(*outcome.value);
    EXPECT_EQ((*outcome.value)->userNo, "A1");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/signin");
    EXPECT_EQ(r.body, "user_no=uid%2B1&device_id=" + formPart(platform::deviceIdentifier()));
    EXPECT_EQ(r.headers.count("authorization"), 1u);
    EXPECT_EQ(r.header("authorization"), "Bearer test-id-token");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_FALSE(auth.calls.contains("signOut"));
}

TEST_F(AccountRequestsTest, SignInOutcomes) {
    Json missingField = fixtureUser().toJson();
    missingField.erase("userNo");
    const struct Case {
        const char* name;
        std::optional<platform::AuthUser> user;
        int status;
        std::string answer;
        bool transportFails;
        bool record;
        bool sent;
        QStringList calls;  // the sign-in service's log, with "report" for a crash report
    } cases[] = {
        {"200 with a record",
         FakeAuthService::verifiedUser(),
         200,
         fixtureUser().toJson().dump(),
         false,
         true,
         true,
         {"getIdToken"}},
        // clang-format off
        {"200 with no JSON", FakeAuthService::verifiedUser(), 200, "<html>busy</html>", false, false, true,
         // clang-format on
         {"getIdToken"}},
        {"200 with an empty body", FakeAuthService::verifiedUser(), 200, "", false, false, true, {"getIdToken"}},
        {"401", FakeAuthService::verifiedUser(), 401, "{}", false, false, true, {"getIdToken", "signOut"}},
        {"503", FakeAuthService::verifiedUser(), 503, "", false, false, true, {"getIdToken", "signOut"}},
        {"transport failure",
         FakeAuthService::verifiedUser(),
         200,
         "",
         true,
         false,
         false,
         {"getIdToken", "report", "signOut"}},
        {"no user", std::nullopt, 200, "", false, false, false, {}},
        {"unverified e-mail",
         platform::AuthUser{"uid-2", "x@example.org", false, {}},
         200,
         "",
         false,
         false,
         false,
         {"signOut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requestCount();
        auth.user = c.user;
        auth.calls.clear();
        status = c.status;
        answer = c.answer;
        if (c.transportFails) loadEnv(closedBase());
        LoggingCrashReporter reporter(auth.calls);

        const auto outcome = signIn();

        ASSERT_FALSE(outcome.threw());
        EXPECT_EQ(bool(*outcome.value), c.record);
        EXPECT_EQ(server.requestCount() - before, c.sent ? 1u : 0u);
        EXPECT_EQ(auth.calls, c.calls);
        // Signed in still, unless the case signs out.
        EXPECT_EQ(auth.user.has_value(), c.user.has_value() && !c.calls.contains("signOut"));
        if (c.transportFails) {
            ASSERT_EQ(reporter.messages.size(), 1);
            EXPECT_FALSE(reporter.stacks[0].isEmpty());
            EXPECT_FALSE(reporter.messages[0].contains("test-id-token"));
            loadEnv(server.baseUrl());
        }
    }
}

TEST_F(AccountRequestsTest, ATokenFailureReachesTheCallerAndSendsNothing) {
    auth.failToken = true;
    const auto outcome = signIn();
    EXPECT_THROW(test::rethrowOutcome(outcome), platform::AuthError);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(auth.calls.contains("signOut"));
}

TEST_F(AccountRequestsTest, SettingsPromptsShortcutsAndFeedbackFormsByteForByte) {
    const QList<UserSetting> settings = {{UserSettingType::string, "tone", Json("a+b & c=d é\n")},
                                         {UserSettingType::aiModel, "aiModel", AIModel::gpt4}};
    // A model name and a hotkey type of a newer version go back as they came.
    const QList<PromptModel> prompts = {{PromptCategory::user, "T+1", "a&b=c\nd é", "", AICreativity::creative,
                                         AIModel::gpt4, "empty", "", "p1", true, {{"promptAiModel", "gpt9"}}}};
    const QList<UserHotkey> hotkeys = {
        {HotkeyType::quickChat, HotkeyMacro{"keyQ", {"meta", "shift"}, "h1", "system"}.toText()}};
    const QList<Json> keptHotkeys = {Json::parse(R"({"hotkeyType":"screenRecording","hotkeyMacro":"{}"})")};
    const QString userNo = "A+1";

    const QString promptsText = promptModelsToBackendJson(prompts);
    const QString hotkeysText = userHotkeysToJson(hotkeys, keptHotkeys);
    EXPECT_TRUE(promptsText.contains(R"("promptAiModel":"gpt9")"));
    EXPECT_TRUE(hotkeysText.endsWith(R"(,{"hotkeyType":"screenRecording","hotkeyMacro":"{}"}])"));
    const std::string promptsPart = formPart(promptsText);
    const std::string hotkeysPart = formPart(hotkeysText);
    const struct Case {
        const char* name;
        std::function<QCoro::Task<bool>()> call;
        std::string path;
        std::string body;
    } cases[] = {
        // The settings body is spelled out in full, so the JSON and its encoding are pinned too.
        {"settings",
         [&] { return SettingsConfigurationRequests::settingConfigurationRequest(wallClock, settings, userNo); },
         "/settings",
         "user_setting=%5B%7B%22settingType%22%3A%22string%22%2C%22settingName%22%3A%22tone%22%2C%22settingValue%22%"
         "3A%22a%2Bb+%26+c%3Dd+%C3%A9%5Cn%22%7D%2C%7B%22settingType%22%3A%22aiModel%22%2C%22settingName%22%3A%"
         "22aiModel%22%2C%22settingValue%22%3A%22gpt4%22%7D%5D&user_no=A%2B1"},
        {"prompts",
         [&] {
             return SettingsConfigurationRequests::promptsConfigurationRequest(wallClock, hotkeys, prompts, userNo,
                                                                               keptHotkeys);
         },
         "/prompts", "user_prompts=" + promptsPart + "&user_no=A%2B1&user_hotkeys=" + hotkeysPart},
        {"shortcuts",
         [&] {
             return SettingsConfigurationRequests::shortcutConfigurationRequest(wallClock, prompts, hotkeys, userNo,
                                                                                keptHotkeys);
         },
         "/shortcuts", "user_hotkeys=" + hotkeysPart + "&user_no=A%2B1&user_prompts=" + promptsPart},
        {"feedback",
         [&] { return SettingsConfigurationRequests::sendFeedbackRequest(wallClock, "Works? Yes & no = ok", userNo); },
         "/feedback", "feedback=Works%3F+Yes+%26+no+%3D+ok&user_no=A%2B1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s : {200, 201, 500}) {
            status = s;
            const std::size_t before = server.requestCount();
            const auto outcome = test::runTaskOutcome(c.call());
            ASSERT_FALSE(outcome.threw());
            EXPECT_EQ(*outcome.value, s == 200);
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), before + 1);
            const auto& r = requests.back();
            EXPECT_EQ(r.method, "PUT");
            EXPECT_EQ(r.path, c.path);
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.headers.count("authorization"), 1u);
            EXPECT_EQ(r.header("authorization"), "Bearer test-id-token");
        }
    }
}

TEST_F(AccountRequestsTest, SettingsRequestsFailWithoutAUserOrABackend) {
    auth.user.reset();
    EXPECT_THROW(test::rethrowOutcome(
                     test::runTaskOutcome(SettingsConfigurationRequests::sendFeedbackRequest(wallClock, "hi", "A1"))),
                 NoSignedInUserError);
    EXPECT_EQ(server.requestCount(), 0u);

    auth.user = FakeAuthService::verifiedUser();
    loadEnv(closedBase());
    EXPECT_THROW(test::rethrowOutcome(test::runTaskOutcome(
                     SettingsConfigurationRequests::settingConfigurationRequest(wallClock, {}, "A1"))),
                 platform::http::HttpError);

    // A key the environment lacks reads as "null", which is no address.
    RestApiConstants::resetCache();
    platform::Env::loadFromMap({});
    EXPECT_THROW(test::rethrowOutcome(test::runTaskOutcome(
                     SettingsConfigurationRequests::shortcutConfigurationRequest(wallClock, {}, {}, "A1"))),
                 platform::http::HttpError);
}
