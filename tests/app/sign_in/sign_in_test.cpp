#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

#include "main/window_parts_made.h"
#include "../settings/settings_fixture.h"
#include "platform/deep_links/deep_links.h"
#include "src/components/buttons/button_chip.h"
#include "src/screen/auth/login_screen.h"
#include "src/screen/auth/sign_in_link.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

TEST(SignInLinkGateTest, AcceptsOnlyOurLinkWithItsStateWhilePendingAndOnlyOnce) {
    using R = SignInLinkGate::Refusal;
    struct Case {
        const char* name;
        bool start;
        const char* uri;  // "{state}" stands for the start's state, "{earlier}" for an earlier start's
        R refusal;
    } cases[] = {
        {"none pending", false, "orvina://auth/callback?accessToken=t&state=x", R::notPending},
        {"wrong scheme", true, "https://auth/callback?accessToken=t&state={state}", R::wrongScheme},
        {"other scheme", true, "evil://auth/callback?accessToken=t&state={state}", R::wrongScheme},
        {"wrong host", true, "orvina://other/callback?accessToken=t&state={state}", R::wrongPath},
        {"wrong path", true, "orvina://auth/elsewhere?accessToken=t&state={state}", R::wrongPath},
        {"no path", true, "orvina://auth?accessToken=t&state={state}", R::wrongPath},
        {"no state", true, "orvina://auth/callback?accessToken=t", R::noState},
        {"empty state", true, "orvina://auth/callback?accessToken=t&state=", R::noState},
        {"another state", true, "orvina://auth/callback?accessToken=t&state=forged", R::wrongState},
        {"an earlier start's state", true, "orvina://auth/callback?accessToken=t&state={earlier}", R::wrongState},
        {"the state with a letter more", true, "orvina://auth/callback?accessToken=t&state={state}A", R::wrongState},
        {"no token", true, "orvina://auth/callback?state={state}", R::noToken},
        {"empty token", true, "orvina://auth/callback?accessToken=&state={state}", R::noToken},
        {"the other option's token", true, "orvina://auth/callback?customToken=t&state={state}", R::noToken},
        {"ours", true, "orvina://auth/callback?accessToken=t%2Bx&state={state}", R::none},
    };
    platform::SystemClock clock;
    for (const auto& c : cases) {
        SignInLinkGate gate(clock);
        QString uri = QString::fromUtf8(c.uri);
        if (c.start) {
            uri.replace("{earlier}", gate.start(LoginOptionsEnum::google));
            const QString state = gate.start(LoginOptionsEnum::google);
            EXPECT_GE(state.size(), 43) << c.name;  // 256 bits
            uri.replace("{state}", state);
        }
        R why = R::none;
        const auto link = gate.accept(QUrl(uri), &why);
        EXPECT_EQ(why, c.refusal) << c.name;
        EXPECT_EQ(link.has_value(), c.refusal == R::none) << c.name;
        // A refused link leaves a started sign-in pending.
        EXPECT_EQ(gate.isPending(), c.start && c.refusal != R::none) << c.name;
        if (link) {
            EXPECT_EQ(link->token, "t+x") << c.name;
        }
    }

    // Each start has a state of its own, URL-safe as it stands.
    SignInLinkGate gate(clock);
    const QString a = gate.start(LoginOptionsEnum::apple);
    const QString b = gate.start(LoginOptionsEnum::apple);
    EXPECT_NE(a, b);
    EXPECT_EQ(QUrl::toPercentEncoding(b), b.toLatin1());

    // A second link after the accepted one is refused; each option reads its parameter.
    const auto first = gate.accept(QUrl("orvina://auth/callback?customToken=c1&accessToken=a1&state=" + b));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->option, LoginOptionsEnum::apple);
    EXPECT_EQ(first->token, "c1");
    R why = R::none;
    EXPECT_FALSE(gate.accept(QUrl("orvina://auth/callback?customToken=c2&state=" + b), &why).has_value());
    EXPECT_EQ(why, R::notPending);
}

