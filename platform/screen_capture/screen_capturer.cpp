#include "platform/screen_capture/screen_capturer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <coroutine>
#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/core/dialog_look.h"

#include <qcoro/qcorotimer.h>
#include <xcb/xcb.h>

namespace orvina::platform {

namespace {

// The folder of our own between the cache directory and "Screenshots".
const QString kCaptureFolder = QStringLiteral("screen-captures");
// How long the overlay keeps asking for the keyboard before the capture
// ends (the grab fails while another client holds the keyboard or the
// window is not mapped yet).
constexpr int kGrabAttempts = 50;
// How long other programs are given to draw what Orvina's hidden windows
// uncovered before the picture is taken (X11 without a compositor).
constexpr int kRedrawMs = 200;
constexpr int kGrabRetryMs = 20;

class CaptureSession;

// What a screen showed when the capture began.
struct FrozenScreen {
    QScreen* screen;
    QPixmap picture;
};

// One screen's part of the selection: the frozen picture of that screen,
// dimmed except for the region being dragged.
class SelectionOverlay final : public QWidget {
public:
    SelectionOverlay(CaptureSession& session, QScreen* screen, QPixmap frozen)
        : QWidget(nullptr,
                  Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
          _session(session),
          _frozen(opaque(frozen)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("Screen capture"));
        setCursor(Qt::CrossCursor);
        setMouseTracking(false);
        setFocusPolicy(Qt::StrongFocus);
        setScreen(screen);
        setGeometry(screen->geometry());
    }

