#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

class GnomeHotKeyService;
class X11HotKeyService;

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

// The hotkey services of this desktop, made once by the program's root
// after the QApplication: the X11 service (the in-app keys on every path, the
// system ones where the X server sees them) and, on a path of its own, that
// path's service over it. Says on the console which path it took when that
// is not the X11 one. consent asks the user before GNOME keybindings are
// written (the GNOME path writes nothing without it; see
// GnomeHotKeyService::Consent).
class DesktopHotKeys {
public:
    explicit DesktopHotKeys(std::function<void(QString what, std::function<void(bool)> answer)> consent = {});
    ~DesktopHotKeys();
    DesktopHotKeys(const DesktopHotKeys&) = delete;
    DesktopHotKeys& operator=(const DesktopHotKeys&) = delete;

    // The service the program registers its hotkeys with.
    HotKeyService& service();

private:
    // Made first, gone last: the path's service hands the in-app keys to it.
    std::unique_ptr<X11HotKeyService> _x11;
    std::unique_ptr<HotKeyService> _path;
};

// The path service takes: x11 for the X11 service on an X11 session (and for
// any other service); on GNOME gnomeKeybindings only while the user's
// agreement holds (until then, and after "Not now", commandLine: the X11
// grabs take the keys); commandLine once the portal has failed.
HotKeyPath hotKeyPathOf(HotKeyService& service);

// service as the GNOME keybindings' service; null when it is another.
// Its agreementChanged() tells when hotKeyPathOf(service) changed.
GnomeHotKeyService* gnomeHotKeyService(HotKeyService& service);
// Settings' control: adds Orvina's GNOME keyboard shortcuts or removes them
// (through service, when there is one), and keeps the choice for the next
// starts.
QCoro::Task<> setGnomeShortcutsAdded(bool add, GnomeHotKeyService* service);

// What Settings says about the path: empty for x11; for kglobalaccel and
// the portal where the keys can be changed too; for GNOME keybindings where
// they are listed; else why hotkeys cannot be
// set from the program and what the user does.
QString hotKeyPathNotice(HotKeyPath path);
// The keys the desktop holds for the hotkey that runs a command-line action
// ("quick-chat"), as service describes them (kglobalaccel, the portal,
// GNOME keybindings); empty when it reports none or the X11 grabs take the
// keys.
QString desktopKeysOfAction(HotKeyService& service, const QString& action);
// Why service would refuse hotKey as a system hotkey
// (a key another program's shortcut or one of the user's own GNOME shortcuts
// holds); empty when it would take it, or where nothing can tell before
// registering (the X11 grabs, the portal). For the record dialog.
QCoro::Task<QString> desktopRefusalOf(HotKeyService& service, HotKey hotKey);
// Whether a condition that fails can hand the press on to the program in
// front on this path (only the X11 grabs can).
bool passesKeysOn(HotKeyPath path);

}  // namespace orvina::platform