// A pending sign-in lasts its limit: a link within it is taken, a later one
// ends the sign-in unused, and a new start is pending again.
TEST(SignInLinkGateTest, APendingSignInExpires) {
    using R = SignInLinkGate::Refusal;
    const struct {
        const char* name;
        std::chrono::milliseconds after;  // negative: the clock is set back
        R refusal;
    } cases[] = {
        {"at once", 0ms, R::none},
        {"just inside the limit", SignInLinkGate::kPendingLimit, R::none},
        {"just past the limit", SignInLinkGate::kPendingLimit + 1ms, R::expired},
        {"a day later", 24h, R::expired},
        {"the clock set back", -1min, R::expired},
    };
    for (const auto& c : cases) {
        VirtualClock time;
        SwitchableClock clock;
        clock.use(time);
        SignInLinkGate gate(clock);
        const QUrl link("orvina://auth/callback?accessToken=t&state=" + gate.start(LoginOptionsEnum::google));
        VirtualClock setBack(time.nowMs() + c.after.count());
        if (c.after < 0ms)
            clock.use(setBack);
        else
            time.advance(c.after);
        R why = R::none;
        EXPECT_EQ(gate.accept(link, &why).has_value(), c.refusal == R::none) << c.name;
        EXPECT_EQ(why, c.refusal) << c.name;
        // Either way the link ended the pending sign-in.
        EXPECT_FALSE(gate.isPending()) << c.name;
    }
}

namespace {

class LoginScreenTest : public ScreensFixture {
protected:
    LoginScreenTest() {
        windows().setLoginWindow();
        screen = std::make_unique<LoginScreen>(
            signInWindowParts(*app), [this](OrviUserPtr u) { loggedIn << u; }, WindowType::loginWindow);
    }
    void deliver(const QString& uri) {
        platform::DeepLinks::instance().deliver(QUrl(uri));
        drainEvents();
    }
    // The state the sign-in page was last opened with.
    QString pageState() const {
        return opener.opened.isEmpty() ? QString() : QUrlQuery(opener.opened.last()).queryItemValue("state");
    }
    // A link as the sign-in page makes it: the page's state carried back.
    void deliverFromPage(const QString& uri) { deliver(uri + "&state=" + pageState()); }
    VirtualTimeOn time{rootClock};
    std::unique_ptr<LoginScreen> screen;
    QList<OrviUserPtr> loggedIn;
};

}  // namespace

TEST_F(LoginScreenTest, ShowsNothingForTheMainWindowElseTheOptionsOrTheSpinner) {
    EXPECT_EQ(screen->view(), LoginScreen::View::options);
    windows().setQueryWindow(1, true);
    drainEvents();
    EXPECT_EQ(screen->view(), LoginScreen::View::empty);
    windows().setLoginWindow();
    drainEvents();
    EXPECT_EQ(screen->view(), LoginScreen::View::options);
    screen->googleButton()->tap();
    deliverFromPage("orvina://auth/callback?accessToken=a-google-access-token");
    EXPECT_EQ(screen->view(), LoginScreen::View::signingIn);  // waiting out the 4 s
    time.clock.advance(4s);
    ASSERT_TRUE(waitUntil([&] { return !screen->isSigningIn(); }));
    EXPECT_EQ(screen->view(), LoginScreen::View::options);
}

TEST_F(LoginScreenTest, GoogleLinkSignsInWaitsFourSecondsThenAsksTheBackend) {
    // A link before any press is not handled.
    deliver("orvina://auth/callback?accessToken=early");
    EXPECT_TRUE(auth.calls.isEmpty());

    screen->googleButton()->tap();
    ASSERT_EQ(opener.opened.size(), 1);
    // The page gets the pending sign-in's state, and nothing else.
    EXPECT_EQ(opener.opened[0].adjusted(QUrl::RemoveQuery), QUrl(server.baseUrl() + "/ovAuth"));
    EXPECT_EQ(opener.opened[0].query(), "state=" + pageState());
    EXPECT_GE(pageState().size(), 43);
    EXPECT_FALSE(window.isAlwaysOnTop());

    deliverFromPage("orvina://auth/callback?accessToken=a-google-access-token");
    EXPECT_EQ(auth.calls, QStringList{"signInWithOAuthAccessToken:google.com"});
    time.clock.advance(3900ms);
    drainEvents();
    EXPECT_TRUE(requestsTo("/signin").empty());
    time.clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return !loggedIn.isEmpty(); }));
    EXPECT_EQ(requestsTo("/signin").size(), 1u);
    EXPECT_EQ(loggedIn[0]->userNo, "A1");
    EXPECT_EQ(users().orviUser(), loggedIn[0]);
    EXPECT_FALSE(screen->isSigningIn());

    // The link was used up: a replay starts nothing.
    auth.calls.clear();
    deliverFromPage("orvina://auth/callback?accessToken=a-google-access-token");
    EXPECT_TRUE(auth.calls.isEmpty());
    EXPECT_EQ(loggedIn.size(), 1);
}

