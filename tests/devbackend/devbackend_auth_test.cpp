#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include "platform/auth/rest_auth_service.h"
#include "platform/env/env_file.h"
#include "platform/http/http_client.h"
#include "src/services/firebase_services/auth/firebase_auth_services.h"
#include "src/services/firebase_services/auth/settings_configuration_requests.h"
#include "src/services/relay/id_token_provider.h"
#include "src/services/rest_api_constants.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/support/dev_backend_process.h"
#include "tests/support/fake_token_store.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/task_outcome.h"

using namespace orvina;
using orvina::test::DevBackendProcess;
using orvina::test::runTask;
namespace http = orvina::platform::http;

namespace {

// The wall clock of the requests' time limits.
platform::SystemClock wallClock;

// Hands the account requests the ID token of the test's sign-in service,
// as the program does.
class ServiceTokens final : public IdTokenProvider {
public:
    explicit ServiceTokens(std::unique_ptr<platform::RestAuthService>& service) : _service(service) {
        setIdTokenProvider(this);
    }
    ~ServiceTokens() override { setIdTokenProvider(nullptr); }
    QCoro::Task<QString> getIdToken() override {
        if (!_service || !_service->currentUser()) throw NoSignedInUserError();
        auto getting = _service->getIdToken(false);
        co_return co_await getting;
    }

private:
    std::unique_ptr<platform::RestAuthService>& _service;
};

// The program's sign-in service and account requests against the
// development backend, end to end on loopback.
class DevBackendAuthTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    void TearDown() override {
        service.reset();
        platform::Env::unload();
        RestApiConstants::resetCache();
    }

    void start(QStringList arguments) {
        service.reset();
        backend = std::make_unique<DevBackendProcess>(arguments);
        ASSERT_TRUE(backend->isRunning());
        platform::Env::load(backend->envFile());
        RestApiConstants::resetCache();
        service = std::make_unique<platform::RestAuthService>(clock, platform::AuthOptions::fromEnv(),
                                                              std::make_unique<test::MemoryTokenStore>(kept));
    }

    static http::Headers bearer(const QString& token) {
        return {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}};
    }

    platform::SystemClock clock;
    std::shared_ptr<std::optional<QString>> kept = std::make_shared<std::optional<QString>>();
    std::unique_ptr<DevBackendProcess> backend;
    std::unique_ptr<platform::RestAuthService> service;
    ServiceTokens tokens{service};
};

// The built-in user can reach every action from the start: one hotkey of
// each type, all different, with modifiers, none a default combination the
// recorder would refuse.
void expectOneUsableHotkeyPerAction(const QList<UserHotkey>& hotkeys) {
    std::set<HotkeyType> types;
    QSet<QString> combinations;
    for (const UserHotkey& h : hotkeys) {
        types.insert(h.hotkeyType);
        const std::optional<HotkeyMacro> macro = decodeHotkey(h.hotkeyMacro);
        ASSERT_TRUE(macro) << h.hotkeyMacro.toStdString();
        EXPECT_EQ(macro->modifiers, (QStringList{"meta", "alt", "shift"}));
        combinations << macro->keyCode;
        EXPECT_EQ(HotkeyOperations::defaultHotkeySimilarityCheck({macro->keyCode, macro->modifiers, macro->identifier}),
                  "no-match")
            << h.hotkeyMacro.toStdString();
    }
    EXPECT_EQ(types, (std::set<HotkeyType>{HotkeyType::ovWindowOpen, HotkeyType::quickChat, HotkeyType::quickVoiceChat,
                                           HotkeyType::textAction, HotkeyType::visionHotkey}));
    EXPECT_EQ(combinations.size(), hotkeys.size());
}

