#include "platform/hotkey_service/portal_hotkey_service.h"

#include "platform/hotkey_service/hotkey_refusals.h"

#include "platform/core/error_guard.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <exception>

#include <qcoro/qcorodbuspendingreply.h>
#include <qcoro/qcorosignal.h>

#include "platform/core/console.h"
#include "platform/hotkey_service/desktop_key_names.h"
#include "platform/hotkey_service/x11_key_codes.h"

namespace orvina::platform {

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& s) {
    out.beginStructure();
    out << s.id << s.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& s) {
    in.beginStructure();
    in >> s.id >> s.properties;
    in.endStructure();
    return in;
}

namespace {

constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kImplInterface[] = "org.freedesktop.impl.portal.GlobalShortcuts";
// Changes this close together are bound at once.
constexpr int kBindDelayMs = 30;

void say(const QString& line) { Console::print(line); }

// Receives one request's Response.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void response(uint code, const QVariantMap& results) { emit answered(code, results); }
signals:
    void answered(uint code, const QVariantMap& results);
};

}  // namespace

QStringList portalBackendDirs() {
    QStringList dirs;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs << data + QStringLiteral("/xdg-desktop-portal/portals");
    return dirs;
}

bool portalBackendServesDesktop(const QStringList& portalDirs, const QString& currentDesktop) {
    const QStringList desktops = currentDesktop.toLower().split(':', Qt::SkipEmptyParts);
    if (desktops.isEmpty()) return false;
    for (const QString& dir : portalDirs) {
        for (const QFileInfo& file : QDir(dir).entryInfoList({QStringLiteral("*.portal")}, QDir::Files)) {
            // Key files with ';'-separated lists (QSettings would take ';' for a comment).
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly)) continue;
            QStringList interfaces, useIn;
            for (const QByteArray& raw : f.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(QLatin1String("Interfaces=")))
                    interfaces = line.mid(11).split(';', Qt::SkipEmptyParts);
                else if (line.startsWith(QLatin1String("UseIn=")))
                    useIn = line.mid(6).toLower().split(';', Qt::SkipEmptyParts);
            }
            if (!interfaces.contains(QLatin1String(kImplInterface))) continue;
            for (const QString& d : useIn)
                if (desktops.contains(d.trimmed())) return true;
        }
    }
    return false;
}

PortalHotKeyService::PortalHotKeyService(QDBusConnection bus, HotKeyService& inApp, int answerTimeoutMs,
                                         QObject* parent)
    : QObject(parent), _bus(std::move(bus)), _inApp(inApp), _timeoutMs(answerTimeoutMs) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    _bindSoon = new QTimer(this);
    _bindSoon->setSingleShot(true);
    _bindSoon->setInterval(kBindDelayMs);
    connect(_bindSoon, &QTimer::timeout, this, [this] { bindAll(); });
    _watcher = new QDBusServiceWatcher(
        QLatin1String(kService), _bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (_failed) return;
        _session.clear();
        _held.clear();
        say(
            QStringLiteral("Orvina: the desktop portal left the session bus; the hotkeys are bound again when it "
                           "is back."));
    });
    connect(_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (_failed) return;
        say(QStringLiteral("Orvina: the desktop portal is back; binding the hotkeys again."));
        _session.clear();
        scheduleBind();
    });
    const QString service = QLatin1String(kService), path = QLatin1String(kPath), iface = QLatin1String(kInterface);
    _bus.connect(service, path, iface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    _bus.connect(service, path, iface, QStringLiteral("Deactivated"), this,
                 SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    _bus.connect(service, path, iface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusObjectPath, QList<orvina::platform::PortalShortcut>)));
}

PortalHotKeyService::~PortalHotKeyService() = default;

