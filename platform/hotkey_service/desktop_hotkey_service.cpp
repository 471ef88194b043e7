#include "platform/hotkey_service/desktop_hotkey_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>

#include "platform/core/console.h"
#include "platform/hotkey_service/gnome_hotkey_service.h"
#include "platform/hotkey_service/gnome_shortcut_question.h"
#include "platform/hotkey_service/kglobalaccel_hotkey_service.h"
#include "platform/hotkey_service/portal_hotkey_service.h"
#include "platform/hotkey_service/x11_hotkey_service.h"

namespace orvina::platform {

namespace {

bool waylandSession() {
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

HotKeyPath chooseHotKeyPath(const HotKeyDesktop& desktop) {
    if (!desktop.waylandSession) return HotKeyPath::x11;
    if (desktop.kglobalaccelRunning) return HotKeyPath::kglobalaccel;
    if (desktop.portalServesDesktop) return HotKeyPath::portal;
    if (desktop.gnomeKeybindings) return HotKeyPath::gnomeKeybindings;
    return HotKeyPath::commandLine;
}

HotKeyDesktop thisDesktop() {
    HotKeyDesktop d;
    d.waylandSession = waylandSession();
    if (!d.waylandSession) return d;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    d.kglobalaccelRunning = KGlobalAccelHotKeyService::isRunning(bus);
    d.portalServesDesktop =
        !d.kglobalaccelRunning &&
        portalBackendServesDesktop(portalBackendDirs(), qEnvironmentVariable("XDG_CURRENT_DESKTOP")) &&
        PortalHotKeyService::portalVersion(bus) >= 1;
    d.gnomeKeybindings = !d.kglobalaccelRunning && !d.portalServesDesktop &&
                         qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                             .split(QLatin1Char(':'))
                             .contains(QLatin1String("GNOME"), Qt::CaseInsensitive) &&
                         GnomeHotKeyService::isAvailable();
    return d;
}

DesktopHotKeys::DesktopHotKeys(std::function<void(QString what, std::function<void(bool)> answer)> consent)
    : _x11(std::make_unique<X11HotKeyService>()) {
    const HotKeyPath chosen = chooseHotKeyPath(thisDesktop());
    X11HotKeyService& x11 = *_x11;
    switch (chosen) {
    case HotKeyPath::x11:
    case HotKeyPath::commandLine: break;
    case HotKeyPath::kglobalaccel:
        _path = std::make_unique<KGlobalAccelHotKeyService>(QDBusConnection::sessionBus(), x11);
        break;
    case HotKeyPath::portal: {
        auto portal = std::make_unique<PortalHotKeyService>(QDBusConnection::sessionBus(), x11, 10000);
        // A refused or silent portal: the X11 grabs take the keys (the
        // portal hands them on), and Settings says how to bind them in the
        // desktop.
        portal->setFallback(&x11);
        _path = std::move(portal);
        break;
    }
    case HotKeyPath::gnomeKeybindings: {
        // A refusal leaves the keys to the X11 grabs; Settings then shows the
        // commands to bind by hand.
        // The keys start the entry point beside the program ("Orvina"), which
        // hands the action over without loading Qt.
        const QString entry = QCoreApplication::applicationDirPath() + QStringLiteral("/Orvina");
        _path = std::make_unique<GnomeHotKeyService>(
            x11, x11, std::move(consent), QFileInfo::exists(entry) ? entry : QCoreApplication::applicationFilePath());
        break;
    }
    }
    if (chosen == HotKeyPath::kglobalaccel)
        Console::print(QStringLiteral("Orvina: hotkeys go through the desktop's shortcut service (%1); they are "
                                      "listed under Orvina in the desktop's shortcut settings.")
                           .arg(QLatin1String(KGlobalAccelHotKeyService::kService)));
    else if (chosen == HotKeyPath::portal)
        Console::print(
            QStringLiteral("Orvina: hotkeys go through the desktop portal's GlobalShortcuts; the "
                           "desktop may ask once and has the last word on the keys."));
    else if (chosen == HotKeyPath::gnomeKeybindings)
        Console::print(
            QStringLiteral("Orvina: hotkeys become GNOME keyboard shortcuts that run \"Orvina --action=NAME\" "
                           "(once agreed); prompt hotkeys fire only over X11 windows."));
    else if (chosen == HotKeyPath::commandLine)
        Console::print(
            QStringLiteral("Orvina: this Wayland desktop offers no way to set hotkeys from Orvina; they "
                           "fire only over X11 windows. Bind \"Orvina --action=NAME\" in the "
                           "desktop's keyboard settings (Orvina --help lists the names)."));
}

DesktopHotKeys::~DesktopHotKeys() = default;

HotKeyService& DesktopHotKeys::service() { return _path ? *_path : static_cast<HotKeyService&>(*_x11); }

HotKeyPath hotKeyPathOf(HotKeyService& handedIn) {
    HotKeyService& service = handedIn.desktopService();
    if (dynamic_cast<KGlobalAccelHotKeyService*>(&service)) return HotKeyPath::kglobalaccel;
    if (auto* portal = dynamic_cast<PortalHotKeyService*>(&service))
        return portal->hasFailed() ? HotKeyPath::commandLine : HotKeyPath::portal;
    if (auto* gnome = dynamic_cast<GnomeHotKeyService*>(&service))
        return gnome->shortcutsAdded() ? HotKeyPath::gnomeKeybindings : HotKeyPath::commandLine;
    if (dynamic_cast<X11HotKeyService*>(&service) && waylandSession()) return HotKeyPath::commandLine;
    return HotKeyPath::x11;
}

GnomeHotKeyService* gnomeHotKeyService(HotKeyService& service) {
    return dynamic_cast<GnomeHotKeyService*>(&service.desktopService());
}

QCoro::Task<> setGnomeShortcutsAdded(bool add, GnomeHotKeyService* service) {
    keepGnomeShortcutChoice(add ? GnomeShortcutChoice::added : GnomeShortcutChoice::removed);
    if (!service) co_return;
    auto changing = add ? service->addShortcuts() : service->removeShortcuts();
    co_await changing;
}

QString hotKeyPathNotice(HotKeyPath path) {
    switch (path) {
    case HotKeyPath::x11: return {};
    case HotKeyPath::kglobalaccel:
        return QStringLiteral(
            "Hotkeys go through the desktop: they are listed under Orvina in System Settings → "
            "Shortcuts, where they can be changed too. A hotkey that does not act is not "
            "passed on to the program in front.");
    case HotKeyPath::portal:
        return QStringLiteral(
            "Hotkeys go through the desktop, which has the last word on the keys and may show "
            "them differently. A hotkey that does not act is not passed on to the program in "
            "front.");
    case HotKeyPath::gnomeKeybindings:
        return QStringLiteral(
            "Hotkeys are GNOME keyboard shortcuts: they are listed as \"Orvina: …\" in Settings → Keyboard → "
            "Custom Shortcuts and run \"Orvina --action=…\". They act on the press only, a hotkey that does "
            "not act is not passed on to the program in front, and prompt hotkeys work only while an X11 "
            "program is in front.");
    case HotKeyPath::commandLine: break;
    }
    return QStringLiteral(
        "Hotkeys cannot be set from Orvina on this desktop: they work only while an X11 program is in front. "
        "To use them everywhere, add a shortcut in the desktop's keyboard settings that runs the command below.");
}

QString desktopKeysOfAction(HotKeyService& handedIn, const QString& action) {
    HotKeyService& service = handedIn.desktopService();
    if (auto* kde = dynamic_cast<KGlobalAccelHotKeyService*>(&service)) return kde->desktopKeysOfAction(action);
    if (auto* portal = dynamic_cast<PortalHotKeyService*>(&service))
        return portal->hasFailed() ? QString() : portal->desktopKeysOfAction(action);
    if (auto* gnome = dynamic_cast<GnomeHotKeyService*>(&service)) return gnome->desktopKeysOfAction(action);
    return {};
}

QCoro::Task<QString> desktopRefusalOf(HotKeyService& handedIn, HotKey hotKey) {
    HotKeyService& service = handedIn.desktopService();
    if (auto* kde = dynamic_cast<KGlobalAccelHotKeyService*>(&service)) {
        auto asking = kde->refusalOf(std::move(hotKey));
        co_return co_await asking;
    }
    if (auto* gnome = dynamic_cast<GnomeHotKeyService*>(&service); gnome && gnome->shortcutsAdded())
        co_return GnomeHotKeyService::refusalOf(hotKey);
    co_return QString();
}

bool passesKeysOn(HotKeyPath path) { return path == HotKeyPath::x11 || path == HotKeyPath::commandLine; }

}  // namespace orvina::platform
