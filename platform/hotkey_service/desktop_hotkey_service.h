#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

class GnomeHotKeyService;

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
// writes nothing without it; see GnomeHotKeyService::Consent).
HotKeyService& installHotKeyService(std::function<void(QString what, std::function<void(bool)> answer)> consent = {});
// The path in use (x11 before installHotKeyService ran). On GNOME it is
// gnomeKeybindings only while the user's agreement holds; until then, and
// after "Not now", it is commandLine (the X11 grabs take the keys).
HotKeyPath installedHotKeyPath();

// The GNOME keybindings' service where installHotKeyService made one; null
// elsewhere. Its agreementChanged() tells when installedHotKeyPath() changed.
GnomeHotKeyService* gnomeHotKeyService();
// Settings' control: adds Orvina's GNOME keyboard shortcuts or removes them
// (through service, the installed one unless given), and keeps the choice
// for the next starts.
QCoro::Task<> setGnomeShortcutsAdded(bool add, GnomeHotKeyService* service = gnomeHotKeyService());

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
// Why the hotkey service in use (hotKeyService()) would refuse hotKey as a system hotkey
// (a key another program's shortcut or one of the user's own GNOME shortcuts
// holds); empty when it would take it, or where nothing can tell before
// registering (the X11 grabs, the portal). For the record dialog.
QCoro::Task<QString> desktopRefusalOf(HotKey hotKey);
// Whether a condition that fails can hand the press on to the program in
// front on this path (only the X11 grabs can).
bool passesKeysOn(HotKeyPath path);

}  // namespace orvina::platform