    // The frozen picture's pixels of a region given in this widget's coordinates.
    QImage cut(const QRect& region) const {
        const qreal ratio = _frozen.devicePixelRatio();
        const QRect device(qRound(region.x() * ratio), qRound(region.y() * ratio), qRound(region.width() * ratio),
                           qRound(region.height() * ratio));
        return _frozen.copy(device.intersected(_frozen.rect())).toImage();
    }

private:
    // A screen's grab may carry an alpha channel left at zero (a 32-bit
    // visual without a compositor): drawn as it is, the picture would show
    // the window's blank fill, white, instead of the screen.
    static QPixmap opaque(const QPixmap& grab) {
        QPixmap out = QPixmap::fromImage(grab.toImage().convertToFormat(QImage::Format_RGB32));
        out.setDevicePixelRatio(grab.devicePixelRatio());
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The picture replaces whatever the window held; nothing of it blends.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(rect(), _frozen);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QRect region = selection();
        QRegion dimmed(rect());
        if (!region.isEmpty()) dimmed -= QRegion(region);
        p.setClipRegion(dimmed);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        p.setClipping(false);
        if (!region.isEmpty()) {
            p.setPen(QPen(QColor(255, 255, 255, 220), 1, Qt::DashLine));
            p.drawRect(region.adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* e) override;
    void mousePressLeft(QMouseEvent* e) {
        _dragging = true;
        _from = _to = clamp(e->position().toPoint());
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!_dragging) return;
        _to = clamp(e->position().toPoint());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QPoint clamp(QPoint p) const { return {std::clamp(p.x(), 0, width()), std::clamp(p.y(), 0, height())}; }
    // The dragged region: the pixels between the press and the pointer.
    QRect selection() const {
        if (!_dragging) return {};
        return QRect(QPoint(std::min(_from.x(), _to.x()), std::min(_from.y(), _to.y())),
                     QPoint(std::max(_from.x(), _to.x()) - 1, std::max(_from.y(), _to.y()) - 1));
    }

    CaptureSession& _session;
    QPixmap _frozen;
    bool _dragging = false;
    QPoint _from;
    QPoint _to;
};

// One capture: the overlays of every screen, and the coroutine waiting for
// the user's choice. Lives until that coroutine has resumed.
class CaptureSession {
public:
    // Shows one overlay per screen over its frozen picture.
    bool open(std::vector<FrozenScreen> pictures) {
        for (FrozenScreen& picture : pictures)
            _overlays.push_back(std::make_unique<SelectionOverlay>(*this, picture.screen, std::move(picture.picture)));
        if (_overlays.empty()) return false;
        for (auto& overlay : _overlays) overlay->show();
        SelectionOverlay* first = _overlays.front().get();
        first->raise();
        first->activateWindow();
        first->setFocus();
        grabKeyboard(kGrabAttempts);
        return true;
    }

    // Ends the capture with a region of overlay (nothing: cancelled).
    void finish(const SelectionOverlay* overlay, std::optional<QRect> region) {
        if (_done) return;
        _done = true;
        if (overlay && region) _image = overlay->cut(*region);
        for (auto& o : _overlays) {
            o->releaseKeyboard();
            o->hide();
        }
        if (_waiter) {
            auto h = _waiter;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }

    bool done() const { return _done; }
    const std::optional<QImage>& image() const { return _image; }

    struct Awaiter {
        CaptureSession& session;
        bool await_ready() const noexcept { return session._done; }
        void await_suspend(std::coroutine_handle<> h) { session._waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter ended() { return Awaiter{*this}; }

private:
    void grabKeyboard(int attemptsLeft) {
        if (_done || _overlays.empty()) return;
        SelectionOverlay* first = _overlays.front().get();
        QWindow* window = first->windowHandle();
        if (window && window->isExposed() && window->setKeyboardGrabEnabled(true)) return;
        if (attemptsLeft <= 1) {
            // Without the keyboard Escape would not reach the overlay, which
            // covers every screen: the capture ends rather than trap the user.
            Console::print(QStringLiteral("Screen capture ended: another program holds the keyboard"));
            finish(nullptr, std::nullopt);
            return;
        }
        QTimer::singleShot(kGrabRetryMs, first, [this, attemptsLeft] { grabKeyboard(attemptsLeft - 1); });
    }

    std::vector<std::unique_ptr<SelectionOverlay>> _overlays;
    bool _done = false;
    std::optional<QImage> _image;
    std::coroutine_handle<> _waiter;
};

void SelectionOverlay::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !_dragging) return;
    _to = clamp(e->position().toPoint());
    const QRect region = selection();
    _dragging = false;
    update();
    // A click without a region starts over.
    if (region.isEmpty()) return;
    _session.finish(this, region);
}

void SelectionOverlay::mousePressEvent(QMouseEvent* e) {
    // A right click leaves the capture, as Escape does.
    if (e->button() == Qt::RightButton) {
        _session.finish(this, std::nullopt);
        return;
    }
    if (e->button() == Qt::LeftButton) mousePressLeft(e);
}

void SelectionOverlay::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        _session.finish(this, std::nullopt);
        return;
    }
    QWidget::keyPressEvent(e);
}

bool writePng(const QImage& image, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool gCaptureRunning = false;
ScreenCapturer* gCapturer = nullptr;
ScreenCapturer::ErrorSink gErrorSink;

// Marks a capture as running for its lifetime; a second one is refused.
class RunningCapture {
public:
    RunningCapture() : _acquired(!gCaptureRunning) { gCaptureRunning = true; }
    ~RunningCapture() {
        if (_acquired) gCaptureRunning = false;
    }
    bool acquired() const { return _acquired; }

private:
    bool _acquired;
};

// The overlay over the frozen pictures, then the dragged region written to
// path. A picture that is blank on every screen is never offered: it is the
// error the user sees.
QCoro::Task<std::optional<QString>> selectRegion(std::vector<FrozenScreen> pictures, QString path) {
    if (pictures.empty()) {
        reportCaptureError(QStringLiteral("Orvina could not read the screen."));
        co_return std::nullopt;
    }
    const bool blank = std::all_of(pictures.begin(), pictures.end(),
                                   [](const FrozenScreen& f) { return isBlankPicture(f.picture.toImage()); });
    if (blank) {
        reportCaptureError(
            QStringLiteral("The picture of the screen came back all black, so there is nothing to "
                           "ask about."));
        co_return std::nullopt;
    }
    auto session = std::make_unique<CaptureSession>();
    if (!session->open(std::move(pictures))) co_return std::nullopt;
    co_await session->ended();
    const std::optional<QImage> image = session->image();
    session.reset();
    if (!image || image->isNull()) co_return std::nullopt;
    if (!writePng(*image, path)) {
        reportCaptureError(QStringLiteral("The picture could not be written to ") + path);
        co_return std::nullopt;
    }
    co_return path;
}

// One picture of the whole desktop (the portal's) cut into the part of each
// screen. The picture may be larger than the screens' logical size (a scaled
// desktop): each part keeps its pixels and says so by its pixel ratio.
std::vector<FrozenScreen> splitAcrossScreens(const QImage& picture) {
    std::vector<FrozenScreen> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QRect desktop;
    for (QScreen* screen : screens) desktop |= screen->geometry();
    if (desktop.isEmpty() || picture.isNull()) return out;
    const qreal ratio = qreal(picture.width()) / desktop.width();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry().translated(-desktop.topLeft());
        const QRect part(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
                         qRound(g.height() * ratio));
        QPixmap pixmap = QPixmap::fromImage(picture.copy(part.intersected(picture.rect())));
        if (pixmap.isNull()) continue;
        pixmap.setDevicePixelRatio(ratio);
        out.push_back({screen, std::move(pixmap)});
    }
    return out;
}

// A small focused window of Orvina's that says what the desktop's question
// is for; GNOME shows its question only to the program that has the focus.
std::unique_ptr<QWidget> showPermissionExplanation() {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Information, QStringLiteral("Screen capture permission"),
        QStringLiteral("Your desktop now asks whether Orvina may take pictures of the screen. Orvina needs them to "
                       "let you select the region a capture question is about. The desktop asks only once and "
                       "keeps your answer."),
        QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("screenCapturePermission"));
    box->setStandardButtons(QMessageBox::NoButton);
    dressDialog(*box);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

}  // namespace

void reportCaptureError(const QString& sentence) {
    Console::print(QStringLiteral("Screen capture: ") + sentence);
    if (gErrorSink) {
        gErrorSink(sentence);
        return;
    }
    // One error box at a time: a later failure's sentence goes into the one
    // that is up, which comes to the front.
    static QPointer<QMessageBox> shown;
    if (shown) {
        shown->setText(sentence);
        shown->raise();
        shown->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Screen capture"), sentence, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("screenCaptureError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    dressDialog(*box);
    shown = box;
    box->show();
}

ScreenCapturer::ErrorSink ScreenCapturer::setErrorSink(ErrorSink sink) {
    ErrorSink old = std::move(gErrorSink);
    gErrorSink = std::move(sink);
    return old;
}

QCoro::Task<bool> X11ScreenCapturer::hasScreenAccess() {
    co_return QGuiApplication::platformName() == QLatin1String("xcb");
}

QCoro::Task<std::optional<QString>> X11ScreenCapturer::captureRegion(QString path) {
    RunningCapture running;
    if (!running.acquired()) co_return std::nullopt;
    // Without a compositor the X server keeps no picture of what a window
    // covered: when Orvina's own window has just been hidden for the capture
    // (the capture hotkey does that), the programs it uncovered show black
    // until they have drawn themselves again. Once the server has taken the
    // hide, they are given that time before the picture is taken.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* c = x11->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    QTimer redrawn;
    redrawn.setSingleShot(true);
    redrawn.start(kRedrawMs);
    co_await redrawn;
    std::vector<FrozenScreen> pictures;
    for (QScreen* screen : QGuiApplication::screens()) {
        QPixmap frozen = screen->grabWindow(0);
        if (!frozen.isNull()) pictures.push_back({screen, std::move(frozen)});
    }
    co_return co_await selectRegion(std::move(pictures), std::move(path));
}

PortalScreenCapturer::PortalScreenCapturer(Clock& clock, WaylandDesktop desktop, int timeLimitMs, int firstAskLimitMs)
    : _clock(clock), _desktop(desktop), _timeLimitMs(timeLimitMs), _firstAskLimitMs(firstAskLimitMs) {}

QCoro::Task<bool> PortalScreenCapturer::hasScreenAccess() { co_return co_await screenshotPortalAvailable(); }

QCoro::Task<std::optional<QString>> PortalScreenCapturer::captureRegion(QString path) {
    RunningCapture running;
    if (!running.acquired()) co_return std::nullopt;
    if (!co_await screenshotPortalAvailable()) {
        reportCaptureError(
            QStringLiteral("Screen capture is not available on this desktop: it offers no screenshot "
                           "service (the desktop portal with a backend for this desktop)."));
        co_return std::nullopt;
    }
    if (_desktop == WaylandDesktop::gnome && co_await storedScreenshotPermission() != ScreenshotPermission::allowed) {
        std::unique_ptr<QWidget> explanation = showPermissionExplanation();
        const QString parent = QStringLiteral("x11:") + QString::number(explanation->winId(), 16);
        const PortalPicture asked = co_await takePortalScreenshot(_clock, parent, _firstAskLimitMs);
        explanation.reset();
        if (asked.image.isNull()) {
            reportCaptureError(asked.error);
            co_return std::nullopt;
        }
        // That picture shows the explanation itself; now that the desktop
        // allows it, a second one is taken without it.
    }
    const PortalPicture picture = co_await takePortalScreenshot(_clock, QString(), _timeLimitMs);
    if (picture.image.isNull()) {
        reportCaptureError(picture.error);
        co_return std::nullopt;
    }
    co_return co_await selectRegion(splitAcrossScreens(picture.image), std::move(path));
}

ScreenCapturer& screenCapturer() {
    if (gCapturer) return *gCapturer;
    // A Wayland compositor shows an X11 client only black: there the
    // picture comes from the desktop's portal.
    const WaylandDesktop desktop = waylandDesktop();
    if (desktop != WaylandDesktop::none) {
        static SystemClock system;
        static PortalScreenCapturer portal(system, desktop);
        return portal;
    }
    static X11ScreenCapturer x11;
    return x11;
}

void setScreenCapturer(ScreenCapturer* capturer) { gCapturer = capturer; }

QString screenCapturePath(const QString& cacheDirectory, qint64 epochMs) {
    return cacheDirectory + QLatin1Char('/') + kCaptureFolder + QStringLiteral("/Screenshots/Screenshot-") +
           QString::number(epochMs) + QStringLiteral(".png");
}

QCoro::Task<std::optional<QString>> captureScreenRegionToCache(Clock& clock) {
    ScreenCapturer& capturer = screenCapturer();
    co_await capturer.hasScreenAccess();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = screenCapturePath(cache, clock.nowMs());
    co_return co_await capturer.captureRegion(path);
}

}  // namespace orvina::platform
