#include "tests/support/kglobalaccel_stand_in.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>
#include <QSettings>

namespace orvina::test {

namespace {

constexpr char kService[] = "org.kde.kglobalaccel";
constexpr char kPath[] = "/kglobalaccel";

int gConnections = 0;

QString keyOf(const QStringList& id) { return id.value(0) + '/' + id.value(1); }

// A component's object: the one call of it the program makes.
class ComponentObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kglobalaccel.Component")
public:
    ComponentObject(const KGlobalAccelStandIn& service, QString name, QObject* parent)
        : QObject(parent), _service(service), _name(std::move(name)) {}

public slots:
    Q_SCRIPTABLE QStringList shortcutNames() const { return _service.shortcutNames(_name); }

private:
    const KGlobalAccelStandIn& _service;
    QString _name;
};

}  // namespace

KGlobalAccelStandIn::KGlobalAccelStandIn(QString configFile)
    : _configFile(std::move(configFile)),
      _connectionName(QStringLiteral("kglobalaccel-stand-in-%1").arg(++gConnections)),
      _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, _connectionName)) {
    qDBusRegisterMetaType<QList<int>>();
}

KGlobalAccelStandIn::~KGlobalAccelStandIn() {
    vanish();
    QDBusConnection::disconnectFromBus(_connectionName);
}

bool KGlobalAccelStandIn::start() {
    if (!_bus.registerObject(QLatin1String(kPath), this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals))
        return false;
    load();
    return _bus.registerService(QLatin1String(kService));
}

void KGlobalAccelStandIn::vanish() {
    _bus.unregisterService(QLatin1String(kService));
    _bus.unregisterObject(QLatin1String(kPath));
    for (const QString& component : std::as_const(_components))
        _bus.unregisterObject(QStringLiteral("/component/") + component);
    qDeleteAll(findChildren<ComponentObject*>());
    _components.clear();
    _actions.clear();
}

void KGlobalAccelStandIn::exportComponent(const QString& component) {
    if (_components.contains(component)) return;
    _components.insert(component);
    _bus.registerObject(QStringLiteral("/component/") + component, new ComponentObject(*this, component, this),
                        QDBusConnection::ExportScriptableSlots);
}

QStringList KGlobalAccelStandIn::shortcutNames(const QString& component) const {
    QStringList names;
    for (const Action& a : _actions)
        if (a.id.value(0) == component) names << a.id.value(1);
    names.sort();
    return names;
}

// The file holds one group per component, one entry per action: its keys,
// then the component's and the action's names.
void KGlobalAccelStandIn::load() {
    if (_configFile.isEmpty()) return;
    QSettings file(_configFile, QSettings::IniFormat);
    for (const QString& component : file.childGroups()) {
        file.beginGroup(component);
        for (const QString& action : file.childKeys()) {
            const QStringList fields = file.value(action).toStringList();
            Action a{{component, action, fields.value(1), fields.value(2)}, {}};
            for (const QString& key : fields.value(0).split(u' ', Qt::SkipEmptyParts)) a.keys << key.toInt();
            _actions.insert(keyOf(a.id), a);
        }
        file.endGroup();
        exportComponent(component);
    }
}

void KGlobalAccelStandIn::save() const {
    if (_configFile.isEmpty()) return;
    QSettings file(_configFile, QSettings::IniFormat);
    file.clear();
    for (const Action& a : _actions) {
        QStringList keys;
        for (int key : a.keys) keys << QString::number(key);
        file.setValue(a.id.value(0) + u'/' + a.id.value(1), QStringList{keys.join(u' '), a.id.value(2), a.id.value(3)});
    }
    file.sync();
}

bool KGlobalAccelStandIn::hasAction(const QString& action) const {
    for (const Action& a : _actions)
        if (a.id.value(1) == action) return true;
    return false;
}

bool KGlobalAccelStandIn::refused() {
    if (_refuse) sendErrorReply(QDBusError::AccessDenied, QStringLiteral("refused by the test"));
    return _refuse;
}

void KGlobalAccelStandIn::doRegister(const QStringList& actionId) {
    if (refused() || actionId.size() < 4) return;
    Action& a = _actions[keyOf(actionId)];
    a.id = actionId;
    exportComponent(actionId.at(0));
    save();
}

QList<int> KGlobalAccelStandIn::setShortcut(const QStringList& actionId, const QList<int>& keys, uint) {
    if (refused()) return {};
    auto it = _actions.find(keyOf(actionId));
    if (it == _actions.end()) return {};
    QList<int> given;
    for (int key : keys) {
        bool taken = _elsewhere.contains(key);
        for (const Action& other : std::as_const(_actions))
            if (keyOf(other.id) != it.key() && other.keys.contains(key)) taken = true;
        if (!taken) given << key;
    }
    it->keys = given;
    save();
    return given;
}

bool KGlobalAccelStandIn::unRegister(const QStringList& actionId) {
    if (refused()) return false;
    const bool removed = _actions.remove(keyOf(actionId)) > 0;
    save();
    return removed;
}

bool KGlobalAccelStandIn::isGlobalShortcutAvailable(int key, const QString& component) {
    if (refused()) return false;
    if (_elsewhere.contains(key)) return false;
    for (const Action& a : std::as_const(_actions))
        if (a.id.value(0) != component && a.keys.contains(key)) return false;
    return true;
}

QDBusObjectPath KGlobalAccelStandIn::getComponent(const QString& componentUnique) {
    return QDBusObjectPath(QStringLiteral("/component/") + componentUnique);
}

void KGlobalAccelStandIn::emitComponent(const char* signal, const QString& action) {
    for (const Action& a : std::as_const(_actions)) {
        if (a.id.value(1) != action) continue;
        QDBusMessage m =
            QDBusMessage::createSignal(QStringLiteral("/component/") + a.id.value(0),
                                       QStringLiteral("org.kde.kglobalaccel.Component"), QLatin1String(signal));
        m << a.id.value(0) << action << qlonglong(QDateTime::currentMSecsSinceEpoch());
        _bus.send(m);
    }
}

void KGlobalAccelStandIn::press(const QString& action) { emitComponent("globalShortcutPressed", action); }

void KGlobalAccelStandIn::release(const QString& action) { emitComponent("globalShortcutReleased", action); }

void KGlobalAccelStandIn::change(const QString& action, const QList<int>& keys) {
    for (Action& a : _actions) {
        if (a.id.value(1) != action) continue;
        a.keys = keys;
        save();
        QDBusMessage m = QDBusMessage::createSignal(QLatin1String(kPath), QStringLiteral("org.kde.KGlobalAccel"),
                                                    QStringLiteral("yourShortcutGotChanged"));
        m << a.id << QVariant::fromValue(keys);
        _bus.send(m);
    }
}

}  // namespace orvina::test

#include "kglobalaccel_stand_in.moc"
