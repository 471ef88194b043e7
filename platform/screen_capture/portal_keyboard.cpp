#include "platform/screen_capture/portal_keyboard.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

#include "platform/core/console.h"
#include "platform/screen_capture/portal_request.h"

namespace orvina::platform {

namespace {

const QString kRemoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kCreateSession = QStringLiteral("CreateSession");
const QString kSelectDevices = QStringLiteral("SelectDevices");
const QString kStart = QStringLiteral("Start");
const QString kNotifyKeysym = QStringLiteral("NotifyKeyboardKeysym");
// The device types of SelectDevices: the keyboard only.
constexpr uint kKeyboardDevice = 1;
// How long one key's call may take once the session runs.
constexpr int kKeyCallLimitMs = 500;

QString refusedOrSilent(const PortalAnswer& a, const QString& step) {
    if (!a.error.isEmpty()) return QStringLiteral("Your desktop's remote control service failed: %1").arg(a.error);
    if (!a.answered) return QStringLiteral("Your desktop's remote control service did not answer in time.");
    if (a.code == 1) return QStringLiteral("Your desktop refused to let Orvina send the copy key.");
    if (a.code != 0) return QStringLiteral("Your desktop's remote control service ended at %1.").arg(step);
    return {};
}

}  // namespace

PortalKeyboard::PortalKeyboard(Clock& clock) : _clock(clock) {}

PortalKeyboard::~PortalKeyboard() { close(); }

QCoro::Task<bool> PortalKeyboard::available() {
    if (!QDBusConnection::sessionBus().isConnected()) co_return false;
    const QVariantList args{kRemoteDesktopInterface, QStringLiteral("version")};
    const QDBusPendingCall call =
        startBusCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"), args, 2000);
    const QDBusMessage reply = co_await awaitPortalCall(call);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<QString> PortalKeyboard::openSession(QString parentWindow, int timeLimitMs) {
    const QVariantMap sessionOptions{
        {QStringLiteral("session_handle_token"), portalToken(QStringLiteral("orvina_keys_"))}};
    const PortalAnswer made =
        co_await portalRequest(_clock, kRemoteDesktopInterface, kCreateSession, {}, sessionOptions, timeLimitMs);
    const QString start = QStringLiteral("its start");
    if (QString why = refusedOrSilent(made, start); !why.isEmpty()) co_return why;
    const QString session = made.results.value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty()) co_return QStringLiteral("Your desktop's remote control service gave no session.");
    // From here on the desktop may end the session at any time.
    QDBusConnection::sessionBus().connect(kPortalService, session, kSessionInterface, QStringLiteral("Closed"), this,
                                          SLOT(onSessionClosed()));
    _session = session;
    const QDBusObjectPath path(session);
    const QVariantMap deviceOptions{{QStringLiteral("types"), kKeyboardDevice}};
    const QVariantList sessionArg{QVariant::fromValue(path)};
    const PortalAnswer devices =
        co_await portalRequest(_clock, kRemoteDesktopInterface, kSelectDevices, sessionArg, deviceOptions, timeLimitMs);
    QString why = refusedOrSilent(devices, QStringLiteral("the choice of the keyboard"));
    if (why.isEmpty()) {
        const QVariantList startArgs{QVariant::fromValue(path), parentWindow};
        const PortalAnswer started =
            co_await portalRequest(_clock, kRemoteDesktopInterface, kStart, startArgs, QVariantMap(), timeLimitMs);
        why = refusedOrSilent(started, start);
        if (why.isEmpty() && !(started.results.value(QStringLiteral("devices")).toUInt() & kKeyboardDevice))
            why = QStringLiteral("Your desktop did not give Orvina the keyboard.");
    }
    // A session closed meanwhile (the desktop's Closed signal) is gone already.
    if (_session != session && why.isEmpty()) why = QStringLiteral("Your desktop ended the remote control session.");
    if (!why.isEmpty()) close();
    co_return why;
}

QCoro::Task<QString> PortalKeyboard::press(Chord chord, QString parentWindow, int timeLimitMs) {
    if (!QDBusConnection::sessionBus().isConnected())
        co_return QStringLiteral("The copy key needs the desktop's session bus, which is missing.");
    if (_session.isEmpty()) {
        if (QString why = co_await openSession(parentWindow, timeLimitMs); !why.isEmpty()) {
            Console::print(QStringLiteral("No copy key was sent: ") + why);
            co_return why;
        }
    }
    const QDBusObjectPath path(_session);
    QList<std::pair<int, uint>> keys;
    for (int keysym : chord) keys.append({keysym, 1u});
    for (auto it = chord.crbegin(); it != chord.crend(); ++it) keys.append({*it, 0u});
    // Every release goes out even when a press failed, so no key stays held.
    QString failed;
    for (const auto& [keysym, state] : keys) {
        if (_session.isEmpty()) break;
        const QVariantList args{QVariant::fromValue(path), QVariantMap(), keysym, state};
        const QDBusPendingCall call =
            startBusCall(kPortalService, kPortalPath, kRemoteDesktopInterface, kNotifyKeysym, args, kKeyCallLimitMs);
        const QDBusMessage reply = co_await awaitPortalCall(call);
        if (reply.type() != QDBusMessage::ReplyMessage && failed.isEmpty()) failed = reply.errorMessage();
    }
    if (_session.isEmpty() && failed.isEmpty()) failed = QStringLiteral("the desktop ended the session");
    if (failed.isEmpty()) co_return QString();
    // A session that refuses keys is of no further use: the next chord makes a new one.
    close();
    Console::print(QStringLiteral("The copy key did not go through: ") + failed);
    co_return QStringLiteral("Your desktop's remote control service did not take the copy key.");
}

void PortalKeyboard::close() {
    if (_session.isEmpty()) return;
    const QString session = std::exchange(_session, QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kPortalService, session, kSessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    bus.call(QDBusMessage::createMethodCall(kPortalService, session, kSessionInterface, QStringLiteral("Close")),
             QDBus::NoBlock);
}

void PortalKeyboard::onSessionClosed() {
    Console::print(QStringLiteral("The desktop ended Orvina's remote control session."));
    const QString session = std::exchange(_session, QString());
    QDBusConnection::sessionBus().disconnect(kPortalService, session, kSessionInterface, QStringLiteral("Closed"), this,
                                             SLOT(onSessionClosed()));
}

}  // namespace orvina::platform
