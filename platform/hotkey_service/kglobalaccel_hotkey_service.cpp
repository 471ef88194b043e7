#include "platform/hotkey_service/kglobalaccel_hotkey_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

#include <exception>

#include <qcoro/qcorodbuspendingreply.h>

#include "platform/core/console.h"
#include "platform/hotkey_service/desktop_key_names.h"
#include "platform/hotkey_service/x11_key_codes.h"

namespace orvina::platform {

namespace {

constexpr char kPath[] = "/kglobalaccel";
constexpr char kInterface[] = "org.kde.KGlobalAccel";
constexpr char kComponentInterface[] = "org.kde.kglobalaccel.Component";
constexpr char kComponentPath[] = "/component/orvina";
constexpr char kComponent[] = "orvina";
constexpr char kComponentName[] = "Orvina";
// setShortcut flags: set the key as the current one, not the stored one.
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;

// The action's id: the component, the action's fixed name, and how the
// desktop's settings list both.
QStringList actionId(const QString& name, const QString& title) {
    return {QLatin1String(kComponent), name, QLatin1String(kComponentName), title};
}
QStringList actionId(const HotKey& hotKey) {
    return actionId(desktopIdOf(hotKey), hotKey.title.isEmpty() ? readableKeysOf(hotKey) : hotKey.title);
}

QDBusMessage call(const char* method, const QVariantList& arguments) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QLatin1String(KGlobalAccelHotKeyService::kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QLatin1String(method));
    m.setArguments(arguments);
    m.setAutoStartService(false);
    return m;
}

void say(const QString& line) { Console::print(line); }

}  // namespace

KGlobalAccelHotKeyService::KGlobalAccelHotKeyService(QDBusConnection bus, HotKeyService& inApp, QObject* parent)
    : QObject(parent), _bus(std::move(bus)), _inApp(inApp) {
    qDBusRegisterMetaType<QList<int>>();
    _watcher = new QDBusServiceWatcher(
        QLatin1String(kService), _bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        say(QStringLiteral("Orvina: the desktop's shortcut service (%1) left the session bus; the hotkeys are "
                           "registered again when it is back.")
                .arg(QLatin1String(kService)));
        emit serviceAvailable(false);
    });
    connect(_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerAgain(); });
    _bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                 QStringLiteral("yourShortcutGotChanged"), this, SLOT(onShortcutChanged(QStringList, QList<int>)));
    connectComponent();
}

KGlobalAccelHotKeyService::~KGlobalAccelHotKeyService() = default;

bool KGlobalAccelHotKeyService::isRunning(const QDBusConnection& bus) {
    return bus.isConnected() && bus.interface()->isServiceRegistered(QLatin1String(kService)).value();
}

void KGlobalAccelHotKeyService::connectComponent() {
    if (_componentConnected) return;
    // The component's object is fixed by its name; the signals are matched
    // whether or not it exists yet.
    const bool pressed =
        _bus.connect(QLatin1String(kService), QLatin1String(kComponentPath), QLatin1String(kComponentInterface),
                     QStringLiteral("globalShortcutPressed"), this, SLOT(onPressed(QString, QString, qlonglong)));
    const bool released =
        _bus.connect(QLatin1String(kService), QLatin1String(kComponentPath), QLatin1String(kComponentInterface),
                     QStringLiteral("globalShortcutReleased"), this, SLOT(onReleased(QString, QString, qlonglong)));
    _componentConnected = pressed && released;
}

QCoro::Task<QList<int>> KGlobalAccelHotKeyService::bind(const HotKey& hotKey, int qtKey) {
    const QStringList id = actionId(hotKey);
    QDBusPendingReply<> registered = _bus.asyncCall(call("doRegister", {id}));
    co_await registered;
    if (registered.isError())
        throw HotKeyError("the desktop's shortcut service refused the hotkey: " +
                          registered.error().message().toStdString());
    QDBusPendingReply<QList<int>> set =
        _bus.asyncCall(call("setShortcut", {id, QVariant::fromValue(QList<int>{qtKey}), kSetPresent | kNoAutoloading}));
    co_await set;
    if (set.isError())
        throw HotKeyError("the desktop's shortcut service refused the hotkey: " + set.error().message().toStdString());
    co_return set.value();
}

QCoro::Task<> KGlobalAccelHotKeyService::unbind(const HotKey& hotKey) {
    QDBusPendingReply<bool> done = _bus.asyncCall(call("unRegister", {actionId(hotKey)}));
    co_await done;
}

QCoro::Task<> KGlobalAccelHotKeyService::removeLeftovers() {
    // The desktop keeps a program's actions, with their keys, after it ends;
    // those of earlier runs would hold the keys this run asks for.
    QDBusMessage list =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kComponentPath),
                                       QLatin1String(kComponentInterface), QStringLiteral("shortcutNames"));
    list.setAutoStartService(false);
    QDBusPendingReply<QStringList> names = _bus.asyncCall(list);
    co_await names;
    if (names.isError()) co_return;  // no component yet: nothing was left
    QPointer<KGlobalAccelHotKeyService> alive(this);
    for (const QString& name : names.value()) {
        QDBusPendingReply<bool> done = _bus.asyncCall(call("unRegister", {actionId(name, QString())}));
        co_await done;
        if (!alive) co_return;
    }
}

