#include "tests/support/portal_stand_in.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTimer>

#include <utility>

namespace orvina::test {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.GlobalShortcuts";

int gConnections = 0;

}  // namespace

PortalStandIn::PortalStandIn()
    : _connectionName(QStringLiteral("portal-stand-in-%1").arg(++gConnections)),
      _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, _connectionName)) {
    qDBusRegisterMetaType<platform::PortalShortcut>();
    qDBusRegisterMetaType<QList<platform::PortalShortcut>>();
}

PortalStandIn::~PortalStandIn() {
    vanish();
    QDBusConnection::disconnectFromBus(_connectionName);
}

bool PortalStandIn::start() {
    if (!_bus.registerObject(QLatin1String(kPath), this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties))
        return false;
    return _bus.registerService(QLatin1String(kService));
}

void PortalStandIn::vanish() {
    _bus.unregisterService(QLatin1String(kService));
    _bus.unregisterObject(QLatin1String(kPath));
    _session.clear();
    _bound.clear();
}

QDBusObjectPath PortalStandIn::requestPath(const QVariantMap& options) const {
    QString sender = message().service().mid(1);
    sender.replace('.', '_');
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(sender, options.value(QStringLiteral("handle_token")).toString()));
}

void PortalStandIn::respond(const QDBusObjectPath& request, uint code, const QVariantMap& results) {
    if (_answer == Answer::never) return;
    QDBusMessage m = QDBusMessage::createSignal(request.path(), QStringLiteral("org.freedesktop.portal.Request"),
                                                QStringLiteral("Response"));
    m << (_answer == Answer::refuse ? 2u : code) << results;
    if (_answer == Answer::held) {
        _held << m;
        return;
    }
    // After the call's reply, as a portal does once the user has answered.
    QTimer::singleShot(0, this, [this, m] { _bus.send(m); });
}

void PortalStandIn::release() {
    const QList<QDBusMessage> held = std::exchange(_held, {});
    for (const QDBusMessage& m : held) _bus.send(m);
}

QDBusObjectPath PortalStandIn::CreateSession(const QVariantMap& options) {
    const QDBusObjectPath request = requestPath(options);
    QString sender = message().service().mid(1);
    sender.replace('.', '_');
    _session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                   .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
    ++_sessions;
    respond(request, 0, {{QStringLiteral("session_handle"), _session}});
    return request;
}

QList<platform::PortalShortcut> PortalStandIn::current() const {
    QList<platform::PortalShortcut> list;
    for (auto it = _bound.begin(); it != _bound.end(); ++it)
        list.append({it.key(), {{QStringLiteral("trigger_description"), _override.value(it.key(), it.value())}}});
    return list;
}

QDBusObjectPath PortalStandIn::BindShortcuts(const QDBusObjectPath& session,
                                             const QList<platform::PortalShortcut>& list, const QString&,
                                             const QVariantMap& options) {
    const QDBusObjectPath request = requestPath(options);
    ++_bindCalls;
    if (session.path() != _session) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session"));
        return {};
    }
    _bound.clear();
    for (const platform::PortalShortcut& s : list)
        _bound.insert(s.id, s.properties.value(QStringLiteral("preferred_trigger")).toString());
    respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(current())}});
    return request;
}

void PortalStandIn::emitKey(const char* signal, const QString& id) {
    QDBusMessage m = QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QLatin1String(signal));
    m << QVariant::fromValue(QDBusObjectPath(_session)) << id << qulonglong(0) << QVariantMap();
    _bus.send(m);
}

void PortalStandIn::activate(const QString& id) { emitKey("Activated", id); }

void PortalStandIn::deactivate(const QString& id) { emitKey("Deactivated", id); }

void PortalStandIn::change(const QString& id, const QString& trigger) {
    _override.insert(id, trigger);
    QDBusMessage m =
        QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("ShortcutsChanged"));
    m << QVariant::fromValue(QDBusObjectPath(_session)) << QVariant::fromValue(current());
    _bus.send(m);
}

}  // namespace orvina::test
