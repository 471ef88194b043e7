#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

#include "platform/hotkey_service/held_actions.h"
#include "platform/hotkey_service/hotkey_service.h"

class QDBusServiceWatcher;
class QTimer;

namespace orvina::platform {

// A shortcut as the desktop portal's GlobalShortcuts lists them: its id and
// its properties (description, preferred_trigger, trigger_description).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut);

// Whether a portal backend of the current desktop offers GlobalShortcuts:
// a *.portal file in one of portalDirs whose Interfaces name
// org.freedesktop.impl.portal.GlobalShortcuts and whose UseIn names one of
// the desktops of currentDesktop (XDG_CURRENT_DESKTOP, colon-separated).
// The portal front end answers with any installed backend, so its interface
// alone proves nothing.
bool portalBackendServesDesktop(const QStringList& portalDirs, const QString& currentDesktop);
// The folders the front end reads its backends from ($XDG_DATA_DIRS/xdg-desktop-portal/portals).
QStringList portalBackendDirs();

// System hotkeys through the desktop portal's GlobalShortcuts (version 1 or
// later), on one session per run.
//
// Registrations are gathered and bound together (BindShortcuts with every
// system hotkey, the user's keys as preferred triggers) a moment after the
// last change, so a start that registers ten keys asks the desktop once.
// Activated and Deactivated are the key-down and key-up. The trigger
// descriptions the desktop answers with (the desktop has the last word on
// the keys) are kept and reported through keysChanged.
//
// A portal that refuses the session or the binding, or does not answer in
// answerTimeoutMs, makes this service give up: failed() says why, and the
// registrations it holds are handed to the fallback service. A portal that
// leaves the bus and comes back gets a new session and the keys again, said
// on the console.
//
// A hotkey removed while its key is held gets its key-up then. A condition
// that fails only keeps the action from running.
// In-app hotkeys go to inApp.
class PortalHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";

    PortalHotKeyService(QDBusConnection bus, HotKeyService& inApp, int answerTimeoutMs = 10000,
                        QObject* parent = nullptr);
    ~PortalHotKeyService() override;

    // The GlobalShortcuts version the portal reports, 0 when none answers.
    static uint portalVersion(const QDBusConnection& bus);

    // Where the registrations go after a failure (none: they are dropped).
    void setFallback(HotKeyService* fallback) { _fallback = fallback; }

    QCoro::Task<> registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                 HotKeyCondition acts = {}) override;
    QCoro::Task<> unregisterHotKeys(QStringList identifiers) override;
    QCoro::Task<> unregisterAll() override;

    // The keys the desktop gave a hotkey, as it describes them; empty when
    // unknown.
    QString desktopKeys(const QString& identifier) const;
    // The same for the hotkey that runs a command-line action ("quick-chat").
    QString desktopKeysOfAction(const QString& action) const;
    bool hasFailed() const { return _failed; }

signals:
    void keysChanged(const QString& identifier, const QString& keys);
    // The keys the desktop holds now are bound (after each binding).
    void bound();
    void failed(const QString& why);

private slots:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);
    void onShortcutsChanged(const QDBusObjectPath& session, const QList<orvina::platform::PortalShortcut>& shortcuts);

private:
    struct Registration {
        HotKey hotKey;
        HotKeyHandler keyDown;
        HotKeyHandler keyUp;
        HotKeyCondition acts;
        QString trigger;
        QString desktopKeys;
    };
    // A portal request: the call, then its Response (code, results); code 3
    // when no answer came in time or the call failed.
    QCoro::Task<std::pair<uint, QVariantMap>> request(const QString& method, QVariantList arguments,
                                                      const QString& token);
    QCoro::Task<> bindAll();
    static QVariantList createSessionArguments(const QString& token);
    QVariantList bindArguments(const QString& token) const;
    void scheduleBind();
    void fail(const QString& why);
    void takeShortcuts(const QList<PortalShortcut>& shortcuts);

    QDBusConnection _bus;
    HotKeyService& _inApp;
    HotKeyService* _fallback = nullptr;
    int _timeoutMs;
    QDBusServiceWatcher* _watcher = nullptr;
    QTimer* _bindSoon = nullptr;
    QString _session;  // the session's object path, once made
    bool _binding = false;
    bool _bindAgain = false;
    bool _failed = false;
    int _requests = 0;
    std::vector<Registration> _system;
    HeldActions _held;  // key-ups owed
};

}  // namespace orvina::platform

Q_DECLARE_METATYPE(orvina::platform::PortalShortcut)
