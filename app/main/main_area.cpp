#include "main/main_area.h"

#include <QVBoxLayout>

#include "src/model/is_logged/is_logged_controller.h"
#include "platform/window_manager/window_manager.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/auth/account_unreachable_screen.h"
#include "src/screen/auth/login_screen.h"
#include "src/screen/listening/listening_screen.h"
#include "src/screen/query/query_window.h"
#include "src/screen/quick/quick_window.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

// The main window's frame for the query type (with a store service of its
// own), the quick window, the listening window, the sign-in screen for the
// login screen; an empty view for the screens the library does not build yet.
QWidget* defaultScreen(const MainAreaParts& parts, MainAreaScreen screen, WindowType type,
                       const MainArea::LoginCallBack& loggedIn) {
    if (screen == MainAreaScreen::query) return new QueryWindow(parts.mainWindow);
    if (screen == MainAreaScreen::login) return new LoginScreen(parts.signInWindow, loggedIn, type);
    if (screen == MainAreaScreen::unreachable)
        return new AccountUnreachableScreen(parts.signInWindow.clock, parts.signInWindow.auth, parts.signInWindow.isLogged, loggedIn);
    if (screen == MainAreaScreen::quick) return new QuickWindow(parts.quickWindow, type);
    if (screen == MainAreaScreen::listening) return new ListeningScreen(parts.listeningWindow, type);
    return new QWidget;
}

}  // namespace

MainArea::MainArea(const MainAreaParts& parts, LoginCallBack loginCallBack, ScreenFactory factory, QWidget* parent)
    : QWidget(parent),
      _loginCallBack(std::move(loginCallBack)),
      _factory(factory ? std::move(factory)
                       : ScreenFactory([this, parts](MainAreaScreen screen, WindowType type) {
                             return defaultScreen(parts, screen, type, _loginCallBack);
                         })),
      _isLogged(parts.isLogged),
      _windowFeatures(parts.windowFeatures) {
    setObjectName(QStringLiteral("MainArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        parts.windowManager.setBrightness(platform::WindowBrightness::dark);
    } catch (...) {
        logFailure(QStringLiteral("setting the window's dark look"), std::current_exception());
    }
    _isLogged.listen(this, [this] { rebuild(); });
    _windowFeatures.listen(this, [this] { rebuild(); });
    rebuild();
}

MainAreaScreen MainArea::windowReturner(WindowType type, bool isShow) {
    if (!isShow) return MainAreaScreen::empty;
    switch (type) {
    case WindowType::listeningWindow: return MainAreaScreen::listening;
    case WindowType::queryWindow: return MainAreaScreen::query;
    case WindowType::quickWindowShort:
    case WindowType::quickWindowLong:
    case WindowType::quickWindowResult: return MainAreaScreen::quick;
    case WindowType::loginWindow: return MainAreaScreen::login;
    }
    return MainAreaScreen::empty;
}

void MainArea::rebuild() {
    const auto& features = _windowFeatures.windowFeatures;
    const MainAreaScreen next = _isLogged.isLogged             ? windowReturner(features.windowType, features.isShow)
                                : _isLogged.accountUnreachable ? MainAreaScreen::unreachable
                                                               : MainAreaScreen::login;
    if (next == _current && _view) return;
    if (_view) _view->deleteLater();
    _current = next;
    _view = _factory(next, features.windowType);
    layout()->addWidget(_view);
}

}  // namespace orvina
