#include "desktop_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

#include "after_first_window.h"
#include "dark_look.h"
#include "platform/core/dialog_look.h"
#include "platform/core/dialogs_in_turn.h"
#include "platform/core/error_guard.h"

namespace orvina::host {

PlatformChoice choosePlatform(const QByteArray& requested, const QByteArray& display) {
    if (requested.isEmpty()) return {"xcb", {}};
    // A list ("wayland;xcb") is tried in order: only its first entry counts.
    const QByteArray first = requested.split(';').constFirst().trimmed();
    if (!first.startsWith("wayland")) return {requested, {}};
    return {"xcb", QStringLiteral("Orvina: QT_QPA_PLATFORM=%1 asks for Wayland, but Orvina needs X11; it runs on "
                                  "XWayland (DISPLAY=%2) instead.")
                       .arg(QString::fromLocal8Bit(requested), QString::fromLocal8Bit(display))};
}

bool isWaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType) {
    return platform::isWaylandSession(waylandDisplay, sessionType);
}

bool isWaylandSession() { return platform::isWaylandSession(); }

const char* const WaylandNotice::kTitle = "Orvina on a Wayland session";

QString WaylandNotice::text(const QList<platform::DesktopFeature>& features) {
    QString out = QStringLiteral(
        "This desktop runs a Wayland session, and Orvina runs there through XWayland. The features that reach "
        "into other programs work like this here:\n\n");
    for (const platform::DesktopFeature& f : features) out += QStringLiteral("\u2022 ") + f.line() + QLatin1Char('\n');
    out += QStringLiteral("\nSettings (General, under \"This desktop\") always shows their current state.");
    return out;
}

QString WaylandNotice::dismissedMarkerPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/wayland-notice-dismissed");
}

QWidget* WaylandNotice::showUnlessDismissed(const QList<platform::DesktopFeature>& features) {
    const QString marker = dismissedMarkerPath();
    if (QFileInfo::exists(marker)) return nullptr;
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromLatin1(kTitle), text(features), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("waylandNotice"));
    auto* never = new QCheckBox(QStringLiteral("&Do not show this again"), box);
    box->setCheckBox(never);
    platform::dressDialog(*box);
    applyDarkLook(box);
    QObject::connect(box, &QMessageBox::finished, box, [never, marker](int) {
        if (!never->isChecked()) return;
        QDir().mkpath(QFileInfo(marker).absolutePath());
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly)) file.write("dismissed\n");
    });
    // After the GNOME shortcut question, or before it: never over it.
    platform::showInTurn(box);
    return box;
}

namespace {

// The notice says what the desktop answers now, and follows it while up.
QCoro::Task<> retell(QPointer<QMessageBox> box) {
    const platform::DesktopFacts facts = co_await platform::currentDesktopFacts();
    if (box) box->setText(WaylandNotice::text(platform::desktopFeatureStates(facts)));
}

QCoro::Task<> showWithFacts() {
    const platform::DesktopFacts facts = co_await platform::currentDesktopFacts();
    auto* box = qobject_cast<QMessageBox*>(WaylandNotice::showUnlessDismissed(platform::desktopFeatureStates(facts)));
    if (box)
        QObject::connect(&platform::DesktopFactsWatcher::instance(), &platform::DesktopFactsWatcher::changed, box,
                         [box = QPointer<QMessageBox>(box)] { platform::runDetached(retell(box)); });
}

// When no window comes (a signed-in start in the tray), the notice comes
// after this long.
constexpr int kNoticeAtTheLatestMs = 5000;

}  // namespace

void WaylandNotice::showAfterFirstWindow() {
    if (QFileInfo::exists(dismissedMarkerPath())) return;
    // Once the program's first window is up, so the notice comes above it
    // (without a window manager the last window shown is the top one).
    runAfterFirstWindow(
        qApp, [] { platform::runDetached(showWithFacts()); }, kNoticeAtTheLatestMs);
}

}  // namespace orvina::host
