#include "platform/screen_capture/portal_screenshot.h"

#include "platform/screen_capture/desktop_features.h"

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
#include "platform/screen_capture/portal_request.h"

namespace orvina::platform {

namespace {

const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kScreenshotMethod = QStringLiteral("Screenshot");
// How long the small questions to the bus (is the portal there, what did
// the user answer before) may take.
constexpr int kQueryLimitMs = 2000;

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

bool keyGrabsMissWaylandPrograms() {
    const WaylandDesktop desktop = waylandDesktop();
    return desktop != WaylandDesktop::none && desktop != WaylandDesktop::kde;
}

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
        startBusCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"), {kScreenshotInterface, QStringLiteral("version")}, kQueryLimitMs);
    const QDBusMessage reply = co_await awaitPortalCall(pending);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<ScreenshotPermission> storedScreenshotPermission() {
    if (!QDBusConnection::sessionBus().isConnected()) co_return ScreenshotPermission::notAsked;
    const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
    const QDBusPendingCall pending = startBusCall(
        store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store, QStringLiteral("Lookup"),
        {QStringLiteral("screenshot"), QStringLiteral("screenshot")}, kQueryLimitMs);
    const QDBusMessage reply = co_await awaitPortalCall(pending);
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

QCoro::Task<PortalPicture> takePortalScreenshot(Clock& clock, QString parentWindow, int timeLimitMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return PortalPicture{{},
                                QStringLiteral("Screen capture needs the desktop's session bus, which is missing.")};
    const QVariantMap options{{QStringLiteral("interactive"), false}, {QStringLiteral("modal"), true}};
    const QVariantList args{parentWindow};
    const PortalAnswer answer =
        co_await portalRequest(clock, kScreenshotInterface, kScreenshotMethod, args, options, timeLimitMs);
    const QString late =
        QStringLiteral("Your desktop's screenshot service did not answer within %1 s.").arg(seconds(timeLimitMs));
    if (!answer.error.isEmpty()) {
        Console::print(QStringLiteral("Screen capture: the Screenshot portal failed: ") + answer.error);
        co_return PortalPicture{{},
                                answer.callTimedOut
                                    ? late
                                    : QStringLiteral("Your desktop's screenshot service failed: %1").arg(answer.error)};
    }
    if (!answer.answered) co_return PortalPicture{{}, late};
    if (answer.code == 1)
        co_return PortalPicture{{}, QStringLiteral("Your desktop refused to give Orvina a picture of the screen.")};
    if (answer.code != 0)
        co_return PortalPicture{{}, QStringLiteral("Your desktop's screenshot service ended without a picture.")};
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    QImage image;
    if (!uri.isLocalFile() || !image.load(uri.toLocalFile()))
        co_return PortalPicture{{}, QStringLiteral("The picture your desktop gave could not be read.")};
    if (isBlankPicture(image))
        co_return PortalPicture{{},
                                QStringLiteral("The picture your desktop gave is all black, so there is nothing "
                                               "to ask about.")};
    // "This desktop" now says capture works through the service.
    DesktopFactsWatcher::instance().pictureTaken();
    co_return PortalPicture{std::move(image), {}};
}

}  // namespace orvina::platform
