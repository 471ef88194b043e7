#include "desktop_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "platform/core/dialogs_in_turn.h"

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
        if (_shown) return;
        _shown = true;
        qApp->removeEventFilter(this);
        [[maybe_unused]] QCoro::Task<> showing = showWithFacts(this);
    }
    // The notice says what the desktop answers now, and follows it while up.
    static QCoro::Task<> showWithFacts(NoticeAfterFirstWindow* self) {
        const platform::DesktopFacts facts = co_await platform::currentDesktopFacts();
        auto* box =
            qobject_cast<QMessageBox*>(WaylandNotice::showUnlessDismissed(platform::desktopFeatureStates(facts)));
        if (box)
            QObject::connect(&platform::DesktopFactsWatcher::instance(), &platform::DesktopFactsWatcher::changed, box,
                             [box = QPointer<QMessageBox>(box)] { [[maybe_unused]] QCoro::Task<> t = retell(box); });
        self->deleteLater();
    }
    static QCoro::Task<> retell(QPointer<QMessageBox> box) {
        const platform::DesktopFacts facts = co_await platform::currentDesktopFacts();
        if (box) box->setText(WaylandNotice::text(platform::desktopFeatureStates(facts)));
    }
    bool _shown = false;
};

}  // namespace

void WaylandNotice::showAfterFirstWindow() {
    if (!QFileInfo::exists(dismissedMarkerPath())) new NoticeAfterFirstWindow;
}

}  // namespace orvina::host
