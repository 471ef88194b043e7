#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

// How system hotkeys reach the program on this desktop, chosen once at
// start, the first that works:
enum class HotKeyPath {
    x11,               // an X11 session: key grabs on the X server
    kglobalaccel,      // KDE's shortcut service on the session bus
    portal,            // the desktop portal's GlobalShortcuts, served by this desktop's backend
    gnomeKeybindings,  // GNOME without that portal: its custom keybindings run
                       // "Orvina --action=NAME" (once the user agrees)
    commandLine,       // none of those: the user binds "Orvina --action=NAME" in the
                       // desktop's own settings (the X11 grabs still fire over X11 windows)
};

// What the choice looks at.
struct HotKeyDesktop {
    bool waylandSession = false;  // XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set
    bool kglobalaccelRunning = false;
    // A GlobalShortcuts backend of XDG_CURRENT_DESKTOP is installed and the
    // portal reports GlobalShortcuts version 1 or later.
    bool portalServesDesktop = false;
    // A GNOME desktop (XDG_CURRENT_DESKTOP) whose keybinding settings are installed.
    bool gnomeKeybindings = false;
};

HotKeyPath chooseHotKeyPath(const HotKeyDesktop& desktop);
// The session's own: environment and session bus (nothing is started).
HotKeyDesktop thisDesktop();

// Makes the service of the chosen path (owned by the application object),
// installs it as hotKeyService() and says on the console which path it took
// when that is not the X11 one. Call once, after the QApplication is made.
// consent asks the user before GNOME keybindings are written (the GNOME path
// writes nothing without it).
HotKeyService& installHotKeyService(std::function<QCoro::Task<bool>(QString what)> consent = {});
// The path installHotKeyService took (x11 before it ran).
HotKeyPath installedHotKeyPath();

// What Settings says about the path: empty for x11; for kglobalaccel and
// the portal where the keys can be changed too; for GNOME keybindings where
// they are listed; else why hotkeys cannot be
// set from the program and what the user does.
QString hotKeyPathNotice(HotKeyPath path);
// The keys the desktop holds for the hotkey that runs a command-line action
// ("quick-chat"), as its service describes them (kglobalaccel, the portal,
// GNOME keybindings); empty when it reports none or the X11 grabs take the
// keys.
QString desktopKeysOfAction(const QString& action);
// Whether a condition that fails can hand the press on to the program in
// front on this path (only the X11 grabs can).
bool passesKeysOn(HotKeyPath path);

}  // namespace orvina::platform
