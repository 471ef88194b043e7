// A check run inside a real Wayland desktop (scripts/wayland-capture-check):
// the capture through the desktop's Screenshot portal with Orvina's overlay,
// and the text capture, the selection bar's place and the write-back over the
// native Wayland program in front. Prints what happened and how long it
// took; pictures go to the folder given.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryFile>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "host_state.h"
#include "os/atspi_text_capture.h"
#include "os/atspi_thread.h"
#include "os/kwin_pointer_query.h"
#include "platform/core/clock.h"
#include "platform/screen_capture/portal_screenshot.h"
#include "platform/screen_capture/screen_capturer.h"
#include "selection_bar.h"
#include "y_up.h"

using namespace orvina;

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QWidget* shownOverlay() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Screen capture") && w->isVisible()) return w;
    return nullptr;
}

QCoro::Task<> pause(int ms) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await qCoro(t).waitForTimeout();
}

// The capture: the time from the request to the overlay (or to the error),
// the overlay's own picture mid-drag, and the region it gives.
QCoro::Task<> checkCapture(QString out) {
    QStringList errors;
    platform::ScreenCapturer::setErrorSink([&](const QString& s) { errors << s; });
    platform::SystemClock system;
    platform::PortalScreenCapturer capturer(system, platform::waylandDesktop());
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    std::optional<QString> region;
    auto run = [&]() -> QCoro::Task<> {
        region = co_await capturer.captureRegion(out + QStringLiteral("/capture-region.png"));
        done = true;
    };
    QCoro::Task<> capturing = run();
    while (!done && !shownOverlay()) co_await pause(5);
    if (QWidget* overlay = shownOverlay()) {
        say(QStringLiteral("capture: overlay shown %1 ms after the request").arg(clock.elapsed()));
        co_await pause(300);
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(overlay, QPoint(700, 450));
        co_await pause(100);
        overlay->grab().save(out + QStringLiteral("/capture-overlay.png"));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(700, 450));
    }
    while (!done) co_await pause(10);
    platform::ScreenCapturer::setErrorSink({});
    if (region) say(QStringLiteral("capture: region written to ") + *region);
    for (const QString& e : errors)
        say(QStringLiteral("capture: the user is told \"%1\" (%2 ms after the request)").arg(e).arg(clock.elapsed()));
}

// Asks KWin (a script, as for the pointer) to activate a normal window of
// another process than pid; false when KWin refused the script.
bool activateOtherWindow(pid_t pid) {
    QTemporaryFile js(QDir::tempPath() + QStringLiteral("/orvina-activate-XXXXXX.js"));
    if (!js.open()) return false;
    js.write(QStringLiteral("const cs = workspace.clientList();\n"
                            "for (let i = 0; i < cs.length; ++i)\n"
                            "  if (cs[i].pid != %1 && cs[i].normalWindow) { workspace.activeClient = cs[i]; break; }\n")
                 .arg(pid)
                 .toUtf8());
    js.flush();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString plugin = QStringLiteral("orvina-activate");
    const QDBusMessage loaded =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"))
                 << js.fileName() << plugin);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) return false;
    const int id = loaded.arguments().constFirst().toInt();
    if (id < 0) return false;
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/%1").arg(id),
                                            QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")));
    QThread::msleep(50);
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                            QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"))
             << plugin);
    return true;
}

