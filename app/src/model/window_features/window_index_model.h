#pragma once

#include <memory>

#include <QPointF>
#include <QSizeF>

#include "src/model/enums/enums.h"

namespace orvina {

// Who opened the listening window.
enum class ListeningScreenCreator {
    direct,      // the quick-voice hotkey, the result window's voice action
    textAction,  // the selection bar's dictation button
};

// The settings page: its tab (0 "General", 1 "Chat", 2 "Account", 3 "About")
// and whether the feedback screen is open inside the about tab.
struct SettingWindowModel {
    int settingIndex = 0;
    bool isFeedbackScreen = false;
    bool operator==(const SettingWindowModel&) const = default;
};

// Page state of the main window. One instance is changed in place.
struct WindowIndexModel {
    int pageIndex = 1;  // 0 thread search, 1 chat, 2 prompt library, 3 settings
    bool isChatPageSelected = false;
    int activeSubIndex = 0;  // 0 the open chat, 1 to 9 set by thread routing
    bool isSearchBarVisible = false;
    bool isThreadSettingsVisible = false;
    SettingWindowModel settingWindowModel;
};
using WindowIndexModelPtr = std::shared_ptr<WindowIndexModel>;

// The current window: its type, the page state and whether it is shown.
// Replaced whole on every type change.
struct WindowFeatures {
    WindowIndexModelPtr indexModel = std::make_shared<WindowIndexModel>();
    WindowType windowType = WindowType::queryWindow;
    bool isShow = true;
};

// The size each window type is shown at (width x height).
QSizeF windowSize(WindowType type);
// The three quick window types.
bool isQuickWindow(WindowType type);

}  // namespace orvina