TEST_F(DevBackendAuthTest, BothSignInPathsGiveTheDevelopmentUserAndTheAccountRequestsSucceed) {
    const std::vector<std::function<QCoro::Task<platform::AuthUser>()>> signIns{
        [this] { return service->signInWithCustomToken(backend->customToken()); },
        [this] {
            return service->signInWithOAuthAccessToken(QStringLiteral("google.com"), backend->googleAccessToken());
        },
    };
    for (const auto& signIn : signIns) {
        runTask(service->signOut());
        const platform::AuthUser user = runTask(signIn());
        EXPECT_EQ(user.uid, QStringLiteral("dev-user-1"));
        EXPECT_EQ(user.email, QStringLiteral("developer@orvina.invalid"));
        EXPECT_TRUE(user.emailVerified);

        const OrviUserPtr record = runTask(FirebaseAuthServices::signInRequest(wallClock, *service));
        ASSERT_TRUE(record);  // the built-in user is a readable record
        EXPECT_EQ(record->userNo, user.uid);
        expectOneUsableHotkeyPerAction(record->userHotkeys);
        EXPECT_TRUE(service->currentUser().has_value());

        EXPECT_TRUE(runTask(SettingsConfigurationRequests::settingConfigurationRequest(wallClock, record->userSettings,
                                                                                       record->userNo)));
        EXPECT_TRUE(runTask(SettingsConfigurationRequests::promptsConfigurationRequest(
            wallClock, record->userHotkeys, record->userPrompts, record->userNo)));
        EXPECT_TRUE(runTask(SettingsConfigurationRequests::shortcutConfigurationRequest(
            wallClock, record->userPrompts, record->userHotkeys, record->userNo)));
        EXPECT_TRUE(runTask(SettingsConfigurationRequests::sendFeedbackRequest(
            wallClock, QStringLiteral("Works & 100% + more"), record->userNo)));
    }
}

TEST_F(DevBackendAuthTest, StoredSettingsComeBackWithTheNextSignInAndRefreshedTokensAreAccepted) {
    runTask(service->signInWithCustomToken(backend->customToken()));
    OrviUserPtr record = runTask(FirebaseAuthServices::signInRequest(wallClock, *service));
    ASSERT_TRUE(record);
    QList<UserSetting> settings = record->userSettings;
    const int before = settings.size();
    settings.removeLast();
    ASSERT_TRUE(
        runTask(SettingsConfigurationRequests::settingConfigurationRequest(wallClock, settings, record->userNo)));

    // A new ID token (as after expiry) is one the backend issued, so it is accepted.
    const QString old = runTask(service->getIdToken());
    EXPECT_NE(runTask(service->getIdToken(true)), old);
    record = runTask(FirebaseAuthServices::signInRequest(wallClock, *service));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->userSettings.size(), before - 1);

    // A restart restores the session from the kept refresh token.
    platform::RestAuthService restarted(clock, platform::AuthOptions::fromEnv(),
                                        std::make_unique<test::MemoryTokenStore>(kept));
    EXPECT_TRUE(runTask(restarted.restoreSession()));
    EXPECT_EQ(restarted.currentUser()->uid, QStringLiteral("dev-user-1"));
}

TEST_F(DevBackendAuthTest, AccountEndpointsRefuseTokensTheyDidNotIssueOrOfAnotherUser) {
    runTask(service->signInWithCustomToken(backend->customToken()));
    const QString token = runTask(service->getIdToken());
    const std::vector<std::pair<QString, http::FormFields>> endpoints{
        {RestApiConstants::API_LINK_AUTH_SIGNIN(), {{"user_no", "dev-user-1"}, {"device_id", ""}}},
        {RestApiConstants::API_LINK_AUTH_SETTING_CONFIGURATION(), {{"user_setting", "[]"}, {"user_no", "dev-user-1"}}},
        {RestApiConstants::API_LINK_AUTH_PROMPT_CONFIGURATION(),
         {{"user_prompts", "[]"}, {"user_no", "dev-user-1"}, {"user_hotkeys", "[]"}}},
        {RestApiConstants::API_LINK_AUTH_SHORTCUT_CONFIGURATION(),
         {{"user_hotkeys", "[]"}, {"user_no", "dev-user-1"}, {"user_prompts", "[]"}}},
        {RestApiConstants::API_LINK_AUTH_SEND_FEEDBACK(), {{"feedback", "hi"}, {"user_no", "dev-user-1"}}},
    };
    for (const auto& [url, form] : endpoints) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(runTask(http::putForm(wallClock, QUrl(url), form, bearer(token))).status, 200);
        EXPECT_EQ(runTask(http::putForm(wallClock, QUrl(url), form, bearer(QStringLiteral("dev-id.forged")))).status,
                  401);
        EXPECT_EQ(runTask(http::putForm(wallClock, QUrl(url), form)).status, 401);
        http::FormFields other = form;
        for (auto& [k, v] : other)
            if (k == QLatin1String("user_no")) v = QStringLiteral("someone-else");
        EXPECT_EQ(runTask(http::putForm(wallClock, QUrl(url), other, bearer(token))).status, 403);
    }
    // A list that is not JSON is refused, not stored.
    EXPECT_EQ(runTask(http::putForm(wallClock, QUrl(RestApiConstants::API_LINK_AUTH_SETTING_CONFIGURATION()),
                                    {{"user_setting", "not json"}, {"user_no", "dev-user-1"}}, bearer(token)))
                  .status,
              400);
}

