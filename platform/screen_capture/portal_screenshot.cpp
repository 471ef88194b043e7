#include "platform/screen_capture/portal_screenshot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorosignal.h>

#include "platform/core/clock.h"
#include "platform/core/console.h"

namespace orvina::platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// How long the small questions to the bus (is the portal there, what did
// the user answer before) may take.
constexpr int kQueryLimitMs = 2000;

// Waits for one Response signal of a portal request object, or the time
// limit, whichever comes first.
class ResponseWaiter final : public QObject {
    Q_OBJECT
public:
    explicit ResponseWaiter(int timeLimitMs) {
        _limit = clock().after(std::chrono::milliseconds(timeLimitMs), this, [this] { end(); });
    }
    // Listens on path; a request path the portal announces late (older
    // portals choose their own) is listened on as well.
    bool listen(const QString& path) {
        return QDBusConnection::sessionBus().connect(kPortalService, path, kRequestInterface,
                                                     QStringLiteral("Response"), this,
                                                     SLOT(onResponse(uint, QVariantMap)));
    }
    bool answered() const { return _answered; }
    uint code() const { return _code; }
    const QVariantMap& results() const { return _results; }

signals:
    void ended();

public slots:
    void onResponse(uint code, const QVariantMap& results) {
        if (_done) return;
        _answered = true;
        _code = code;
        _results = results;
        end();
    }

private:
    void end() {
        if (_done) return;
        _done = true;
        _limit.cancel();
        emit ended();
    }

    TimerHandle _limit;
    bool _done = false;
    bool _answered = false;
    uint _code = 0;
    QVariantMap _results;
};

// Awaits a pending call; the call's own time-out bounds the wait.
QCoro::Task<QDBusMessage> awaitCall(QDBusPendingCall call) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

QDBusPendingCall startCall(const QString& service, const QString& path, const QString& interface, const QString& method,
                           const QVariantList& args, int limitMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().asyncCall(call, limitMs);
}

// The request object the portal will use for a handle token: the caller's
// unique name without its colon, dots turned into underscores.
QString requestPath(const QString& token) {
    QString sender = QDBusConnection::sessionBus().baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString seconds(int ms) { return QString::number((ms + 999) / 1000); }

}  // namespace

bool isWaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType) {
    return !waylandDisplay.isEmpty() || sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
}

bool isWaylandSession() { return isWaylandSession(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")); }

WaylandDesktop waylandDesktop(bool waylandSession, const QByteArray& currentDesktop) {
    if (!waylandSession) return WaylandDesktop::none;
    for (const QByteArray& name : currentDesktop.split(':')) {
        const QByteArray n = name.trimmed().toUpper();
        if (n == "KDE") return WaylandDesktop::kde;
        if (n == "GNOME") return WaylandDesktop::gnome;
    }
    return WaylandDesktop::other;
}

WaylandDesktop waylandDesktop() { return waylandDesktop(isWaylandSession(), qgetenv("XDG_CURRENT_DESKTOP")); }

bool isBlankPicture(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return true;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((line[x] & 0x00ffffffu) != 0) return false;
    }
    return true;
}

QCoro::Task<bool> screenshotPortalAvailable() {
    if (!QDBusConnection::sessionBus().isConnected()) co_return false;
    // Asking for the interface's version also starts the portal when the bus
    // only knows how to activate it.
    const QDBusPendingCall pending =
        startCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {kScreenshotInterface, QStringLiteral("version")}, kQueryLimitMs);
    const QDBusMessage reply = co_await awaitCall(pending);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<ScreenshotPermission> storedScreenshotPermission() {
    if (!QDBusConnection::sessionBus().isConnected()) co_return ScreenshotPermission::notAsked;
    const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
    const QDBusPendingCall pending = startCall(
        store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store, QStringLiteral("Lookup"),
        {QStringLiteral("screenshot"), QStringLiteral("screenshot")}, kQueryLimitMs);
    const QDBusMessage reply = co_await awaitCall(pending);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return ScreenshotPermission::notAsked;
    // a{sas}: application id -> its answers; a program outside a sandbox has
    // the empty id.
    QMap<QString, QStringList> table;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg >> table;
    const QStringList answer = table.value(QString());
    if (answer.contains(QStringLiteral("yes"))) co_return ScreenshotPermission::allowed;
    if (answer.contains(QStringLiteral("no"))) co_return ScreenshotPermission::refused;
    co_return ScreenshotPermission::notAsked;
}

QCoro::Task<PortalPicture> takePortalScreenshot(QString parentWindow, int timeLimitMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return PortalPicture{{},
                                QStringLiteral("Screen capture needs the desktop's session bus, which is missing.")};
    const QString token =
        QStringLiteral("orvina_capture_") + QString::number(QRandomGenerator::global()->generate(), 16);
    auto waiter = std::make_unique<ResponseWaiter>(timeLimitMs);
    // Listening starts before the call, so an answer that comes at once is
    // not missed.
    const QString expected = requestPath(token);
    waiter->listen(expected);
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), true}};
    const QDBusPendingCall pending = startCall(kPortalService, kPortalPath, kScreenshotInterface,
                                               QStringLiteral("Screenshot"), {parentWindow, options}, timeLimitMs);
    const QDBusMessage reply = co_await awaitCall(pending);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const bool late = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply");
        Console::print(QStringLiteral("Screen capture: the Screenshot portal failed: ") + reply.errorMessage());
        co_return PortalPicture{
            {},
            late ? QStringLiteral("Your desktop's screenshot service did not answer within %1 s.")
                       .arg(seconds(timeLimitMs))
                 : QStringLiteral("Your desktop's screenshot service failed: %1").arg(reply.errorMessage())};
    }
    const QString handle =
        reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != expected) waiter->listen(handle);
    if (!waiter->answered()) co_await qCoro(waiter.get(), &ResponseWaiter::ended);
    if (!waiter->answered()) {
        // Closing the request takes a question the desktop may still show
        // off the screen.
        if (!handle.isEmpty()) {
            QDBusMessage close =
                QDBusMessage::createMethodCall(kPortalService, handle, kRequestInterface, QStringLiteral("Close"));
            bus.call(close, QDBus::NoBlock);
        }
        co_return PortalPicture{
            {},
            QStringLiteral("Your desktop's screenshot service did not answer within %1 s.").arg(seconds(timeLimitMs))};
    }
    if (waiter->code() == 1)
        co_return PortalPicture{{}, QStringLiteral("Your desktop refused to give Orvina a picture of the screen.")};
    if (waiter->code() != 0)
        co_return PortalPicture{{}, QStringLiteral("Your desktop's screenshot service ended without a picture.")};
    const QUrl uri(waiter->results().value(QStringLiteral("uri")).toString());
    QImage image;
    if (!uri.isLocalFile() || !image.load(uri.toLocalFile()))
        co_return PortalPicture{{}, QStringLiteral("The picture your desktop gave could not be read.")};
    if (isBlankPicture(image))
        co_return PortalPicture{{},
                                QStringLiteral("The picture your desktop gave is all black, so there is nothing "
                                               "to ask about.")};
    co_return PortalPicture{std::move(image), {}};
}

}  // namespace orvina::platform

#include "portal_screenshot.moc"
