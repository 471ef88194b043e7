#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"

namespace orvina {

class AccessesController;
class OrviUserController;
class WindowFeaturesController;

// What the open-window, quick-chat and quick-voice hotkeys do on key-down;
// the tray's entries run the same functions. Looks up the shared controllers
// when made and holds no other state.
class HotkeyActions {
public:
    HotkeyActions();

    // What pressing a user hotkey of this type does, on a fresh instance;
    // empty for the types whose action is not part of the library yet.
    static std::function<QCoro::Task<>()> keyDownFunction(HotkeyType type);

    // Opens the main window (on its last page for the "recent" setting, on a
    // fresh chat page otherwise), hides it when it is up and focused, focuses
    // it when it is up but not focused. Nothing while the listening window
    // is up.
    QCoro::Task<> ovWindowOpenKeyDownFunction();
    // Shows the short quick window. Nothing while the listening window is up.
    QCoro::Task<> quickChatKeyDownFunction();
    // With the microphone granted, empties the clipboard and shows the
    // listening window for a direct voice question; otherwise asks for the
    // microphone and stops.
    QCoro::Task<> quickVoiceChatKeyDownFunction();

private:
    AccessesController& _accesses;
    OrviUserController& _users;
    WindowFeaturesController& _windowFeatures;
};

}  // namespace orvina