TEST_F(LoginScreenTest, RefusedTokenOrNoRecordShowsTheButtonsAgain) {
    // Apple's token refused by the sign-in service.
    auth.failSignIn = true;
    screen->appleButton()->tap();
    deliverFromPage("orvina://auth/callback?customToken=a-refused-token");
    EXPECT_EQ(auth.calls, QStringList{"signInWithCustomToken"});
    auth.failSignIn = false;
    ASSERT_TRUE(waitUntil([&] { return !screen->isSigningIn(); }));
    EXPECT_EQ(screen->view(), LoginScreen::View::options);
    time.clock.advance(5s);
    drainEvents();
    EXPECT_TRUE(requestsTo("/signin").empty());

    // The backend refuses: signed out again, the flag false, no callback.
    signInStatus = 403;
    isLogged().updateIsLogged(true);
    auth.calls.clear();
    screen->appleButton()->tap();
    deliverFromPage("orvina://auth/callback?customToken=a-custom-token");
    time.clock.advance(4s);
    ASSERT_TRUE(waitUntil([&] { return !screen->isSigningIn(); }));
    EXPECT_TRUE(auth.calls.contains("signOut"));
    EXPECT_FALSE(isLogged().isLogged);
    EXPECT_TRUE(loggedIn.isEmpty());
    EXPECT_EQ(screen->view(), LoginScreen::View::options);
}

TEST_F(LoginScreenTest, ALinkAfterThePendingSignInExpiredSignsNothingIn) {
    ConsoleCapture console;
    screen->googleButton()->tap();
    time.clock.advance(SignInLinkGate::kPendingLimit + 1s);
    deliverFromPage("orvina://auth/callback?accessToken=a-google-access-token");
    EXPECT_TRUE(auth.calls.isEmpty());
    EXPECT_FALSE(screen->gate().isPending());
    ASSERT_FALSE(console.lines.isEmpty());
    EXPECT_EQ(
        console.lines.back(),
        "Sign-in link ignored: the sign-in started from Orvina expired after 10 minutes; press the button again.");
    EXPECT_FALSE(console.lines.join("\n").contains("a-google-access-token"));

    // Pressing the button again starts a fresh one that takes its link.
    screen->googleButton()->tap();
    deliverFromPage("orvina://auth/callback?accessToken=a-google-access-token");
    EXPECT_EQ(auth.calls, QStringList{"signInWithOAuthAccessToken:google.com"});
}

TEST_F(LoginScreenTest, AFloodOfBadLinksIsLoggedOnceAndLeavesTheSignInPending) {
    ConsoleCapture console;
    screen->googleButton()->tap();
    for (int i = 0; i < 200; ++i) {
        deliverFromPage(QStringLiteral("orvina://auth/callback?junk=%1").arg(i));
        deliver(QStringLiteral("orvina://elsewhere/%1").arg(i));
    }
    EXPECT_TRUE(auth.calls.isEmpty());
    EXPECT_TRUE(screen->gate().isPending());
    auto ignoredLines = [&] { return console.lines.filter(QStringLiteral("ignored")); };
    EXPECT_EQ(ignoredLines(), QStringList{"Sign-in link ignored: the link carries no sign-in token."});
    // Once the flood has passed, one line gives its count.
    time.clock.advance(LoginScreen::kIgnoredLinksWindow);
    drainEvents();
    EXPECT_EQ(ignoredLines().size(), 2);
    EXPECT_EQ(ignoredLines().value(1),
              "399 more links were ignored in the minute after it (not a sign-in link, no sign-in token).");

    // The real link still signs in.
    deliverFromPage("orvina://auth/callback?accessToken=a-google-access-token");
    EXPECT_EQ(auth.calls, QStringList{"signInWithOAuthAccessToken:google.com"});
}

