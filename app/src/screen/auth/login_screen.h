#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/screen/auth/sign_in_link.h"

class QLabel;
class QStackedLayout;

namespace orvina::platform {
class AuthService;
class WindowManager;
}  // namespace orvina::platform

namespace orvina {

struct SignInWindowParts;
class ButtonChip;
class IsLoggedController;
class OrviUserController;
class WindowFeaturesController;

// What the application shows while nobody is signed in: a welcome text with
// "Continue with Google" and "Continue with Apple". Both open the web sign-in
// page in the browser; the page returns through a sign-in link carrying a
// token, with which the screen signs in, waits 4 seconds and asks the
// backend for the user record. With a record it hands it to onLoggedIn; with
// none it signs out again and shows the buttons once more. While the window
// type is the main window it shows nothing.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    using OnLoggedIn = std::function<void(OrviUserPtr)>;
    enum class View { empty, signingIn, options };

    LoginScreen(const SignInWindowParts& parts, OnLoggedIn onLoggedIn, WindowType windowType,
                QWidget* parent = nullptr);

    View view() const { return _view; }
    bool isSigningIn() const { return _signingIn; }
    ButtonChip* googleButton() const { return _google; }
    ButtonChip* appleButton() const { return _apple; }
    QLabel* noBackendNotice() const { return _noBackend; }
    // Shown after a link that did not come from the pending sign-in.
    QLabel* foreignLinkNotice() const { return _foreignLink; }
    static QString foreignLinkText();
    const SignInLinkGate& gate() const { return _gate; }

    // A button's action: the window stops staying on top (so the browser can
    // come in front), the sign-in becomes pending and the web sign-in page
    // opens in the browser with the pending sign-in's state in its query
    // ("state"), which the page's link must carry back.
    void startSignIn(LoginOptionsEnum option);
    // A link from the deep-link stream.
    QCoro::Task<> handleLink(QUrl uri);

    // After an ignored link, how long further ignored links are only
    // counted; one line then gives their number.
    static constexpr std::chrono::minutes kIgnoredLinksWindow{1};

    // "/ovAuth" on the sign-in web host (environment key OV_SIGNIN_WEB_URL);
    // empty when the host is missing or neither https nor http to a loopback host.
    static QUrl signInPageUrl();
    // What the sign-in window says while no backend is configured (no usable
    // sign-in page): where to put its addresses. Empty when one is.
    static QString noBackendText();

private:
    void setSigningIn(bool on);
    void showForeignLinkNotice(bool on);
    // Logs an ignored link: the first of a run with its reason, the rest as
    // one count when the run's window has passed.
    void noteIgnoredLink(SignInLinkGate::Refusal why);
    void showView(View view);
    void refreshView();

    platform::Clock& _clock;
    platform::WindowManager& _windowManager;
    platform::AuthService& _auth;
    std::shared_ptr<IsLoggedController> _isLogged;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    OnLoggedIn _onLoggedIn;
    WindowType _windowType;
    SignInLinkGate _gate;
    bool _signingIn = false;
    bool _listening = false;
    QLabel* _prompt = nullptr;
    QLabel* _noBackend = nullptr;
    QLabel* _foreignLink = nullptr;
    int _ignoredSinceLogged = -1;  // -1: no run of ignored links open
    QList<SignInLinkGate::Refusal> _ignoredReasons;
    View _view = View::empty;
    QStackedLayout* _pages;
    ButtonChip* _google = nullptr;
    ButtonChip* _apple = nullptr;
};

}  // namespace orvina
