#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <sys/prctl.h>

#include "platform/auth/rest_auth_service.h"
#include "platform/env/env_file.h"
#include "tests/support/fake_token_store.h"
#include "tests/platform/auth/identity_server.h"
#include "tests/support/fakes.h"
#include "tests/support/hostile_json.h"
#include "tests/support/qt_wait.h"
#include "tests/support/task_outcome.h"
#include "tests/support/virtual_clock.h"

using namespace std::chrono_literals;
using namespace orvina;
using platform::AuthError;
using platform::AuthRefusedError;
using platform::AuthUser;
using platform::RestAuthService;
using test::IdentityServer;
using test::runTask;
using test::runTaskOutcome;

namespace {

class AuthServiceTest : public ::testing::Test {
protected:
    // A start, as a task with a value (what runTaskOutcome takes).
    static QCoro::Task<bool> started(RestAuthService& service, platform::AuthOptions options) {
        co_await service.start(std::move(options));
        co_return true;
    }

    std::unique_ptr<RestAuthService> makeService() {
        return std::make_unique<RestAuthService>(virtualClock, identity.options(),
                                                 std::make_unique<test::MemoryTokenStore>(kept));
    }

    // What failed, as the caller sees it; "" when nothing threw.
    template <class T>
    static std::string failureOf(const test::TaskOutcome<T>& outcome) {
        if (!outcome.threw()) return {};
        try {
            std::rethrow_exception(outcome.error);
        } catch (const AuthRefusedError& e) {
            return std::string("refused: ") + e.what();
        } catch (const AuthError& e) {
            return e.what();
        } catch (...) {
            return "not an AuthError";
        }
    }

    void expectNoSecretIn(const QString& text) {
        for (const char* secret : {IdentityServer::kIdTokenPrefix, IdentityServer::kRefreshTokenPrefix,
                                   IdentityServer::kCustomToken, IdentityServer::kAccessToken, IdentityServer::kApiKey})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
    }

    void TearDown() override {
        for (const QString& line : console.lines) expectNoSecretIn(line);
    }

    test::VirtualClock virtualClock;
    test::ConsoleCapture console;
    IdentityServer identity;
    std::shared_ptr<std::optional<QString>> kept = std::make_shared<std::optional<QString>>();
};

TEST_F(AuthServiceTest, EachSignInPathGivesTheAccountAndKeepsTheSession) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<AuthUser>(RestAuthService&)> signIn;
        std::string path;
    };
    const std::vector<Case> cases{
        {"custom token",
         [](RestAuthService& s) { return s.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)); },
         "/v1/accounts:signInWithCustomToken"},
        {"google access token",
         [](RestAuthService& s) {
             return s.signInWithOAuthAccessToken(QStringLiteral("google.com"),
                                                 QString::fromLatin1(IdentityServer::kAccessToken));
         },
         "/v1/accounts:signInWithIdp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kept->reset();
        auto service = makeService();
        const std::size_t before = identity.server.requestCount();
        const AuthUser user = runTask(c.signIn(*service));
        EXPECT_EQ(user.uid, QStringLiteral("uid-7"));
        EXPECT_EQ(user.email, QStringLiteral("ada@example.com"));
        EXPECT_TRUE(user.emailVerified);
        EXPECT_EQ(user.photoUrl, QStringLiteral("https://example.com/ada.png"));
        ASSERT_TRUE(service->currentUser().has_value());
        EXPECT_EQ(service->currentUser()->uid, user.uid);

        // The sign-in, then the lookup with the ID token it gave.
        const auto requests = identity.server.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].path, c.path);
        EXPECT_EQ(requests[before].header("content-type"), "application/json");
        EXPECT_EQ(requests[before + 1].path, "/v1/accounts:lookup");

        // The cached ID token serves without a further request; the refresh token is kept.
        const QString token = runTask(service->getIdToken());
        EXPECT_TRUE(token.startsWith(QLatin1String(IdentityServer::kIdTokenPrefix)));
        EXPECT_EQ(runTask(service->getIdToken()), token);
        EXPECT_EQ(identity.server.requestCount(), before + 2);
        ASSERT_TRUE(kept->has_value());
        EXPECT_TRUE((*kept)->startsWith(QLatin1String(IdentityServer::kRefreshTokenPrefix)));
    }
}

