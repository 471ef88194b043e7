#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <vector>

#include "platform/hotkey_service/held_actions.h"
#include "platform/hotkey_service/hotkey_service.h"

class QDBusServiceWatcher;

namespace orvina::platform {

// System hotkeys through KDE's shortcut service (org.kde.kglobalaccel on
// the session bus), which delivers them whichever window, Wayland or X11,
// has the focus.
//
// Each system hotkey is one action of the component "orvina" (shown as
// "Orvina" in the desktop's shortcut settings), named by the hotkey's
// desktop id ("main-window") and listed by its title ("Open the main
// window"), with the user's key set as its current key. The desktop keeps
// the actions after the program ends, so removing every registration also
// removes those earlier runs left. The service's
// globalShortcutPressed and globalShortcutReleased are the key-down and
// key-up. A key the service gives to another action is refused with
// HotKeyError, the registration undone. When the user changes a key in the
// desktop's settings, keysChanged reports the keys the desktop now has.
//
// A hotkey removed while its key is held gets its key-up then.
//
// A condition that fails only keeps the action from running: the desktop
// has taken the key and nothing hands it on to the program in front.
//
// When the service leaves the bus, the registrations are kept; when it is
// back they are made again, and both are said on the console.
//
// In-app hotkeys go to inApp (the X11 service's event filter).
class KGlobalAccelHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.kde.kglobalaccel";

    KGlobalAccelHotKeyService(QDBusConnection bus, HotKeyService& inApp, QObject* parent = nullptr);
    ~KGlobalAccelHotKeyService() override;

    // Whether the shortcut service runs on bus now (it is not started for
    // the question).
    static bool isRunning(const QDBusConnection& bus);

    QCoro::Task<> registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                 HotKeyCondition acts = {}) override;
    QCoro::Task<> unregisterHotKeys(QStringList identifiers) override;
    QCoro::Task<> unregisterAll() override;

    // The keys the desktop has for a registered hotkey, as the user reads
    // them; empty when unknown.
    QString desktopKeys(const QString& identifier) const;
    // The same for the hotkey that runs a command-line action ("quick-chat").
    QString desktopKeysOfAction(const QString& action) const;
    // Why the service would refuse hotKey (another program's shortcut holds
    // its key); empty when it would take it or does not answer.
    QCoro::Task<QString> refusalOf(HotKey hotKey);

signals:
    void keysChanged(const QString& identifier, const QString& keys);
    // The service left the bus (false) or came back and took the hotkeys
    // again (true).
    void serviceAvailable(bool available);

private slots:
    void onPressed(const QString& component, const QString& action, qlonglong timestamp);
    void onReleased(const QString& component, const QString& action, qlonglong timestamp);
    void onShortcutChanged(const QStringList& actionId, const QList<int>& keys);

private:
    struct Registration {
        HotKey hotKey;
        HotKeyHandler keyDown;
        HotKeyHandler keyUp;
        HotKeyCondition acts;
        int qtKey = 0;
        QList<int> desktopKeys;
    };
    // Registers the action and sets its key; the keys the service gave.
    QCoro::Task<QList<int>> bind(const HotKey& hotKey, int qtKey);
    QCoro::Task<> unbind(const HotKey& hotKey);
    // Removes every action the desktop holds for the component.
    QCoro::Task<> removeLeftovers();
    QCoro::Task<> registerAgain();
    void connectComponent();

    QDBusConnection _bus;
    HotKeyService& _inApp;
    QDBusServiceWatcher* _watcher = nullptr;
    bool _componentConnected = false;
    std::vector<Registration> _system;
    // The key-ups owed, by identifier; a hotkey removed while held gets its
    // key-up as it goes (the desktop sends no release for it).
    HeldActions _held;
};

}  // namespace orvina::platform
