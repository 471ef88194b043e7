#include "desktop_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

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
    return !waylandDisplay.isEmpty() || sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
}

bool isWaylandSession() { return isWaylandSession(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")); }

const char* const WaylandNotice::kTitle = "Orvina on a Wayland session";

QString WaylandNotice::text() {
    return QStringLiteral(
        "This desktop runs a Wayland session. Orvina runs there through XWayland, and these features work "
        "only with X11 windows (programs that themselves run through XWayland):\n\n"
        "\u2022 the system-wide hotkeys, which fire only while an X11 window has the focus;\n"
        "\u2022 the selection bar, which is placed only over text selected in an X11 window;\n"
        "\u2022 the keystroke copy fallback for selected text;\n"
        "\u2022 screen capture, which cannot see Wayland windows.\n\n"
        "Everything else (chats, the quick window, voice questions, the tray item) works as usual. For all "
        "features, log in to an X11 session.");
}

QString WaylandNotice::dismissedMarkerPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/wayland-notice-dismissed");
}

QWidget* WaylandNotice::showUnlessDismissed() {
    const QString marker = dismissedMarkerPath();
    if (QFileInfo::exists(marker)) return nullptr;
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromLatin1(kTitle), text(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("waylandNotice"));
    auto* never = new QCheckBox(QStringLiteral("&Do not show this again"), box);
    box->setCheckBox(never);
    QObject::connect(box, &QMessageBox::finished, box, [never, marker](int) {
        if (!never->isChecked()) return;
        QDir().mkpath(QFileInfo(marker).absolutePath());
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly)) file.write("dismissed\n");
    });
    box->show();
    return box;
}

namespace {

// Shows the notice once the program's first window is up, so it comes above
// it (without a window manager the last window shown is the top one), or
// after a few seconds when no window comes (a signed-in start in the tray).
class NoticeAfterFirstWindow : public QObject {
public:
    NoticeAfterFirstWindow() : QObject(qApp) {
        qApp->installEventFilter(this);
        QTimer::singleShot(5000, this, &NoticeAfterFirstWindow::show);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, this, &NoticeAfterFirstWindow::show);
        return false;
    }

private:
    void show() {
        qApp->removeEventFilter(this);
        deleteLater();
        if (!_shown) WaylandNotice::showUnlessDismissed();
        _shown = true;
    }
    bool _shown = false;
};

}  // namespace

void WaylandNotice::showAfterFirstWindow() {
    if (!QFileInfo::exists(dismissedMarkerPath())) new NoticeAfterFirstWindow;
}

}  // namespace orvina::host