TEST_F(AuthServiceTest, RefusedSignInsAndMissingInputLeaveNobodySignedIn) {
    auto service = makeService();
    const auto wrong = runTaskOutcome(service->signInWithCustomToken(QStringLiteral("not-the-token-xyz")));
    EXPECT_EQ(failureOf(wrong), "refused: sign-in with a custom token refused (status 400, INVALID_CUSTOM_TOKEN)");
    const auto wrongIdp =
        runTaskOutcome(service->signInWithOAuthAccessToken(QStringLiteral("google.com"), QStringLiteral("nope-123")));
    EXPECT_EQ(failureOf(wrongIdp), "refused: sign-in with google.com refused (status 400, INVALID_IDP_RESPONSE)");
    const std::size_t sent = identity.server.requestCount();
    EXPECT_NE(failureOf(runTaskOutcome(service->signInWithCustomToken(QString()))), "");
    EXPECT_NE(failureOf(runTaskOutcome(
                  service->signInWithOAuthAccessToken(QStringLiteral("google.com"), QStringLiteral(" ")))),
              "");
    EXPECT_EQ(identity.server.requestCount(), sent);  // nothing sent without a token
    EXPECT_FALSE(service->currentUser().has_value());
    EXPECT_EQ(failureOf(runTaskOutcome(service->getIdToken())), "no signed-in user");
    EXPECT_FALSE(kept->has_value());
    EXPECT_FALSE(QString::fromStdString(failureOf(wrong)).contains(QStringLiteral("not-the-token-xyz")));
}

