// The start-up's network part (restoring the kept session, then the sign-in
// request) is bounded by one deadline in all, on virtual time, against
// loopback servers that trickle or never answer.

#include <algorithm>
#include <atomic>

#include "src/model/is_logged/is_logged_controller.h"
#include "main/init_future_builder.h"
#include "main/init_sequence.h"
#include "main/root_app.h"
#include "main/root_view.h"
#include "main/window_parts_made.h"
#include "platform/auth/rest_auth_service.h"
#include "src/screen/auth/account_unreachable_screen.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/fake_token_store.h"
#include "tests/support/virtual_clock.h"

using namespace std::chrono_literals;
using namespace orvina;
using namespace orvina::test;

namespace {

enum class Peer {
    good,     // answers at once
    trickle,  // a head, then one body byte after another, never done
    silent,   // accepts the connection and never answers
    late,     // a good answer, held back until the test releases it
};

struct Case {
    const char* name;
    Peer exchange, lookup, signIn;
    // Virtual time to let pass while a late peer holds its answer.
    std::chrono::milliseconds lateBy{0};
    bool sessionKept;  // the kept session survives for the next start
    std::size_t crashReports;
    // Out of time at the sign-in request itself: still signed in at the
    // sign-in service. Either way the session is kept, on the screen that
    // says the account was out of reach.
    bool restored;
};

class NetworkDeadlineTest : public LaunchFixture {
protected:
    NetworkDeadlineTest() {
        good.server().Post("/st/token", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id_token":"id-1","refresh_token":"refresh-1","expires_in":"3600"})",
                            "application/json");
        });
        good.server().Post("/id/accounts:lookup", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"users":[{"localId":"A1","email":"a1@example.org","emailVerified":true}]})",
                            "application/json");
        });
        good.start();
    }

    // The base address a peer of this kind answers at; lateBody is the good
    // answer a late peer sends.
    QString baseFor(Peer peer, const QString& goodBase, std::string lateBody) {
        if (peer == Peer::good) return goodBase;
        auto server = std::make_unique<RawServer>([this, peer, lateBody](RawServer::Connection& c) {
            if (peer == Peer::silent) {
                while (c.pause(20ms)) {}
                return;
            }
            if (peer == Peer::late) {
                while (!release && c.pause(5ms)) {}
                c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(lateBody.size()) + "\r\n\r\n" + lateBody);
                return;
            }
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{")) return;
            while (c.pause(20ms) && c.send(" ")) {}
        });
        if (peer == Peer::late) late = server.get();
        const QString base = server->baseUrl();
        hostiles.push_back(std::move(server));
        return base;
    }

    // Runs the library's start-up steps that reach the network, in order,
    // under one deadline: the restore of the kept session, then the
    // start-up sequence (its sign-in request). Virtual time moves in steps
    // until the start-up has ended; gives how much of it passed.
    qint64 launch(const Case& c) {
        platform::AuthOptions options;
        options.apiKey = "k";
        options.projectId = "p";
        options.secureTokenUrl =
            QUrl(baseFor(c.exchange, good.baseUrl(), R"({"id_token":"id-1","expires_in":"3600"})") + "/st");
        options.identityToolkitUrl =
            QUrl(baseFor(c.lookup, good.baseUrl(), R"({"users":[{"localId":"A1","emailVerified":true}]})") + "/id");
        if (c.signIn != Peer::good) {
            RestApiConstants::resetCache();
            platform::Env::loadFromMap(
                {{"OV_AUTH_SIGNIN_API_URL", baseFor(c.signIn, {}, backendUser().toJson().dump()) + "/signin"}});
        }
        *kept = QStringLiteral("refresh-0");
        rest =
            std::make_unique<platform::RestAuthService>(rootClock, options, std::make_unique<MemoryTokenStore>(kept));
        signIn.target = rest.get();

        engine = std::make_unique<vorn::VornImpl>();
        const qint64 began = vc.clock.nowMs();
        view = std::make_unique<RootView>(rootViewParts(*app), [this, deadline = began + kStartupNetworkLimit.count()] {
            return startUp(*app, rest.get(), engine.get(), deadline);
        });
        auto running = [&] { return view->startupView()->state() == InitFutureBuilder::State::running; };
        if (late) {
            // The late request is under way while its time passes, then answered.
            if (!waitUntil([&] { return late->connections() > 0; })) return -1;
            processEventsFor(2);
            vc.clock.advance(c.lateBy);
            release = true;
        }
        // Time moves until the sign-in's outcome reaches the host; the steps
        // after it run on real time.
        auto signInDone = [&] {
            const auto methods = peer.methods();
            return std::find(methods.begin(), methods.end(), QStringLiteral("/auth/authFalse")) != methods.end() ||
                   std::find(methods.begin(), methods.end(), QStringLiteral("/auth/authTrue")) != methods.end();
        };
        // Each step gives the loopback peers real time to answer before
        // virtual time moves on, so a loaded machine does not let the
        // requests' limits start late.
        for (int step = 0; step < 2000; ++step) {
            processEventsFor(10);
            if (!running() || signInDone()) break;
            vc.clock.advance(kStep);
        }
        const qint64 elapsed = vc.clock.nowMs() - began;
        if (!waitUntil([&] { return !running(); })) return -1;
        drainEvents();
        return elapsed;
    }

    static QCoro::Task<bool> startUp(const ComposedApp& controllers, platform::RestAuthService* service,
                                     vorn::VornImpl* engine, qint64 deadline) {
        {
            const StartupNetworkDeadline bounded(*service, deadline);
            auto restoring = service->restoreSession();
            co_await restoring;
        }
        auto initializing = init(startupParts(controllers), engine, deadline);
        co_return co_await initializing;
    }

    static constexpr std::chrono::milliseconds kStep{250};

    VirtualTimeOn vc{rootClock};
    LoopbackServer good;
    std::vector<std::unique_ptr<RawServer>> hostiles;
    RawServer* late = nullptr;
    std::unique_ptr<vorn::VornImpl> engine;
    std::atomic<bool> release{false};
    std::shared_ptr<std::optional<QString>> kept = std::make_shared<std::optional<QString>>();
    std::unique_ptr<platform::RestAuthService> rest;
    std::unique_ptr<RootView> view;
};

}  // namespace