// The text capture over the program in front, the bar where Orvina puts it,
// a picture of the desktop with it, then the write-back.
QCoro::Task<> checkText(QString out, QString answer) {
    platform::SystemClock systemClock;
    host::AtspiThread atspi;
    host::HostState state;
    host::AtspiTextCapture capture(state, systemClock, atspi);
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> field = co_await capture.readFocusedFieldText();
    const bool selected = co_await capture.readSelectedText();
    const qint64 readMs = clock.elapsed();
    say(QStringLiteral("text: field %1, selection \"%2\" (%3), read in %4 ms, front pid %5")
            .arg(field ? QStringLiteral("\"%1\"").arg(*field) : QStringLiteral("none"),
                 state.selectedText, selected ? QStringLiteral("found") : QStringLiteral("none"))
            .arg(readMs)
            .arg(capture.lastFocusPid()));
    const host::YUpSpace space = host::YUpSpace::desktop();
    std::optional<QRectF> selection;
    if (const std::optional<QRect> r = capture.lastGlobalSelectionExtents()) selection = space.fromQt(QRectF(*r));
    host::SelectionBarView bar;
    const std::array<QString, 3> titles{QStringLiteral("Explain"), QStringLiteral("Translate"), QStringLiteral("More")};
    const host::BarLayout layout = host::layoutBarButtons(titles);
    const QSizeF size = layout.bar.size();
    for (int i = 0; i < 3; ++i) {
        auto* button = new host::SelectionBarButton(i, titles[static_cast<std::size_t>(i)]);
        button->setParent(&bar);
        const QRectF r = layout.buttons[static_cast<std::size_t>(i)];
        button->setGeometry(QRectF(r.x(), size.height() - r.y() - r.height(), r.width(), r.height()).toRect());
    }
    const QRectF screen = space.fromQt(QRectF(QGuiApplication::primaryScreen()->geometry()));
    std::optional<QPointF> pointer;
    if (platform::waylandDesktop() == platform::WaylandDesktop::kde) {
        QElapsedTimer asked;
        asked.start();
        const std::optional<host::KWinPointer> kwin = co_await host::queryKWinPointer(systemClock, 60);
        if (kwin) {
            pointer = space.fromQt(QPointF(kwin->cursor));
            say(QStringLiteral("kwin: pointer (%1,%2), active window %3,%4 %5x%6 of pid %7, told in %8 ms")
                    .arg(kwin->cursor.x())
                    .arg(kwin->cursor.y())
                    .arg(kwin->activeWindow.x())
                    .arg(kwin->activeWindow.y())
                    .arg(kwin->activeWindow.width())
                    .arg(kwin->activeWindow.height())
                    .arg(kwin->activePid)
                    .arg(asked.elapsed()));
        } else {
            say(QStringLiteral("kwin: no answer"));
        }
    }
    const QPointF origin =
        host::selectionBarOrigin(host::waylandBarAnchor(selection, pointer, size, screen), size, screen);
    const QRect placed = space.toQt(QRectF(origin, size)).toAlignedRect();
    bar.setGeometry(placed);
    bar.show();
    co_await pause(500);
    say(QStringLiteral("bar: asked at (%1,%2) %3x%4, %5; shown %6 ms after the capture began")
            .arg(placed.x())
            .arg(placed.y())
            .arg(placed.width())
            .arg(placed.height())
            .arg(selection ? QStringLiteral("beside the selection")
                 : pointer ? QStringLiteral("beside KWin's pointer")
                           : QStringLiteral("at the top centre"))
            .arg(clock.elapsed() - 500));
    const platform::PortalPicture shot = co_await platform::takePortalScreenshot(systemClock, QString(), 5000);
    if (!shot.image.isNull())
        shot.image.save(out + QStringLiteral("/bar-over-wayland-program.png"));
    else
        say(QStringLiteral("bar: no picture of the desktop: ") + shot.error);
    // The answer goes in while the bar is down, as after a press on it.
    bar.hide();
    const bool written = co_await capture.insertIntoFocusedField(answer);
    const std::optional<QString> after = co_await capture.readFocusedFieldText();
    say(QStringLiteral("write-back: %1; the field now reads \"%2\"")
            .arg(written ? QStringLiteral("taken") : QStringLiteral("refused"), after.value_or(QString())));
    bar.show();
    if (platform::waylandDesktop() == platform::WaylandDesktop::kde) {
        // The bar's closing when another program becomes active: KWin
        // activates another window, AT-SPI tells Orvina.
        auto* closer = new host::WaylandBarCloser(&bar, capture.lastFocusPid(), systemClock, atspi);
        (void)closer;
        co_await pause(300);
        QElapsedTimer switched;
        switched.start();
        if (activateOtherWindow(capture.lastFocusPid())) {
            while (bar.isVisible() && switched.elapsed() < 3000) co_await pause(5);
            say(bar.isVisible() ? QStringLiteral("bar: still shown 3 s after another window became active")
                                : QStringLiteral("bar: closed %1 ms after KWin was asked to activate another window")
                                      .arg(switched.elapsed()));
        } else {
            say(QStringLiteral("bar: no other window to activate"));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: wayland_session_check capture|text OUTDIR [ANSWER]\n");
        return 2;
    }
    QDir().mkpath(args[2]);
    auto run = [&]() -> QCoro::Task<> {
        if (args[1] == QStringLiteral("capture"))
            co_await checkCapture(args[2]);
        else
            co_await checkText(args[2], args.value(3, QStringLiteral("the answer")));
        app.quit();
    };
    QCoro::Task<> task = run();
    return app.exec();
}
