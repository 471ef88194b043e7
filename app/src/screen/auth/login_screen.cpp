#include "src/components/kit_accessible.h"
#include "src/screen/auth/login_screen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <chrono>

#include "src/model/is_logged/is_logged_controller.h"
#include "platform/auth/auth_options.h"
#include "platform/auth/auth_service.h"
#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/deep_links/deep_links.h"
#include "platform/env/env_file.h"
#include "platform/window_manager/window_manager.h"
#include "src/components/activity_indicator.h"
#include "src/components/keyring_wait_notice.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/layout_pieces.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/settings/settings_common.h"
#include "src/services/firebase_services/auth/firebase_auth_services.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"

namespace orvina {

namespace {

constexpr auto kBackendWait = std::chrono::seconds(4);

QString refusalText(SignInLinkGate::Refusal why) {
    switch (why) {
    case SignInLinkGate::Refusal::notPending: return QStringLiteral("no sign-in was started from Orvina");
    case SignInLinkGate::Refusal::expired:
        return QStringLiteral("the sign-in started from Orvina expired after %1 minutes; press the button again")
            .arg(std::chrono::minutes(SignInLinkGate::kPendingLimit).count());
    case SignInLinkGate::Refusal::wrongScheme: return QStringLiteral("not an Orvina link");
    case SignInLinkGate::Refusal::wrongPath: return QStringLiteral("not a sign-in link");
    case SignInLinkGate::Refusal::noState: return QStringLiteral("the link carries no state of this sign-in");
    case SignInLinkGate::Refusal::wrongState: return QStringLiteral("the link did not come from this sign-in");
    case SignInLinkGate::Refusal::noToken: return QStringLiteral("the link carries no sign-in token");
    case SignInLinkGate::Refusal::none: break;
    }
    return {};
}

// The reason in a few words, for the count of a run of ignored links.
QString shortRefusalText(SignInLinkGate::Refusal why) {
    switch (why) {
    case SignInLinkGate::Refusal::notPending: return QStringLiteral("no sign-in pending");
    case SignInLinkGate::Refusal::expired: return QStringLiteral("the sign-in expired");
    case SignInLinkGate::Refusal::wrongScheme: return QStringLiteral("not an Orvina link");
    case SignInLinkGate::Refusal::wrongPath: return QStringLiteral("not a sign-in link");
    case SignInLinkGate::Refusal::noState: return QStringLiteral("no sign-in state");
    case SignInLinkGate::Refusal::wrongState: return QStringLiteral("another sign-in's state");
    case SignInLinkGate::Refusal::noToken: return QStringLiteral("no sign-in token");
    case SignInLinkGate::Refusal::none: break;
    }
    return {};
}

ButtonChip* optionButton(const QString& label, const QString& logo, std::function<void()> onTap) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(7);
    auto* icon = new QLabel;
    icon->setFixedSize(16, 16);
    icon->setPixmap(assetPixmap(logo, {16, 16}));
    row->addWidget(icon);
    auto* text = makeKitLabel(label, kit::TextRole::brightBody);
    text->setContentsMargins(8, 0, 0, 0);
    row->addWidget(text);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* chip = new ButtonChip({.onTap = std::move(onTap),
                                 .content = content,
                                 .highlight = true,
                                 .theme = ButtonChipTheme::light,
                                 .minWidth = 220,
                                 .height = 32});
    chip->setAccessibleName(label);
    return chip;
}

}  // namespace

