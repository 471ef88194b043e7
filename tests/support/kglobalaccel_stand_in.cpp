#include "tests/support/kglobalaccel_stand_in.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>

namespace orvina::test {

namespace {

constexpr char kService[] = "org.kde.kglobalaccel";
constexpr char kPath[] = "/kglobalaccel";

int gConnections = 0;

QString keyOf(const QStringList& id) { return id.value(0) + '/' + id.value(1); }

}  // namespace

KGlobalAccelStandIn::KGlobalAccelStandIn()
    : _connectionName(QStringLiteral("kglobalaccel-stand-in-%1").arg(++gConnections)),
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
    return _bus.registerService(QLatin1String(kService));
}

void KGlobalAccelStandIn::vanish() {
    _bus.unregisterService(QLatin1String(kService));
    _bus.unregisterObject(QLatin1String(kPath));
    _actions.clear();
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
    return given;
}

bool KGlobalAccelStandIn::unRegister(const QStringList& actionId) {
    if (refused()) return false;
    return _actions.remove(keyOf(actionId)) > 0;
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
        QDBusMessage m = QDBusMessage::createSignal(QLatin1String(kPath), QStringLiteral("org.kde.KGlobalAccel"),
                                                    QStringLiteral("yourShortcutGotChanged"));
        m << a.id << QVariant::fromValue(keys);
        _bus.send(m);
    }
}

}  // namespace orvina::test