// A link made anywhere but on the page this press opened (a web page's,
// another program's, the previous press's) is refused and said in the
// window; the pending sign-in goes on, and the page's real link, 4 s later,
// signs in.
TEST_F(LoginScreenTest, AForgedLinkIsRefusedAndSaidAndTheRealOneSignsInAfterIt) {
    screen->show();
    screen->appleButton()->tap();
    const QString previous = pageState();
    screen->appleButton()->tap();  // a second press: a new state
    ASSERT_EQ(opener.opened.size(), 2);
    ASSERT_NE(pageState(), previous);
    EXPECT_TRUE(screen->foreignLinkNotice()->isHidden());

    const struct {
        const char* name;
        QString link;
    } forged[] = {
        {"a made-up state", "orvina://auth/callback?customToken=attacker-token&state=guessed"},
        {"no state", "orvina://auth/callback?customToken=attacker-token"},
        {"the previous press's state", "orvina://auth/callback?customToken=attacker-token&state=" + previous},
    };
    ConsoleCapture console;
    for (const auto& c : forged) {
        SCOPED_TRACE(c.name);
        deliver(c.link);
        EXPECT_TRUE(auth.calls.isEmpty());
        EXPECT_TRUE(screen->gate().isPending());
        EXPECT_FALSE(screen->isSigningIn());
        EXPECT_EQ(screen->view(), LoginScreen::View::options);
        EXPECT_TRUE(screen->foreignLinkNotice()->isVisible());
        EXPECT_EQ(screen->foreignLinkNotice()->text(),
                  "A sign-in link that did not come from this sign-in was ignored. Finish signing in on the page "
                  "Orvina opened, or press a button again.");
    }
    // The first of a run of ignored links is told; the rest are counted. The
    // link's token is never printed.
    EXPECT_EQ(console.lines, QStringList{"Sign-in link ignored: the link did not come from this sign-in."});
    EXPECT_FALSE(console.lines.join('\n').contains("attacker-token"));

    time.clock.advance(4s);
    deliverFromPage("orvina://auth/callback?customToken=a-custom-token");
    EXPECT_EQ(auth.calls, QStringList{"signInWithCustomToken"});
    EXPECT_TRUE(screen->foreignLinkNotice()->isHidden());
    EXPECT_EQ(screen->view(), LoginScreen::View::signingIn);
    time.clock.advance(4s);
    ASSERT_TRUE(waitUntil([&] { return !loggedIn.isEmpty(); }));
    EXPECT_EQ(loggedIn[0]->userNo, "A1");
    EXPECT_EQ(requestsTo("/signin").size(), 1u);
}

TEST_F(LoginScreenTest, WithoutABackendTheWindowSaysSoAndWhereToSetOne) {
    EXPECT_TRUE(screen->noBackendNotice()->isHidden());
    for (const QString& page : {QString(), QStringLiteral("http://backend.example.org")}) {
        SCOPED_TRACE(page.toStdString());
        platform::Env::loadFromMap({{"OV_SIGNIN_WEB_URL", page}});
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir::homePath() + "/.config"));
        LoginScreen bare(signInWindowParts(*app), {}, WindowType::loginWindow);
        qputenv("XDG_CONFIG_HOME", configHome);
        EXPECT_FALSE(bare.noBackendNotice()->isHidden());
        EXPECT_TRUE(bare.noBackendNotice()->text().startsWith("No backend is configured"));
        EXPECT_TRUE(bare.noBackendNotice()->text().contains(" ~/.config/Orvina/orvina.env,"));
        // The packaged example, with every key.
        EXPECT_TRUE(bare.noBackendNotice()->text().contains(", /usr/share/doc/orvina/examples/orvina.env, then"));
        EXPECT_TRUE(bare.googleButton()->isHidden());
        EXPECT_TRUE(bare.appleButton()->isHidden());
    }
}

// A backend that adds a hotkey type this version does not know still lets
// the user in; the hotkey is kept, not acted on.
TEST_F(LoginScreenTest, ARecordWithAnUnknownHotkeyTypeSignsIn) {
    Json record = settingsUser().toJson();
    record["userHotkeys"].push_back(Json::parse(R"({"hotkeyType":"screenRecording","hotkeyMacro":"{}"})"));
    signInAnswer = record.dump();
    ConsoleCapture console;
    screen->appleButton()->tap();
    deliverFromPage("orvina://auth/callback?customToken=a-custom-token");
    time.clock.advance(4s);
    ASSERT_TRUE(waitUntil([&] { return !loggedIn.isEmpty(); }));
    EXPECT_EQ(loggedIn[0]->userNo, "A1");
    ASSERT_EQ(loggedIn[0]->unknownHotkeys.size(), 1);
    EXPECT_EQ(loggedIn[0]->unknownHotkeys[0]["hotkeyType"], "screenRecording");
    EXPECT_EQ(console.lines.filter("does not know").size(), 1);
}