QCoro::Task<> KGlobalAccelHotKeyService::registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                                        HotKeyCondition acts) {
    if (hotKey.scope == HotKeyScope::inapp) {
        co_await _inApp.registerHotKey(std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts));
        co_return;
    }
    if (!isKnownKeyName(hotKey.keyCode)) throw HotKeyError("unknown key name: " + hotKey.keyCode.toStdString());
    const std::optional<int> qtKey = qtKeyCodeOf(hotKey);
    if (!qtKey)
        throw HotKeyError("the key combination " + readableKeysOf(hotKey).toStdString() +
                          " cannot be set through the desktop's shortcut service");
    QPointer<KGlobalAccelHotKeyService> alive(this);
    const QList<int> given = co_await bind(hotKey, *qtKey);
    if (!alive) co_return;
    if (!given.contains(*qtKey)) {
        co_await unbind(hotKey);
        throw HotKeyError("the key combination " + readableKeysOf(hotKey).toStdString() +
                          " is taken by another program");
    }
    std::erase_if(_system, [&](const Registration& r) {
        return r.hotKey.identifier == hotKey.identifier || desktopIdOf(r.hotKey) == desktopIdOf(hotKey);
    });
    _system.push_back({hotKey, std::move(keyDown), std::move(keyUp), std::move(acts), *qtKey, given});
}

QCoro::Task<> KGlobalAccelHotKeyService::unregisterHotKeys(QStringList identifiers) {
    _held.releaseGone(identifiers, this);
    QList<HotKey> gone;
    for (const Registration& r : _system)
        if (identifiers.contains(r.hotKey.identifier)) gone << r.hotKey;
    std::erase_if(_system, [&](const Registration& r) { return identifiers.contains(r.hotKey.identifier); });
    QPointer<KGlobalAccelHotKeyService> alive(this);
    for (const HotKey& hotKey : gone) {
        co_await unbind(hotKey);
        if (!alive) co_return;
    }
    co_await _inApp.unregisterHotKeys(identifiers);
}

QCoro::Task<> KGlobalAccelHotKeyService::unregisterAll() {
    _held.releaseAll(this);
    QList<HotKey> gone;
    for (const Registration& r : _system) gone << r.hotKey;
    _system.clear();
    QPointer<KGlobalAccelHotKeyService> alive(this);
    for (const HotKey& hotKey : gone) {
        co_await unbind(hotKey);
        if (!alive) co_return;
    }
    // Then whatever earlier runs left.
    co_await removeLeftovers();
    if (!alive) co_return;
    co_await _inApp.unregisterAll();
}

QCoro::Task<> KGlobalAccelHotKeyService::registerAgain() {
    QPointer<KGlobalAccelHotKeyService> alive(this);
    int again = 0;
    // A copy: the list may change while the calls are out.
    const std::vector<Registration> registrations = _system;
    for (const Registration& r : registrations) {
        try {
            const QList<int> given = co_await bind(r.hotKey, r.qtKey);
            if (!alive) co_return;
            if (given.contains(r.qtKey)) ++again;
        } catch (const HotKeyError&) {
            if (!alive) co_return;
        }
    }
    say(QStringLiteral("Orvina: the desktop's shortcut service is back; %1 of %2 hotkeys registered again.")
            .arg(again)
            .arg(registrations.size()));
    emit serviceAvailable(true);
}

QCoro::Task<QString> KGlobalAccelHotKeyService::refusalOf(HotKey hotKey) {
    const std::optional<int> qtKey = qtKeyCodeOf(hotKey);
    if (!qtKey)
        co_return QStringLiteral("the key combination %1 cannot be set through the desktop's shortcut service")
            .arg(readableKeysOf(hotKey));
    QDBusPendingReply<bool> free =
        _bus.asyncCall(call("isGlobalShortcutAvailable", {*qtKey, QLatin1String(kComponent)}));
    co_await free;
    if (free.isError() || free.value()) co_return QString();
    co_return QStringLiteral("the key combination %1 is taken by another program").arg(readableKeysOf(hotKey));
}

QString KGlobalAccelHotKeyService::desktopKeysOfAction(const QString& action) const {
    for (const Registration& r : _system)
        if (!action.isEmpty() && r.hotKey.action == action) return desktopKeys(r.hotKey.identifier);
    return {};
}

QString KGlobalAccelHotKeyService::desktopKeys(const QString& identifier) const {
    for (const Registration& r : _system) {
        if (r.hotKey.identifier != identifier) continue;
        QStringList keys;
        for (int key : r.desktopKeys)
            if (key) keys << QKeySequence(key).toString(QKeySequence::PortableText);
        return keys.join(QLatin1String(", ")).replace(QLatin1String("Meta+"), QLatin1String("Super+"));
    }
    return {};
}

void KGlobalAccelHotKeyService::onPressed(const QString& component, const QString& action, qlonglong) {
    if (component != QLatin1String(kComponent)) return;
    for (const Registration& r : _system) {
        if (desktopIdOf(r.hotKey) != action) continue;
        const QString& id = r.hotKey.identifier;
        if (_held.isHeld(id)) return;  // a repeat
        const Registration copy = r;   // the handler may unregister everything
        if (copy.acts && !copy.acts()) return;
        _held.press(copy.hotKey.identifier, copy.hotKey, copy.keyDown, copy.keyUp);
        return;
    }
}

void KGlobalAccelHotKeyService::onReleased(const QString& component, const QString& action, qlonglong) {
    if (component != QLatin1String(kComponent)) return;
    for (const Registration& r : _system)
        if (desktopIdOf(r.hotKey) == action) return _held.release(r.hotKey.identifier);
}

void KGlobalAccelHotKeyService::onShortcutChanged(const QStringList& id, const QList<int>& keys) {
    if (id.size() < 2 || id.at(0) != QLatin1String(kComponent)) return;
    for (Registration& r : _system) {
        if (desktopIdOf(r.hotKey) != id.at(1)) continue;
        r.desktopKeys = keys;
        emit keysChanged(r.hotKey.identifier, desktopKeys(r.hotKey.identifier));
        return;
    }
}

}  // namespace orvina::platform