TEST_F(AuthServiceTest, AnExpiredIdTokenIsRefreshedTransparentlyAndOnce) {
    auto service = makeService();
    runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    const QString first = runTask(service->getIdToken());
    const QString refreshToken = **kept;

    virtualClock.advance(54min);  // still well within its hour
    EXPECT_EQ(runTask(service->getIdToken()), first);
    EXPECT_TRUE(identity.requestsTo("/token").empty());

    virtualClock.advance(2min);  // under five minutes left: refreshed first
    // Three callers at once share one refresh.
    std::vector<QString> tokens;
    auto ask = [&]() -> QCoro::Task<> {
        auto getting = service->getIdToken();
        tokens.push_back(co_await getting);
    };
    auto a = ask();
    auto b = ask();
    auto c = ask();
    ASSERT_TRUE(test::waitUntil([&] { return tokens.size() == 3; }));
    const auto refreshes = identity.requestsTo("/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].body, "grant_type=refresh_token&refresh_token=" + refreshToken.toStdString());
    EXPECT_EQ(refreshes[0].header("content-type"), "application/x-www-form-urlencoded");
    for (const QString& t : tokens) {
        EXPECT_NE(t, first);
        EXPECT_EQ(t, tokens[0]);
    }
    EXPECT_EQ(runTask(service->getIdToken()), tokens[0]);
    EXPECT_EQ(identity.requestsTo("/token").size(), 1u);

    // A forced refresh goes to the service even while the token is fresh.
    EXPECT_NE(runTask(service->getIdToken(true)), tokens[0]);
    EXPECT_EQ(identity.requestsTo("/token").size(), 2u);
}

TEST_F(AuthServiceTest, ARotatedRefreshTokenReplacesTheKeptOne) {
    identity.setRotateRefreshTokens(true);
    auto service = makeService();
    runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    const QString before = **kept;
    runTask(service->getIdToken(true));
    ASSERT_TRUE(kept->has_value());
    EXPECT_NE(**kept, before);
    // The old one is gone at the service; a restart still restores with the new one.
    auto restarted = makeService();
    EXPECT_TRUE(runTask(restarted->restoreSession()));
}

// Core dumps go off with each way a token reaches the process (a link of
// ours is the deep links' own test): a sign-in, and a session kept by an
// earlier run, read at start-up before anything is asked of the server.
// Nothing kept leaves them on. Each row runs in a process of its own (the
// switch cannot be undone), which exits with PR_GET_DUMPABLE afterwards.
TEST_F(AuthServiceTest, CoreDumpsGoOffWithEachWayATokenArrives) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dumpableAfter = [](const std::function<void()>& step) {
        step();
        std::_Exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    };
    EXPECT_EXIT(dumpableAfter([] {}), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(dumpableAfter([&] { EXPECT_FALSE(runTask(makeService()->restoreSession())); }),
                ::testing::ExitedWithCode(1), "")
        << "nothing kept";
    EXPECT_EXIT(dumpableAfter([&] {
                    *kept = QStringLiteral("a session kept by an earlier run");
                    (void)runTaskOutcome(makeService()->restoreSession());
                }),
                ::testing::ExitedWithCode(0), "")
        << "a kept session";
    EXPECT_EXIT(dumpableAfter([&] {
                    runTask(makeService()->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
                }),
                ::testing::ExitedWithCode(0), "")
        << "a sign-in";
}

TEST_F(AuthServiceTest, ASessionIsRestoredAfterARestartWithoutANewSignIn) {
    {
        auto service = makeService();
        runTask(service->signInWithOAuthAccessToken(QStringLiteral("google.com"),
                                                    QString::fromLatin1(IdentityServer::kAccessToken)));
    }
    const std::size_t signIns = identity.requestsTo("accounts:signInWithIdp").size();

    auto restarted = makeService();
    EXPECT_FALSE(restarted->currentUser().has_value());
    EXPECT_TRUE(runTask(restarted->restoreSession()));
    ASSERT_TRUE(restarted->currentUser().has_value());
    EXPECT_EQ(restarted->currentUser()->uid, QStringLiteral("uid-7"));
    EXPECT_EQ(restarted->currentUser()->photoUrl, QStringLiteral("https://example.com/ada.png"));
    EXPECT_EQ(identity.requestsTo("accounts:signInWithIdp").size(), signIns);
    EXPECT_EQ(identity.requestsTo("/token").size(), 1u);

    // Its ID token is the one the restore obtained: no second refresh.
    EXPECT_TRUE(runTask(restarted->getIdToken()).startsWith(QLatin1String(IdentityServer::kIdTokenPrefix)));
    EXPECT_EQ(identity.requestsTo("/token").size(), 1u);

    // Signed out: nothing kept, so the next start is signed out.
    runTask(restarted->signOut());
    EXPECT_FALSE(restarted->currentUser().has_value());
    EXPECT_FALSE(kept->has_value());
    EXPECT_FALSE(runTask(makeService()->restoreSession()));
}

TEST_F(AuthServiceTest, ARefreshTheServiceRefusesSignsOut) {
    auto service = makeService();
    runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    identity.revokeRefreshTokens();
    virtualClock.advance(1h);
    const auto outcome = runTaskOutcome(service->getIdToken());
    EXPECT_EQ(failureOf(outcome), "refused: token refresh refused (status 400, INVALID_REFRESH_TOKEN); signed out");
    EXPECT_FALSE(service->currentUser().has_value());
    EXPECT_FALSE(kept->has_value());
    EXPECT_TRUE(console.contains(QStringLiteral("signed out")));
}

TEST_F(AuthServiceTest, ARefreshThatFailsForAWhileKeepsTheSession) {
    auto service = makeService();
    runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    virtualClock.advance(1h);
    identity.cannedRefresh({503, "<html>busy</html>"});
    EXPECT_EQ(failureOf(runTaskOutcome(service->getIdToken())), "token refresh refused (status 503)");
    EXPECT_TRUE(service->currentUser().has_value());
    EXPECT_TRUE(kept->has_value());
    EXPECT_TRUE(runTask(service->getIdToken()).startsWith(QLatin1String(IdentityServer::kIdTokenPrefix)));
}

// A session the disk cannot keep is reported in plain words and written again
// after a second, doubling, until it is; signing out ends the report.
TEST_F(AuthServiceTest, ASessionThatCannotBeKeptIsReportedAndTriedAgainUntilItIs) {
    std::vector<QString> reports;
    auto failure = std::make_shared<std::optional<platform::TokenSaveOutcome>>(
        platform::TokenSaveOutcome{false, QStringLiteral("the disk is full"), true});
    RestAuthService service(virtualClock, identity.options(), std::make_unique<test::MemoryTokenStore>(kept, failure));
    service.setKeptSessionReporter([&](const QString& cause) { reports.push_back(cause); });
    runTask(service.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    EXPECT_TRUE(service.currentUser().has_value());
    EXPECT_FALSE(kept->has_value());
    ASSERT_EQ(reports, (std::vector<QString>{QString(), QStringLiteral("the disk is full")}));

    // Still full after one second: tried, reported once, tried again later.
    virtualClock.advance(1s);
    test::processEventsFor(0);
    EXPECT_EQ(reports.size(), 2u);
    failure->reset();  // space again
    virtualClock.advance(1s);
    test::processEventsFor(0);
    EXPECT_FALSE(kept->has_value());  // the second wait is two seconds
    virtualClock.advance(1s);
    test::processEventsFor(0);
    ASSERT_TRUE(kept->has_value());
    EXPECT_EQ(reports.back(), QString());
    EXPECT_TRUE(runTask(makeService()->restoreSession()));

    // A keyring that refuses is reported and not asked again.
    identity.setRotateRefreshTokens(true);
    const QString before = **kept;
    *failure = platform::TokenSaveOutcome{false, QStringLiteral("the desktop keyring refused to keep it"), false};
    runTask(service.getIdToken(true));
    EXPECT_EQ(reports.back(), QStringLiteral("the desktop keyring refused to keep it"));
    failure->reset();
    virtualClock.advance(2min);
    test::processEventsFor(0);
    EXPECT_EQ(**kept, before);
    runTask(service.signOut());
    EXPECT_EQ(reports.back(), QString());
    service.setKeptSessionReporter(nullptr);
}

TEST_F(AuthServiceTest, AKeptSessionTheServiceRefusesIsDroppedOneThatCannotBeCheckedIsKept) {
    {
        auto service = makeService();
        runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    }
    // The service is away: signed out for now, the session kept for the next start.
    identity.cannedRefresh({502, ""});
    auto offline = makeService();
    EXPECT_FALSE(runTask(offline->restoreSession()));
    EXPECT_FALSE(offline->currentUser().has_value());
    EXPECT_TRUE(kept->has_value());

    identity.revokeRefreshTokens();
    auto refused = makeService();
    EXPECT_FALSE(runTask(refused->restoreSession()));
    EXPECT_FALSE(kept->has_value());
    EXPECT_EQ(console.lines.size(), 2);
}

TEST_F(AuthServiceTest, UnreadableOrIncompleteAnswersAreAuthErrors) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string failure;
    };
    const std::string tokens = R"({"idToken":"id-token-secret-x","refreshToken":"refresh-token-secret-x")";
    const std::vector<Case> cases{
        {"sign-in not JSON",
         [&] {
             identity.cannedSignIn({200, "<html>hello</html>"});
         },
         "sign-in with a custom token: the service's answer is not valid JSON (at byte 1)"},
        {"sign-in a JSON array",
         [&] {
             identity.cannedSignIn({200, "[1,2]"});
         },
         "sign-in with a custom token: the service's answer is not a JSON object"},
        {"no ID token",
         [&] {
             identity.cannedSignIn({200, R"({"refreshToken":"r","expiresIn":"3600"})"});
         },
         "sign-in with a custom token: the service's answer lacks a usable \"idToken\""},
        {"lifetime not a number",
         [&] {
             identity.cannedSignIn({200, tokens + R"(,"expiresIn":"soon"})"});
         },
         "sign-in with a custom token: the service's answer lacks a usable \"expiresIn\""},
        {"lookup without users",
         [&] {
             identity.cannedLookup({200, R"({"users":[]})"});
         },
         "account lookup: the service's answer lacks a usable \"users\""},
        {"account without id",
         [&] {
             identity.cannedLookup({200, R"({"users":[{"email":"a@b.c"}]})"});
         },
         "account lookup: the service's answer lacks a usable \"localId\""},
        {"verified flag not a bool",
         [&] {
             identity.cannedLookup({200, R"({"users":[{"localId":"u","emailVerified":"yes"}]})"});
         },
         "account lookup: the service's answer lacks a usable \"emailVerified\""},
        {"server error",
         [&] {
             identity.cannedSignIn({500, R"({"error":{"message":"id-token-secret-leak here"}})"});
         },
         "sign-in with a custom token refused (status 500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = makeService();
        c.script();
        const auto outcome =
            runTaskOutcome(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
        EXPECT_EQ(failureOf(outcome), c.failure);
        expectNoSecretIn(QString::fromStdString(failureOf(outcome)));
        EXPECT_FALSE(service->currentUser().has_value());
        EXPECT_FALSE(kept->has_value());
    }
    // A refresh answer without an ID token: an error, the session stays.
    auto service = makeService();
    runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    identity.cannedRefresh({200, R"({"expires_in":"3600"})"});
    EXPECT_EQ(failureOf(runTaskOutcome(service->getIdToken(true))),
              "token refresh: the service's answer lacks a usable \"id_token\"");
    EXPECT_TRUE(service->currentUser().has_value());
}

TEST_F(AuthServiceTest, HostileAnswersToSignInAndRefreshAreAuthErrors) {
    // What the reader refuses, or the HTTP layer before it (a body past its cap).
    auto refusedFor = [](const std::string& failure, const test::HostileJson& input) {
        return failure.find(input.why) != std::string::npos || failure.find("body is larger than") != std::string::npos;
    };
    for (const auto& input : test::hostileJsonInputs()) {
        SCOPED_TRACE(input.name);
        kept->reset();
        auto service = makeService();
        identity.cannedSignIn({200, input.bytes});
        const std::string signInFailure = failureOf(
            runTaskOutcome(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken))));
        EXPECT_TRUE(refusedFor(signInFailure, input)) << signInFailure;
        EXPECT_FALSE(kept->has_value());
        // The kept session's refresh, as at start-up: an answer and an error answer.
        runTask(service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
        identity.cannedRefresh({200, input.bytes});
        const std::string refreshFailure = failureOf(runTaskOutcome(service->getIdToken(true)));
        EXPECT_TRUE(refusedFor(refreshFailure, input)) << refreshFailure;
        identity.cannedRefresh({400, input.bytes});
        const std::string refusal = failureOf(runTaskOutcome(service->getIdToken(true)));
        EXPECT_TRUE(refusal.starts_with("refused: token refresh refused (status 400)") || refusedFor(refusal, input))
            << refusal;
    }
}

TEST_F(AuthServiceTest, UnreachableServiceIsAnAuthError) {
    platform::AuthOptions options = identity.options();
    identity.server.stop();
    RestAuthService service(virtualClock, options, std::make_unique<test::MemoryTokenStore>(kept));
    const auto outcome =
        runTaskOutcome(service.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    EXPECT_EQ(failureOf(outcome).rfind("sign-in with a custom token failed: HTTP request to 127.0.0.1 failed", 0), 0u)
        << failureOf(outcome);
}

TEST_F(AuthServiceTest, ARequestDeadlineIsCountedOnTheServicesOwnClock) {
    // The service's clock is ten hours behind the installed one: a deadline
    // a minute ahead of it is long past on the other.
    test::VirtualClock own;
    virtualClock.advance(10h);
    RestAuthService service(own, identity.options(), std::make_unique<test::MemoryTokenStore>(kept));
    service.setRequestDeadline(own.nowMs() + 60'000);
    const auto inTime = runTaskOutcome(service.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    EXPECT_EQ(failureOf(inTime), "");
    service.setRequestDeadline(own.nowMs() - 1);
    const auto late = runTaskOutcome(service.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
    EXPECT_NE(failureOf(late).find("its time ran out"), std::string::npos) << failureOf(late);
}

TEST_F(AuthServiceTest, ALaterSignInOrASignOutWinsOverOneStillUnderWay) {
    auto service = makeService();
    auto first = runTaskOutcome([&]() -> QCoro::Task<AuthUser> {
        auto signingIn = service->signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken));
        auto signingOut = service->signOut();  // while the sign-in waits for the service
        co_await signingOut;
        co_return co_await signingIn;
    }());
    EXPECT_EQ(failureOf(first), "sign-in with a custom token was overtaken by a later sign-in or a sign-out");
    EXPECT_FALSE(service->currentUser().has_value());
    EXPECT_FALSE(kept->has_value());
}

TEST(AuthOptionsTest, ComeFromTheEnvironmentWithPublicDefaultsAndOnlySafeAddresses) {
    platform::Env::loadFromMap({{"API_KEY", "k1"},
                                {"AUTH_DOMAIN", "d"},
                                {"PROJECT_ID", "p"},
                                {"STORAGE_BUCKET", "b"},
                                {"MESSAGING_SENDER_ID", "m"},
                                {"APP_ID", "a"},
                                {"AUTH_SECURE_TOKEN_URL", "http://127.0.0.1:9/st"}});
    const auto options = platform::AuthOptions::fromEnv();
    platform::Env::unload();
    EXPECT_EQ(options.appName, QStringLiteral("orvina"));
    EXPECT_EQ(options.apiKey, QStringLiteral("k1"));
    EXPECT_EQ(options.appId, QStringLiteral("a"));
    EXPECT_EQ(options.measurementId, QString());
    EXPECT_EQ(options.identityToolkitUrl, platform::AuthOptions::defaultIdentityToolkitUrl());
    EXPECT_EQ(options.secureTokenUrl, QUrl(QStringLiteral("http://127.0.0.1:9/st")));
    EXPECT_NO_THROW(options.validate());

    const std::vector<std::pair<QString, bool>> addresses{{"https://auth.example.com/v1", true},
                                                          {"http://127.0.0.1:8787/x", true},
                                                          {"http://localhost/x", true},
                                                          {"http://[::1]:80/x", true},
                                                          {"http://auth.example.com/v1", false},
                                                          {"ftp://127.0.0.1/x", false},
                                                          {"null", false},
                                                          {"", false}};
    for (const auto& [url, safe] : addresses) {
        SCOPED_TRACE(url.toStdString());
        platform::AuthOptions o = options;
        o.identityToolkitUrl = QUrl(url);
        if (safe) {
            EXPECT_NO_THROW(o.validate());
        } else {
            EXPECT_THROW(o.validate(), AuthError);
            platform::SystemClock clock;
            EXPECT_THROW(
                RestAuthService(clock, o,
                                std::make_unique<test::MemoryTokenStore>(std::make_shared<std::optional<QString>>())),
                AuthError);
        }
    }
}

// The program's entry, over the real keyring layer: the session of one run
// is there at the next (each run has a client of its own); until its start
// a client is signed out and signs nobody in, and it starts only once.
TEST_F(AuthServiceTest, StartSetsTheClientUpAndRestoresTheSessionOfTheLastRun) {
    QTemporaryDir dir;
    platform::AuthOptions options = identity.options();
    options.sessionDirectory = dir.path();
    {
        RestAuthService first(virtualClock);
        EXPECT_FALSE(first.configured());
        EXPECT_FALSE(runTask(first.restoreSession()));
        EXPECT_EQ(
            failureOf(runTaskOutcome(first.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)))),
            "sign-in service not configured");
        EXPECT_EQ(failureOf(runTaskOutcome(first.getIdToken())), "no signed-in user");
        runTask(first.signOut());  // nothing kept, nothing to forget

        runTask(first.start(options));
        EXPECT_TRUE(first.configured());
        EXPECT_FALSE(first.currentUser().has_value());
        runTask(first.signInWithCustomToken(QString::fromLatin1(IdentityServer::kCustomToken)));
        EXPECT_EQ(failureOf(runTaskOutcome(started(first, options))), "sign-in service: set up already");
        EXPECT_TRUE(first.currentUser().has_value());  // the second start changed nothing
    }
    {
        RestAuthService next(virtualClock);  // the next run
        runTask(next.start(options));
        ASSERT_TRUE(next.currentUser().has_value());
        EXPECT_EQ(next.currentUser()->email, QStringLiteral("ada@example.com"));
        runTask(next.signOut());
    }
    RestAuthService afterSignOut(virtualClock);
    runTask(afterSignOut.start(options));
    EXPECT_FALSE(afterSignOut.currentUser().has_value());
    // Unusable options end the start with the reason, the client still signed out.
    RestAuthService refused(virtualClock);
    options.identityToolkitUrl = QUrl(QStringLiteral("http://auth.example.org/v1"));
    EXPECT_EQ(failureOf(runTaskOutcome(started(refused, options))),
              "sign-in service: the sign-in address must be https (or http to a loopback host)");
    EXPECT_FALSE(refused.configured());
}

}  // namespace