uint PortalHotKeyService::portalVersion(const QDBusConnection& bus) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QLatin1String(kInterface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(m, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    return reply.arguments().at(0).value<QDBusVariant>().variant().toUInt();
}

QCoro::Task<std::pair<uint, QVariantMap>> PortalHotKeyService::request(const QString& method, QVariantList arguments,
                                                                       const QString& token) {
    // The Response comes on a path made of our bus name and the token;
    // listening before the call means an early answer is not missed.
    QString sender = _bus.baseService().mid(1);
    sender.replace('.', '_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    ResponseWaiter waiter;
    _bus.connect(QLatin1String(kService), path, QStringLiteral("org.freedesktop.portal.Request"),
                 QStringLiteral("Response"), &waiter, SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), method);
    call.setArguments(arguments);
    QPointer<ResponseWaiter> alive(&waiter);
    // The answer may arrive while the call's reply is awaited: catch it.
    std::optional<std::pair<uint, QVariantMap>> early;
    connect(&waiter, &ResponseWaiter::answered, &waiter,
            [&early](uint code, const QVariantMap& results) { early.emplace(code, results); });
    QDBusPendingReply<QDBusObjectPath> sent = _bus.asyncCall(call, _timeoutMs);
    co_await sent;
    std::pair<uint, QVariantMap> outcome{3, {}};
    if (!sent.isError()) {
        if (!early) {
            auto answer = co_await qCoro(&waiter, &ResponseWaiter::answered, std::chrono::milliseconds(_timeoutMs));
            if (answer) outcome = {std::get<0>(*answer), std::get<1>(*answer)};
        } else {
            outcome = *early;
        }
    }
    _bus.disconnect(QLatin1String(kService), path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), &waiter, SLOT(response(uint, QVariantMap)));
    co_return outcome;
}

void PortalHotKeyService::scheduleBind() {
    if (_failed) return;
    _bindSoon->start();
}

QVariantList PortalHotKeyService::createSessionArguments(const QString& token) {
    return {QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), QStringLiteral("orvina_session")}}};
}

QVariantList PortalHotKeyService::bindArguments(const QString& token) const {
    QList<PortalShortcut> shortcuts;
    for (const Registration& r : _system)
        shortcuts.append(
            {desktopIdOf(r.hotKey),
             {{QStringLiteral("description"), r.hotKey.title.isEmpty() ? readableKeysOf(r.hotKey) : r.hotKey.title},
              {QStringLiteral("preferred_trigger"), r.trigger}}});
    return {QVariant::fromValue(QDBusObjectPath(_session)), QVariant::fromValue(shortcuts), QString(),
            QVariantMap{{QStringLiteral("handle_token"), token}}};
}

QCoro::Task<> PortalHotKeyService::bindAll() {
    if (_failed) co_return;
    if (_binding) {
        _bindAgain = true;
        co_return;
    }
    _binding = true;
    QPointer<PortalHotKeyService> alive(this);
    do {
        _bindAgain = false;
        if (_session.isEmpty()) {
            const QString token = QStringLiteral("orvina%1").arg(++_requests);
            const std::pair<uint, QVariantMap> made =
                co_await request(QStringLiteral("CreateSession"), createSessionArguments(token), token);
            if (!alive) co_return;
            if (made.first != 0) {
                fail(made.first == 3 ? QStringLiteral("the desktop portal did not answer")
                                     : QStringLiteral("the desktop portal refused a shortcut session"));
                co_return;
            }
            _session = made.second.value(QStringLiteral("session_handle")).toString();
        }
        const QString token = QStringLiteral("orvina%1").arg(++_requests);
        const std::pair<uint, QVariantMap> answer =
            co_await request(QStringLiteral("BindShortcuts"), bindArguments(token), token);
        if (!alive) co_return;
        if (answer.first != 0) {
            fail(answer.first == 3 ? QStringLiteral("the desktop portal did not answer")
                                   : QStringLiteral("the desktop portal refused the hotkeys"));
            co_return;
        }
        QList<PortalShortcut> given;
        answer.second.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> given;
        takeShortcuts(given);
    } while (_bindAgain);
    _binding = false;
    emit bound();
}

void PortalHotKeyService::takeShortcuts(const QList<PortalShortcut>& shortcuts) {
    for (const PortalShortcut& s : shortcuts) {
        for (Registration& r : _system) {
            if (desktopIdOf(r.hotKey) != s.id) continue;
            const QString keys = s.properties.value(QStringLiteral("trigger_description")).toString();
            if (keys == r.desktopKeys) break;
            r.desktopKeys = keys;
            emit keysChanged(r.hotKey.identifier, keys);
            break;
        }
    }
}

