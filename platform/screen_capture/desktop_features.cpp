#include "platform/screen_capture/desktop_features.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include "platform/screen_capture/portal_keyboard.h"

namespace orvina::platform {

namespace {

const QString kKeystrokeCopyKey = QStringLiteral("wayland/keystrokeCopy");

QString captureState(const DesktopFacts& f) {
    if (f.desktop == WaylandDesktop::none) return QStringLiteral("works on this X11 desktop");
    if (!f.screenshotPortal) return QStringLiteral("not available: no screenshot service (portal) here");
    if (f.desktop != WaylandDesktop::gnome)
        return f.screenshotPictureHad ? QStringLiteral("through your desktop's screenshot service")
                                      : QStringLiteral("will try the desktop's screenshot service");
    switch (f.screenshotPermission) {
    case ScreenshotPermission::allowed: return QStringLiteral("your desktop asked once and allowed it");
    case ScreenshotPermission::refused: return QStringLiteral("refused when your desktop asked; it keeps that answer");
    case ScreenshotPermission::notAsked: break;
    }
    return QStringLiteral("your desktop will ask once, at the first capture");
}

QString barState(const DesktopFacts& f) {
    if (f.desktop == WaylandDesktop::none) return QStringLiteral("shown beside the pointer");
    if (f.desktop == WaylandDesktop::kde) return QStringLiteral("beside the pointer, where KWin tells it");
    return QStringLiteral("top of the screen; beside text in XWayland programs");
}

QString keystrokeState(const DesktopFacts& f) {
    if (f.desktop == WaylandDesktop::none) return QStringLiteral("used where a program does not share its selection");
    if (!f.keystrokeCopyOn) return QStringLiteral("off");
    if (!f.remoteDesktopPortal) return QStringLiteral("on, but no remote control service (portal) here");
    if (f.desktop == WaylandDesktop::gnome) return QStringLiteral("on; your desktop asks once each session");
    return QStringLiteral("on, through the desktop's remote control");
}

// This computer's own choices, beside the user record the backend keeps.
QString localSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/desktop.ini");
}

}  // namespace

QList<DesktopFeature> desktopFeatureStates(const DesktopFacts& facts) {
    return {{QStringLiteral("Screen capture"), captureState(facts)},
            {QStringLiteral("Selection bar"), barState(facts)},
            {QStringLiteral("Keystroke copy"), keystrokeState(facts)}};
}

QCoro::Task<DesktopFacts> currentDesktopFacts() {
    DesktopFacts facts;
    facts.desktop = waylandDesktop();
    if (facts.desktop == WaylandDesktop::none) co_return facts;
    facts.screenshotPortal = co_await screenshotPortalAvailable();
    if (facts.screenshotPortal && facts.desktop == WaylandDesktop::gnome)
        facts.screenshotPermission = co_await storedScreenshotPermission();
    facts.remoteDesktopPortal = co_await PortalKeyboard::available();
    facts.keystrokeCopyOn = keystrokeCopyOnWayland();
    facts.screenshotPictureHad = DesktopFactsWatcher::instance().pictureHad();
    co_return facts;
}

DesktopFactsWatcher& DesktopFactsWatcher::instance() {
    static DesktopFactsWatcher* watcher = new DesktopFactsWatcher;
    return *watcher;
}

DesktopFactsWatcher::DesktopFactsWatcher() : QObject(QCoreApplication::instance()), _soon(new QTimer(this)) {
    _soon->setSingleShot(true);
    _soon->setInterval(200);
    connect(_soon, &QTimer::timeout, this, &DesktopFactsWatcher::changed);
    // The portal's front end, its backends and what they rest on.
    const QStringList names{QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("org.freedesktop.impl.portal.desktop.kde"),
                            QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"),
                            QStringLiteral("org.freedesktop.impl.portal.desktop.wlr"),
                            QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                            QStringLiteral("org.kde.KWin"),
                            QStringLiteral("org.gnome.Shell"),
                            QStringLiteral("org.gnome.Mutter.RemoteDesktop")};
    auto* watcher = new QDBusServiceWatcher(this);
    watcher->setConnection(QDBusConnection::sessionBus());
    watcher->setWatchedServices(names);
    watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, _soon, qOverload<>(&QTimer::start));
}

void DesktopFactsWatcher::pictureTaken() {
    if (_pictureHad) return;
    _pictureHad = true;
    _soon->start();
}

bool keystrokeCopyOnWayland() {
    return QSettings(localSettingsPath(), QSettings::IniFormat).value(kKeystrokeCopyKey, false).toBool();
}

void setKeystrokeCopyOnWayland(bool on) {
    QSettings s(localSettingsPath(), QSettings::IniFormat);
    s.setValue(kKeystrokeCopyKey, on);
}

}  // namespace orvina::platform
