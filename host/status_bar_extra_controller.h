#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "channel_holders.h"
#include "engine/channel_protocol.h"
#include "host_state.h"
#include "os/tray_presenter.h"

namespace orvina::host {

struct ParsedShortcut {
    QString keyEquivalent;
    unsigned modifiers = 0;
    bool operator==(const ParsedShortcut&) const = default;
};

// What the library sends for a hotkey that is not set.
inline constexpr const char* kNoHotkeyText = "recordhotkey";

// A hotkey label such as "⌘⇧k": the modifier symbols found anywhere in it,
// and its last user-perceived character as the key; the placeholder
// kNoHotkeyText gives neither.
ParsedShortcut parseShortcut(const QString& text);

// The tray item. Its menu follows the state's GlobalUserAuth: "Open Orvina"
// and "Quit" signed out, the quick chat, update and settings entries as well
// signed in, with the state's shortcut texts. Each entry sends "sBar/..." on
// library, the window-operation channel. state and library must outlive it.
class StatusBarExtraController : public QObject {
    Q_OBJECT
public:
    StatusBarExtraController(std::unique_ptr<TrayPresenter> statusItem, const HostState& state,
                             ChannelHolder& library);

    // The menu for a signed-in value, from the state's shortcut texts.
    static std::vector<TrayMenuEntry> menuEntries(bool signedIn, const HostState& state);

    void buildMenu(bool signedIn);
    // Builds the menu again for the current signed-in value, so new shortcut
    // texts show the next time it opens.
    void rebuildMenu() { buildMenu(_state.isUserSignedIn()); }
    TrayPresenter& statusItem() { return *_statusItem; }

    void openOrvina() { invokeStatusBarAction(channels::kShowMainWindow); }
    void quickChat() { invokeStatusBarAction(channels::kQuickChat); }
    void quickVoice() { invokeStatusBarAction(channels::kQuickVoice); }
    void checkForUpdates() { invokeStatusBarAction(channels::kCheckForUpdates); }
    void openSettings() { invokeStatusBarAction(channels::kOpenSettings); }
    void quitApp() { invokeStatusBarAction(channels::kQuitApp); }

private:
    void observeUserAuth();
    void perform(const QString& action);
    void invokeStatusBarAction(QLatin1String method) { _library.invokeMethod(method); }

    std::unique_ptr<TrayPresenter> _statusItem;
    const HostState& _state;
    ChannelHolder& _library;
};

}  // namespace orvina::host