LoginScreen::LoginScreen(const SignInWindowParts& parts, OnLoggedIn onLoggedIn, WindowType windowType, QWidget* parent)
    : QWidget(parent),
      _clock(parts.clock),
      _windowManager(parts.windowManager),
      _auth(parts.auth),
      _isLogged(parts.isLogged),
      _users(parts.users),
      _windowFeatures(parts.windowFeatures),
      _onLoggedIn(std::move(onLoggedIn)),
      _windowType(windowType),
      _gate(parts.clock) {
    nameWindow(this, QStringLiteral("Sign in to Orvina"));
    setObjectName(QStringLiteral("LoginScreen"));
    _pages = new QStackedLayout(this);
    _pages->addWidget(new QWidget);  // empty

    auto* spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(new ActivityIndicator(_clock, 24), 0, Qt::AlignHCenter);
    // A sign-in that saves its session waits on the keyring's prompt, if one comes: said here.
    spinnerLayout->addWidget(new KeyringWaitNotice, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch();
    _pages->addWidget(spinnerPage);

    auto* options = new QWidget;
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 110, 0, 0);
    column->setSpacing(0);
    auto* welcome = makeKitLabel(QStringLiteral("Welcome!"), kit::TextRole::brightBody);
    QFont welcomeFont(QStringLiteral("BricolageGrotesque"));
    welcomeFont.setFamilies({QStringLiteral("BricolageGrotesque"), kit::familyName(kit::FontFace::sfpro600)});
    welcomeFont.setPixelSize(26);
    welcome->setFont(welcomeFont);
    welcome->setMinimumHeight(34);
    column->addWidget(welcome, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    _prompt = makeKitLabel(QStringLiteral("Please choose an option below to get started!"), kit::TextRole::dimBody);
    _prompt->setFont(kit::font(kit::FontFace::sfpro400, 15));
    _prompt->setMinimumHeight(20);
    column->addWidget(_prompt, 0, Qt::AlignHCenter);
    // The room a short divider had; drawn, it read as a stray mark under the text.
    column->addSpacing(25);
    _google = optionButton(QStringLiteral("Continue with Google"), QStringLiteral(":/svg/google_logo.svg"),
                           [this] { startSignIn(LoginOptionsEnum::google); });
    column->addWidget(_google, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    _apple = optionButton(QStringLiteral("Continue with Apple"), QStringLiteral(":/svg/apple_white_logo.svg"),
                          [this] { startSignIn(LoginOptionsEnum::apple); });
    column->addWidget(_apple, 0, Qt::AlignHCenter);
    // Said after a link that did not come from the pending sign-in.
    _foreignLink = makeKitLabel(QString(), kit::TextRole::dimBody);
    _foreignLink->setObjectName(QStringLiteral("ForeignLinkNotice"));
    _foreignLink->setWordWrap(true);
    _foreignLink->setAlignment(Qt::AlignCenter);
    _foreignLink->setFixedWidth(300);
    _foreignLink->hide();
    column->addSpacing(18);
    column->addWidget(_foreignLink, 0, Qt::AlignHCenter);
    _noBackend = makeKitLabel(QString(), kit::TextRole::dimBody);
    _noBackend->setObjectName(QStringLiteral("NoBackendNotice"));
    _noBackend->setWordWrap(true);
    _noBackend->setAlignment(Qt::AlignCenter);
    _noBackend->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _noBackend->setFixedWidth(300);
    column->addWidget(_noBackend, 0, Qt::AlignHCenter);
    column->addStretch();
    _pages->addWidget(options);

    _windowFeatures->listen(this, [this] {
        _windowType = _windowFeatures->windowFeatures.windowType;
        refreshView();
    });
    refreshView();
}

void LoginScreen::showView(View view) {
    _view = view;
    _pages->setCurrentIndex(static_cast<int>(view));
}

QString LoginScreen::noBackendText() {
    if (!signInPageUrl().isEmpty()) return {};
    QString file = platform::Env::userPath();
    const QString home = QDir::homePath();
    if (file.startsWith(home + u'/')) file.replace(0, home.size(), QStringLiteral("~"));
    return QStringLiteral(
               "No backend is configured, so Orvina cannot sign you in. Put your service's addresses "
               "(OV_SIGNIN_WEB_URL and the OV_..._API_URL keys, https only) in %1, starting from the "
               "example with every key, %2, then start Orvina again.")
        .arg(file, QStringLiteral(ORVINA_EXAMPLE_ENV));
}

void LoginScreen::refreshView() {
    // Without a backend the buttons lead nowhere: the notice says what to do.
    const QString noBackend = noBackendText();
    _noBackend->setText(noBackend);
    _noBackend->setMinimumHeight(noBackend.isEmpty() ? 0 : _noBackend->heightForWidth(_noBackend->width()));
    _noBackend->setVisible(!noBackend.isEmpty());
    _prompt->setVisible(noBackend.isEmpty());
    _google->setVisible(noBackend.isEmpty());
    _apple->setVisible(noBackend.isEmpty());
    if (_windowType == WindowType::queryWindow)
        showView(View::empty);
    else
        showView(_signingIn ? View::signingIn : View::options);
}

void LoginScreen::setSigningIn(bool on) {
    _signingIn = on;
    refreshView();
}

QUrl LoginScreen::signInPageUrl() {
    if (!platform::Env::isLoaded()) return {};
    QString host = platform::Env::get(QStringLiteral("OV_SIGNIN_WEB_URL"));
    if (host.isEmpty() || host == u"null") return {};
    while (host.endsWith(u'/')) host.chop(1);
    const QUrl url(host + QStringLiteral("/ovAuth"), QUrl::StrictMode);
    if (!url.isValid() || !platform::isSecureOrLoopbackUrl(url)) return {};
    return url;
}

void LoginScreen::startSignIn(LoginOptionsEnum option) {
    try {
        _windowManager.setAlwaysOnTop(false);
    } catch (...) {
        // No window manager: nothing stays on top.
        logFailure(QStringLiteral("Letting the sign-in window leave the top"), std::current_exception());
    }
    const QString state = _gate.start(option);
    showForeignLinkNotice(false);
    if (!_listening) {
        _listening = true;
        connect(&platform::DeepLinks::instance(), &platform::DeepLinks::uriReceived, this,
                [this](const QUrl& uri) { runDetached(handleLink(uri)); });
    }
    QUrl page = signInPageUrl();
    if (page.isEmpty()) {
        platform::Console::print(QStringLiteral("The sign-in page is not configured (OV_SIGNIN_WEB_URL)."));
        return;
    }
    // The page carries the state back in its link.
    QUrlQuery query;
    query.addQueryItem(SignInLinkGate::stateParameter(), state);
    page.setQuery(query);
    urlOpener().openUrl(page);
}

QString LoginScreen::foreignLinkText() {
    return QStringLiteral(
        "A sign-in link that did not come from this sign-in was ignored. Finish signing in on the page Orvina "
        "opened, or press a button again.");
}

void LoginScreen::showForeignLinkNotice(bool on) {
    _foreignLink->setText(on ? foreignLinkText() : QString());
    _foreignLink->setMinimumHeight(on ? _foreignLink->heightForWidth(_foreignLink->width()) : 0);
    _foreignLink->setVisible(on);
}

void LoginScreen::noteIgnoredLink(SignInLinkGate::Refusal why) {
    if (SignInLinkGate::isForeign(why)) showForeignLinkNotice(true);
    // A link is never printed: it may carry a token.
    if (_ignoredSinceLogged >= 0) {
        ++_ignoredSinceLogged;
        if (!_ignoredReasons.contains(why)) _ignoredReasons.append(why);
        return;
    }
    platform::Console::print(QStringLiteral("Sign-in link ignored: ") + refusalText(why) + u'.');
    _ignoredSinceLogged = 0;
    _ignoredReasons.clear();
    runDetached([](platform::Clock& clock, QPointer<LoginScreen> self) -> QCoro::Task<> {
        co_await clock.sleepFor(kIgnoredLinksWindow);
        if (!self) co_return;
        if (self->_ignoredSinceLogged > 0) {
            QStringList reasons;
            for (SignInLinkGate::Refusal r : self->_ignoredReasons) reasons << shortRefusalText(r);
            platform::Console::print(QStringLiteral("%1 more links were ignored in the minute after it (%2).")
                                         .arg(self->_ignoredSinceLogged)
                                         .arg(reasons.join(QStringLiteral(", "))));
        }
        self->_ignoredSinceLogged = -1;
    }(_clock, this));
}

QCoro::Task<> LoginScreen::handleLink(QUrl uri) {
    SignInLinkGate::Refusal why = SignInLinkGate::Refusal::none;
    const std::optional<SignInLink> link = _gate.accept(uri, &why);
    if (!link) {
        noteIgnoredLink(why);
        co_return;
    }
    showForeignLinkNotice(false);
    QPointer<LoginScreen> self(this);
    // Held across the waits: the screen may be gone by then.
    std::shared_ptr<IsLoggedController> isLogged = _isLogged;
    std::shared_ptr<OrviUserController> users = _users;
    platform::Clock& clock = _clock;
    platform::AuthService& auth = _auth;  // the root's: outlives the screen
    setSigningIn(true);
    OrviUserPtr user;
    try {
        if (link->option == LoginOptionsEnum::google)
            co_await auth.signInWithOAuthAccessToken(QStringLiteral("google.com"), link->token);
        else
            co_await auth.signInWithCustomToken(link->token);
        co_await clock.sleepFor(kBackendWait);
        user = co_await FirebaseAuthServices::signInRequest(clock, auth);
        if (!user) {
            runDetached(auth.signOut());
            isLogged->updateIsLogged(false);
        } else {
            users->changeUser(user);
        }
    } catch (...) {
        // A refused sign-in or a failed request shows the buttons again.
        user = nullptr;
    }
    if (!self) co_return;
    self->setSigningIn(false);
    if (user && self->_onLoggedIn) {
        auto fn = self->_onLoggedIn;
        fn(user);
    }
}

}  // namespace orvina