TEST_F(DevBackendAuthTest, SignInRefusesWrongTokensAndKeys) {
    // Forged tokens, the fixed ones earlier versions took from anyone, and
    // each option's token given to the other option.
    const QString customs[] = {QStringLiteral("forged"), QStringLiteral("dev-custom-token"),
                               backend->googleAccessToken()};
    const QString googles[] = {QStringLiteral("forged"), QStringLiteral("dev-google-access-token"),
                               backend->customToken()};
    for (const QString& token : customs) {
        const auto wrong = test::runTaskOutcome(service->signInWithCustomToken(token));
        EXPECT_THROW(test::rethrowOutcome(wrong), platform::AuthRefusedError) << token.toStdString();
    }
    for (const QString& token : googles) {
        const auto wrong =
            test::runTaskOutcome(service->signInWithOAuthAccessToken(QStringLiteral("google.com"), token));
        EXPECT_THROW(test::rethrowOutcome(wrong), platform::AuthRefusedError) << token.toStdString();
    }
    platform::AuthOptions badKey = platform::AuthOptions::fromEnv();
    badKey.apiKey = QStringLiteral("other-key");
    platform::RestAuthService other(clock, badKey, std::make_unique<test::MemoryTokenStore>(kept));
    const auto refused = test::runTaskOutcome(other.signInWithCustomToken(backend->customToken()));
    EXPECT_THROW(test::rethrowOutcome(refused), platform::AuthRefusedError);
    EXPECT_FALSE(kept->has_value());
}

TEST_F(DevBackendAuthTest, AScriptedUserAndAnUnverifiedAddress) {
    QTemporaryDir dir;
    nlohmann::ordered_json user = nlohmann::ordered_json::parse(R"({
        "userAccountCreatedDate": {"_seconds": 1600000000, "_nanoseconds": 5},
        "userAccountIsActive": true, "userEmail": "grace@example.com", "userName": "Grace", "userNo": "u-42",
        "userNotificationToken": "", "userActionStats": null, "userHotkeys": [],
        "userSettings": [{"settingType": "bool", "settingName": "menuBarIcon", "settingValue": false}],
        "userPhoto": "https://example.com/grace.png", "userPrompts": []})");
    const QString file = dir.filePath(QStringLiteral("user.json"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(user.dump()));
    }
    start({"--user", file});
    const platform::AuthUser account = runTask(service->signInWithCustomToken(backend->customToken()));
    EXPECT_EQ(account.uid, QStringLiteral("u-42"));
    EXPECT_EQ(account.photoUrl, QStringLiteral("https://example.com/grace.png"));
    const OrviUserPtr record = runTask(FirebaseAuthServices::signInRequest(wallClock, *service));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->userName, QStringLiteral("Grace"));

    // With the address unverified the sign-in request signs out and sends nothing.
    start({"--user", file, "--email-unverified"});
    runTask(service->signInWithCustomToken(backend->customToken()));
    EXPECT_FALSE(service->currentUser()->emailVerified);
    EXPECT_FALSE(runTask(FirebaseAuthServices::signInRequest(wallClock, *service)));
    EXPECT_FALSE(service->currentUser().has_value());

    // A file that is no user record stops the backend at start.
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("[1]");
    }
    DevBackendProcess broken({"--user", file});
    EXPECT_FALSE(broken.isRunning());
}

}  // namespace
