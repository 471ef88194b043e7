#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/screen/auth/sign_in_link.h"

class QStackedLayout;

namespace orvina {

struct AppControllers;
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

    LoginScreen(const AppControllers& controllers, OnLoggedIn onLoggedIn, WindowType windowType,
                QWidget* parent = nullptr);

    View view() const { return _view; }
    bool isSigningIn() const { return _signingIn; }
    ButtonChip* googleButton() const { return _google; }
    ButtonChip* appleButton() const { return _apple; }
    const SignInLinkGate& gate() const { return _gate; }

    // A button's action: the window stops staying on top (so the browser can
    // come in front), the sign-in becomes pending and the web sign-in page
    // opens in the browser.
    void startSignIn(LoginOptionsEnum option);
    // A link from the deep-link stream.
    QCoro::Task<> handleLink(QUrl uri);

    // "/ovAuth" on the sign-in web host (environment key OV_SIGNIN_WEB_URL);
    // empty when the host is missing or neither https nor http to a loopback host.
    static QUrl signInPageUrl();

private:
    void setSigningIn(bool on);
    void showView(View view);
    void refreshView();

    std::shared_ptr<IsLoggedController> _isLogged;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    OnLoggedIn _onLoggedIn;
    WindowType _windowType;
    SignInLinkGate _gate;
    bool _signingIn = false;
    bool _listening = false;
    View _view = View::empty;
    QStackedLayout* _pages;
    ButtonChip* _google = nullptr;
    ButtonChip* _apple = nullptr;
};

}  // namespace orvina