// Whichever request stalls, the start-up ends 20 s after it began, with the
// session kept and the screen that says the account could not be reached.
TEST_F(NetworkDeadlineTest, AStallingSignInServiceHoldsTheStartUpTwentySecondsInAll) {
    const Case cases[] = {
        {"token exchange trickles", Peer::trickle, Peer::good, Peer::good, 0ms, true, 0, false},
        {"token exchange never answers", Peer::silent, Peer::good, Peer::good, 0ms, true, 0, false},
        // The exchange took 12 s: the lookup gets what is left, not 20 s of its own.
        {"account lookup never answers after a slow exchange", Peer::late, Peer::silent, Peer::good, 12'000ms, true, 0,
         false},
        {"sign-in request trickles", Peer::good, Peer::good, Peer::trickle, 0ms, true, 0, true},
        {"sign-in request never answers", Peer::good, Peer::good, Peer::silent, 0ms, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 elapsed = launch(c);
        ASSERT_EQ(view->startupView()->state(), InitFutureBuilder::State::done)
            << view->startupView()->failureText().toStdString();
        EXPECT_GT(elapsed, kStartupNetworkLimit.count() - kStep.count());
        // A request's time counts from its upload's last progress, which the
        // event loop sees a step or two after virtual time moved on.
        EXPECT_LE(elapsed, kStartupNetworkLimit.count() + 4 * kStep.count());
        EXPECT_FALSE(app->isLogged->isLogged);
        EXPECT_TRUE(app->isLogged->accountUnreachable);
        EXPECT_EQ(rest->currentUser().has_value(), c.restored);
        EXPECT_EQ(rest->pendingRestore().has_value(), !c.restored);
        EXPECT_EQ(view->rootApp()->mainArea()->currentScreen(), MainAreaScreen::unreachable);
        EXPECT_EQ(kept->has_value(), c.sessionKept);
        EXPECT_EQ(crashes.messages.size(), c.crashReports);

        view.reset();
        app->isLogged->updateAccountUnreachable(false);
        signIn.target = &auth;
        rest.reset();
        hostiles.clear();
        late = nullptr;
        release = false;
        crashes.messages.clear();
        crashes.stacks.clear();
        peer.clear();
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", server.baseUrl() + "/signin"}});
    }
}

// After a sign-in request that ran out of time at start, the kept session
// signs in by itself once the service answers again: on the back-off's
// first retry, with no sign-in in the browser.
TEST_F(NetworkDeadlineTest, ASignInThatRanOutOfTimeSignsInAgainOnceTheServiceAnswers) {
    const Case silent{"sign-in request never answers", Peer::good, Peer::good, Peer::silent, 0ms, true, 0, true};
    ASSERT_GT(launch(silent), 0);
    auto& isLogged = *app->isLogged;
    ASSERT_TRUE(isLogged.accountUnreachable);
    // The service answers again.
    RestApiConstants::resetCache();
    platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", server.baseUrl() + "/signin"}});
    hostiles.clear();
    vc.clock.advance(AccountUnreachableScreen::kFirstRetry);
    ASSERT_TRUE(waitUntil([&] { return isLogged.isLogged; }));
    EXPECT_FALSE(isLogged.accountUnreachable);
    EXPECT_TRUE(rest->currentUser().has_value());
    EXPECT_EQ(kept->value_or(""), "refresh-1");
    EXPECT_NE(view->rootApp()->mainArea()->currentScreen(), MainAreaScreen::login);
    EXPECT_TRUE(crashes.messages.empty());
    view.reset();
    signIn.target = &auth;
    rest.reset();
}