void PortalHotKeyService::fail(const QString& why) {
    _failed = true;
    _binding = false;
    say(QStringLiteral("Orvina: %1; the hotkeys fire only over X11 windows now (Settings → Chat says how to bind "
                       "them in the desktop's settings).")
            .arg(why));
    std::vector<Registration> left;
    left.swap(_system);
    if (_fallback) {
        for (Registration& r : left) {
            // Each one the fallback takes; a refusal there leaves the key
            // unset, and Settings says why.
            runDetached([](HotKeyService* to, Registration r) -> QCoro::Task<> {
                try {
                    co_await to->registerHotKey(r.hotKey, r.keyDown, r.keyUp, r.acts);
                    HotKeyRefusals::instance().accepted(r.hotKey);
                } catch (const HotKeyError& e) {
                    HotKeyRefusals::instance().refused(r.hotKey, QString::fromUtf8(e.what()));
                }
            }(_fallback, std::move(r)));
        }
    }
    emit failed(why);
}

QCoro::Task<> PortalHotKeyService::registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                                  HotKeyCondition acts) {
    if (hotKey.scope == HotKeyScope::inapp) {
        co_await _inApp.registerHotKey(std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts));
        co_return;
    }
    if (_failed && _fallback) {
        co_await _fallback->registerHotKey(std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts));
        co_return;
    }
    if (!isKnownKeyName(hotKey.keyCode)) throw HotKeyError("unknown key name: " + hotKey.keyCode.toStdString());
    const std::optional<QString> trigger = portalTriggerOf(hotKey);
    if (!trigger)
        throw HotKeyError("the key combination " + readableKeysOf(hotKey).toStdString() +
                          " cannot be set through the desktop portal");
    std::erase_if(_system, [&](const Registration& r) {
        return r.hotKey.identifier == hotKey.identifier || desktopIdOf(r.hotKey) == desktopIdOf(hotKey);
    });
    _system.push_back({hotKey, std::move(keyDown), std::move(keyUp), std::move(acts), *trigger, {}});
    scheduleBind();
}

QCoro::Task<> PortalHotKeyService::unregisterHotKeys(QStringList identifiers) {
    _held.releaseGone(identifiers, this);
    const auto before = _system.size();
    std::erase_if(_system, [&](const Registration& r) { return identifiers.contains(r.hotKey.identifier); });
    if (_system.size() != before) scheduleBind();
    if (_failed && _fallback) co_await _fallback->unregisterHotKeys(identifiers);
    co_await _inApp.unregisterHotKeys(identifiers);
}

QCoro::Task<> PortalHotKeyService::unregisterAll() {
    _held.releaseAll(this);
    if (!_system.empty()) scheduleBind();
    _system.clear();
    if (_failed && _fallback && _fallback != &_inApp) co_await _fallback->unregisterAll();
    co_await _inApp.unregisterAll();
}

QString PortalHotKeyService::desktopKeysOfAction(const QString& action) const {
    for (const Registration& r : _system)
        if (!action.isEmpty() && r.hotKey.action == action) return desktopKeys(r.hotKey.identifier);
    return {};
}

QString PortalHotKeyService::desktopKeys(const QString& identifier) const {
    for (const Registration& r : _system)
        if (r.hotKey.identifier == identifier) return r.desktopKeys;
    return {};
}

void PortalHotKeyService::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                      const QVariantMap&) {
    if (session.path() != _session) return;
    for (const Registration& r : _system) {
        if (desktopIdOf(r.hotKey) != id) continue;
        if (_held.isHeld(r.hotKey.identifier)) return;  // a repeat
        const Registration copy = r;                    // the handler may unregister everything
        if (copy.acts && !copy.acts()) return;
        _held.press(copy.hotKey.identifier, copy.hotKey, copy.keyDown, copy.keyUp);
        return;
    }
}

void PortalHotKeyService::onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                        const QVariantMap&) {
    if (session.path() != _session) return;
    for (const Registration& r : _system)
        if (desktopIdOf(r.hotKey) == id) return _held.release(r.hotKey.identifier);
}

void PortalHotKeyService::onShortcutsChanged(const QDBusObjectPath& session, const QList<PortalShortcut>& shortcuts) {
    if (session.path() != _session) return;
    takeShortcuts(shortcuts);
}

}  // namespace orvina::platform

#include "portal_hotkey_service.moc"
