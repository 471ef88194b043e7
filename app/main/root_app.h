#pragma once

#include <QWidget>

#include "main/main_area.h"

namespace orvina {

class ButtonActionChannelMethod;
class HostChannels;
class IsLoggedController;
class MiddleWare;
class OrviUserController;
class WindowFeaturesController;

// The root of the view tree once start-up has completed. Signed in, it hides
// the main window the start-up showed and registers the user's hotkeys;
// signed out, it shows the sign-in window. Its view is the window-event
// middleware around the signed-in area.
class RootApp : public QWidget {
    Q_OBJECT
public:
    // What parts refer to must outlive the root.
    explicit RootApp(const RootAppParts& parts, MainArea::ScreenFactory screens = {}, QWidget* parent = nullptr);

    // Completes a sign-in made on the sign-in screen with the record the
    // backend returned: asks the host for a hotkey refresh, opens the main
    // window on the settings page, installs the record and the signed-in
    // state, and installs the receiver of the host's button actions.
    void loginCallBack(OrviUserPtr user);

    // The application's lifecycle; only becoming active again is acted on.
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    MainArea* mainArea() const;

private:
    platform::Clock& _clock;
    const ButtonActionChannelMethod& _buttonActions;
    HostChannels& _host;
    IsLoggedController& _isLogged;
    WindowFeaturesController& _windowFeatures;
    OrviUserController& _users;
    MiddleWare* _middleWare;
};

}  // namespace orvina
