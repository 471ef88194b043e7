#include "platform/screen_capture/screen_capturer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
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

#include <coroutine>
#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/console.h"

namespace orvina::platform {

namespace {

// The folder of our own between the cache directory and "Screenshots".
const QString kCaptureFolder = QStringLiteral("screen-captures");
// How long the overlay keeps asking for the keyboard before the capture
// ends (the grab fails while another client holds the keyboard or the
// window is not mapped yet).
constexpr int kGrabAttempts = 50;
constexpr int kGrabRetryMs = 20;

class CaptureSession;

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
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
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
    bool open() {
        for (QScreen* screen : QGuiApplication::screens()) {
            QPixmap frozen = screen->grabWindow(0);
            if (frozen.isNull()) continue;
            _overlays.push_back(std::make_unique<SelectionOverlay>(*this, screen, std::move(frozen)));
        }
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

}  // namespace

QCoro::Task<bool> X11ScreenCapturer::hasScreenAccess() {
    co_return QGuiApplication::platformName() == QLatin1String("xcb");
}

QCoro::Task<std::optional<QString>> X11ScreenCapturer::captureRegion(QString path) {
    if (gCaptureRunning) co_return std::nullopt;
    gCaptureRunning = true;
    struct Running {
        ~Running() { gCaptureRunning = false; }
    } running;

    auto session = std::make_unique<CaptureSession>();
    if (!session->open()) {
        Console::print(QStringLiteral("Screen capture: the screen could not be read"));
        co_return std::nullopt;
    }
    co_await session->ended();
    const std::optional<QImage> image = session->image();
    session.reset();
    if (!image || image->isNull()) co_return std::nullopt;
    if (!writePng(*image, path)) {
        Console::print(QStringLiteral("Screen capture: the image could not be written to ") + path);
        co_return std::nullopt;
    }
    co_return path;
}

ScreenCapturer& screenCapturer() {
    static X11ScreenCapturer x11;
    return gCapturer ? *gCapturer : x11;
}

void setScreenCapturer(ScreenCapturer* capturer) { gCapturer = capturer; }

QString screenCapturePath(const QString& cacheDirectory, qint64 epochMs) {
    return cacheDirectory + QLatin1Char('/') + kCaptureFolder + QStringLiteral("/Screenshots/Screenshot-") +
           QString::number(epochMs) + QStringLiteral(".png");
}

QCoro::Task<std::optional<QString>> captureScreenRegionToCache() {
    ScreenCapturer& capturer = screenCapturer();
    co_await capturer.hasScreenAccess();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = screenCapturePath(cache, clock().nowMs());
    co_return co_await capturer.captureRegion(path);
}

}  // namespace orvina::platform
