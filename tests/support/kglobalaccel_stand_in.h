#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace orvina::test {

// KDE's shortcut service (org.kde.kglobalaccel) on the test's session bus,
// on a connection of its own: the documented calls a program makes
// (doRegister, setShortcut, unRegister, getComponent, the component's
// shortcutNames) and the signals it receives (the component's
// globalShortcutPressed/Released, the service's yourShortcutGotChanged),
// with a control side for the test.
//
// Given a configuration file, it keeps the actions there as KDE keeps them
// in kglobalshortcutsrc: they outlive the program that registered them and
// still hold their keys, and a stand-in started on the same file has them.
class KGlobalAccelStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")
public:
    explicit KGlobalAccelStandIn(QString configFile = {});
    ~KGlobalAccelStandIn() override;

    // Takes the name (and reads the configuration file); false when the bus
    // refused.
    bool start();
    // Leaves the bus and forgets every action (a service that ended; the
    // configuration file keeps them).
    void vanish();

    // What the program registered: component/action -> keys.
    struct Action {
        QStringList id;  // component, action, component's name, action's name
        QList<int> keys;
    };
    QList<Action> actions() const { return _actions.values(); }
    bool hasAction(const QString& action) const;

    // The user pressing and releasing an action's key.
    void press(const QString& action);
    void release(const QString& action);
    // The user giving an action other keys in the desktop's settings.
    void change(const QString& action, const QList<int>& keys);
    // Another program's action holds this key.
    void holdElsewhere(int key) { _elsewhere.insert(key); }
    // Every call answers with an error.
    void refuseCalls(bool refuse) { _refuse = refuse; }

public slots:
    Q_SCRIPTABLE void doRegister(const QStringList& actionId);
    Q_SCRIPTABLE QList<int> setShortcut(const QStringList& actionId, const QList<int>& keys, uint flags);
    Q_SCRIPTABLE bool unRegister(const QStringList& actionId);
    Q_SCRIPTABLE QDBusObjectPath getComponent(const QString& componentUnique);
    // Whether no other component's action, nor another program, holds key.
    Q_SCRIPTABLE bool isGlobalShortcutAvailable(int key, const QString& component);

    // The component's action names (org.kde.kglobalaccel.Component).
    QStringList shortcutNames(const QString& component) const;

private:
    bool refused();
    void emitComponent(const char* signal, const QString& action);
    void exportComponent(const QString& component);
    void load();
    void save() const;

    QString _configFile;
    QSet<QString> _components;  // exported on the bus
    QString _connectionName;
    QDBusConnection _bus;
    QHash<QString, Action> _actions;  // by component + '/' + action
    QSet<int> _elsewhere;
    bool _refuse = false;
};

}  // namespace orvina::test
