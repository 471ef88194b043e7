#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/hotkey_service/portal_hotkey_service.h"

namespace orvina::test {

// The desktop portal's GlobalShortcuts (org.freedesktop.portal.Desktop,
// version 1) on the test's session bus, on a connection of its own: the
// documented calls (CreateSession, BindShortcuts, ListShortcuts), their
// Response on the request object, and the Activated, Deactivated and
// ShortcutsChanged signals, with a control side for the test.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    // How the desktop answers requests: held answers wait for release().
    enum class Answer { grant, refuse, never, held };

    PortalStandIn();
    ~PortalStandIn() override;

    bool start();
    // Leaves the bus and forgets its sessions.
    void vanish();

    void setAnswer(Answer answer) { _answer = answer; }
    // Sends the held answers (granted), in the order of their requests.
    void release();
    int heldAnswers() const { return int(_held.size()); }
    // The desktop gives this trigger instead of the one preferred (the user
    // chose it in the desktop's dialog).
    void overrideTrigger(const QString& id, const QString& trigger) { _override.insert(id, trigger); }
    // The user pressing and releasing a shortcut.
    void activate(const QString& id);
    void deactivate(const QString& id);
    // The user changing a shortcut's keys in the desktop's settings.
    void change(const QString& id, const QString& trigger);

    // What the program bound last: id -> preferred trigger.
    QHash<QString, QString> bound() const { return _bound; }
    int sessionsMade() const { return _sessions; }
    int bindCalls() const { return _bindCalls; }
    uint version() const { return 1; }

public slots:
    Q_SCRIPTABLE QDBusObjectPath CreateSession(const QVariantMap& options);
    Q_SCRIPTABLE QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                               const QList<orvina::platform::PortalShortcut>& shortcuts,
                                               const QString& parentWindow, const QVariantMap& options);

private:
    QDBusObjectPath requestPath(const QVariantMap& options) const;
    void respond(const QDBusObjectPath& request, uint code, const QVariantMap& results);
    QList<platform::PortalShortcut> current() const;
    void emitKey(const char* signal, const QString& id);

    QString _connectionName;
    QDBusConnection _bus;
    Answer _answer = Answer::grant;
    QString _session;
    int _sessions = 0;
    int _bindCalls = 0;
    QHash<QString, QString> _bound;
    QHash<QString, QString> _override;
    QList<QDBusMessage> _held;
};

}  // namespace orvina::test
