#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "main/root_parts.h"
#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"

namespace orvina {

class IsLoggedController;
class WindowFeaturesController;

// What MainArea shows.
enum class MainAreaScreen { empty, listening, query, quick, login, unreachable };

// The signed-in area of the root: the screen for the current window type,
// or the sign-in screen while nobody is signed in. Rebuilt on every update
// of the window state or the signed-in flag; the screen is made anew only
// when the kind of screen changes.
class MainArea : public QWidget {
    Q_OBJECT
public:
    using LoginCallBack = std::function<void(OrviUserPtr)>;
    // Makes the view of a screen (given the current window type). The
    // default makes the main window's frame for the query screen, the
    // sign-in screen for the login screen and an empty view for the others,
    // which the library does not build yet.
    using ScreenFactory = std::function<QWidget*(MainAreaScreen, WindowType)>;

    // What parts refer to must outlive the area.
    MainArea(const MainAreaParts& parts, LoginCallBack loginCallBack, ScreenFactory factory = {},
             QWidget* parent = nullptr);

    // The screen for a signed-in user: an empty view whenever the window is
    // not shown, otherwise the type's screen.
    static MainAreaScreen windowReturner(WindowType type, bool isShow);

    MainAreaScreen currentScreen() const { return _current; }
    const LoginCallBack& loginCallBack() const { return _loginCallBack; }

private:
    void rebuild();

    LoginCallBack _loginCallBack;
    ScreenFactory _factory;
    IsLoggedController& _isLogged;
    WindowFeaturesController& _windowFeatures;
    MainAreaScreen _current = MainAreaScreen::empty;
    QPointer<QWidget> _view;
};

}  // namespace orvina
