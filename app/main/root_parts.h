#pragma once

#include <memory>

#include "src/screen/window_parts.h"

namespace orvina::platform {
class AuthService;
class Clock;
class HotKeyService;
class WindowManager;
}  // namespace orvina::platform

namespace orvina {

class AccessesController;
class ButtonActionChannelMethod;
class ClipboardController;
class HostChannels;
class HotkeyActions;
class HotkeyOperations;
class InlineWriterController;
class IsLoggedController;
class OrviUserController;
class QueryChatElementController;
class StreamingStopper;
class WindowFeaturesController;

// What the root's own views and the start-up sequence use, made by the
// composition root from the objects it owns (main/window_parts_made.h).
// Every reference and pointer is the root's and outlives the views; shared
// pointers are kept where detached work a view started must keep the object.

// The start-up sequence (init()).
struct StartupParts {
    platform::Clock& clock;
    platform::WindowManager& windowManager;
    platform::HotKeyService& hotKeys;
    platform::AuthService& auth;
    IsLoggedController& isLogged;
    OrviUserController& users;
    WindowFeaturesController& windowFeatures;
    QueryChatElementController& queryChat;
};

// The signed-in area: the window's state, the signed-in flag and what each
// of its default screens is made of.
struct MainAreaParts {
    platform::WindowManager& windowManager;
    IsLoggedController& isLogged;
    WindowFeaturesController& windowFeatures;
    MainWindowParts mainWindow;
    QuickWindowParts quickWindow;
    SignInWindowParts signInWindow;
    ListeningWindowParts listeningWindow;
};

// The window-event middleware, with what the receiver of the host's window
// operations uses, around the signed-in area.
struct MiddleWareParts {
    platform::WindowManager& windowManager;
    std::shared_ptr<StreamingStopper> streamingStopper;
    HostChannels& host;
    IsLoggedController& isLogged;
    ClipboardController& clipboard;
    WindowFeaturesController& windowFeatures;
    QueryChatElementController& queryChat;
    OrviUserController& users;
    InlineWriterController& inlineWriter;
    const ButtonActionChannelMethod& buttonActions;
    std::shared_ptr<HotkeyActions> hotkeyActions;
    std::shared_ptr<HotkeyOperations> hotkeyOperations;
    MainAreaParts mainArea;
};

// The root of the view tree once the start-up has completed.
struct RootAppParts {
    platform::Clock& clock;
    const ButtonActionChannelMethod& buttonActions;
    HostChannels& host;
    IsLoggedController& isLogged;
    WindowFeaturesController& windowFeatures;
    OrviUserController& users;
    std::shared_ptr<AccessesController> accesses;
    std::shared_ptr<HotkeyOperations> hotkeyOperations;
    MiddleWareParts middleWare;
};

// The top of the view tree: the start-up view, then the root.
struct RootViewParts {
    platform::Clock& clock;
    platform::WindowManager& windowManager;
    RootAppParts root;
};

}  // namespace orvina
