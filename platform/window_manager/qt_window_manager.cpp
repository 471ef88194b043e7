#include "platform/window_manager/qt_window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/clock.h"

namespace orvina::platform {

namespace {

using namespace std::chrono_literals;

constexpr int kAnimationSteps = 12;
constexpr auto kAnimationStep = 16ms;

QSize toSize(QSizeF s) { return QSize(qRound(s.width()), qRound(s.height())); }

xcb_connection_t* xcbConnection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The work area of the screen that holds point, else the primary screen's (a
// saved place on a screen that is gone, or off every screen).
QRect workAreaAt(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The top-left corner that keeps a frame of this size inside area, as near
// target as it can be; a frame larger than the area keeps its top-left
// corner in it.
QPoint keptInside(QPoint target, QSize frame, const QRect& area) {
    if (area.isEmpty()) return target;
    const int x = std::max(area.left(), std::min(target.x(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(target.y(), area.top() + area.height() - frame.height()));
    return {x, y};
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &free);
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

QRect clearOfTrayIcon(const QRect& workArea, const QRect& icon) {
    if (icon.isEmpty() || !workArea.intersects(icon)) return workArea;
    const int toTop = icon.top() - workArea.top();
    const int toBottom = workArea.bottom() - icon.bottom();
    const int toLeft = icon.left() - workArea.left();
    const int toRight = workArea.right() - icon.right();
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});
    QRect out = workArea;
    if (nearest == toTop)
        out.setTop(icon.bottom() + 1);
    else if (nearest == toBottom)
        out.setBottom(icon.top() - 1);
    else if (nearest == toLeft)
        out.setLeft(icon.right() + 1);
    else
        out.setRight(icon.left() - 1);
    return out;
}

QtWindowManager::QtWindowManager(Clock& clock, QWidget* window, TrayIconArea trayIconArea, QObject* parent)
    : WindowManager(parent), _clock(clock), _window(window), _trayIconArea(std::move(trayIconArea)) {
    if (_window) _window->installEventFilter(this);
}

std::unique_ptr<QtWindowManager> QtWindowManager::forView(Clock& clock, QWidget* view, quintptr hostWindow,
                                                          TrayIconArea trayIconArea) {
    QWidget* window = view ? view->window() : nullptr;
    if (hostWindow) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->internalWinId() == hostWindow) {
                window = top;
                break;
            }
        }
    }
    return std::make_unique<QtWindowManager>(clock, window, std::move(trayIconArea));
}

QtWindowManager::~QtWindowManager() {
    if (_window) _window->removeEventFilter(this);
}

QWidget& QtWindowManager::window() const {
    if (_destroyed || !_window) throw WindowManagerError("the window is gone");
    return *_window;
}

void QtWindowManager::ensureInitialized() { window(); }

void QtWindowManager::setFlag(Qt::WindowType flag, bool on) {
    auto& w = window();
    Qt::WindowFlags flags = w.windowFlags();
    flags.setFlag(flag, on);
    if (flags == w.windowFlags()) return;
    // QWidget::setWindowFlags would hide the window; change the live native
    // window instead and keep the widget's own record in step.
    w.overrideWindowFlags(flags);
    if (auto* handle = w.windowHandle()) handle->setFlags(flags);
}

// A size set by a command is applied as given, as the desktop applies a
// programmatic frame; the limits bound what the user can drag the window to,
// widened where needed to take in the current size.
void QtWindowManager::applyLimits() {
    auto& w = window();
    const QSize asked = _requested.value_or(w.size());
    // Resizes caused here are not the user's.
    const QScopedValueRollback applying(_applying, true);
    if (!_resizable) {
        w.setFixedSize(asked);
        return;
    }
    w.setMinimumSize(_minimum.value_or(QSize(0, 0)).boundedTo(asked));
    w.setMaximumSize(_maximum.value_or(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)).expandedTo(asked));
}

void QtWindowManager::setSize(QSizeF size) {
    auto& w = window();
    // No larger than the screen's work area, whatever was saved or asked at
    // another scale: a window larger than the screen has parts the user can
    // never reach, and ours has no title bar to drag it back.
    const QRect area = availableArea();
    QSize asked = toSize(size);
    if (!area.isEmpty()) asked = asked.boundedTo(area.size());
    _requested = asked;
    applyLimits();
    const QScopedValueRollback applying(_applying, true);
    if (_resizable) w.resize(asked);
}

void QtWindowManager::setPosition(QPointF position) { moveTo(position.toPoint(), false); }

void QtWindowManager::setMinimumSize(QSizeF size) {
    window();
    _minimum = toSize(size);
    applyLimits();
}

void QtWindowManager::setMaximumSize(QSizeF size) {
    window();
    _maximum = toSize(size);
    applyLimits();
}

QRect QtWindowManager::availableArea() const {
    auto& w = window();
    QScreen* screen = w.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return clearOfTrayIcon(screen->availableGeometry(), _trayIconArea ? _trayIconArea() : QRect());
}

void QtWindowManager::setAlignment(WindowAlignment alignment, bool animate) {
    auto& w = window();
    const QRect area = availableArea();
    const QSize frame = w.frameGeometry().size();
    const int left = area.left();
    const int hcenter = area.left() + (area.width() - frame.width()) / 2;
    const int right = area.left() + area.width() - frame.width();
    const int top = area.top();
    const int vcenter = area.top() + (area.height() - frame.height()) / 2;
    const int bottom = area.top() + area.height() - frame.height();
    QPoint target;
    switch (alignment) {
    case WindowAlignment::topLeft: target = {left, top}; break;
    case WindowAlignment::topCenter: target = {hcenter, top}; break;
    case WindowAlignment::topRight: target = {right, top}; break;
    case WindowAlignment::centerLeft: target = {left, vcenter}; break;
    case WindowAlignment::center: target = {hcenter, vcenter}; break;
    case WindowAlignment::centerRight: target = {right, vcenter}; break;
    case WindowAlignment::bottomLeft: target = {left, bottom}; break;
    case WindowAlignment::bottomCenter: target = {hcenter, bottom}; break;
    case WindowAlignment::bottomRight: target = {right, bottom}; break;
    }
    moveTo(target, animate);
}

void QtWindowManager::center(bool animate) { setAlignment(WindowAlignment::center, animate); }

void QtWindowManager::moveTo(QPoint wanted, bool animate) {
    auto& w = window();
    // Kept whole on the screen it lands on (the one that holds its centre).
    const QSize frame = w.frameGeometry().size();
    const QPoint target = keptInside(wanted, frame, workAreaAt(wanted + QPoint(frame.width() / 2, frame.height() / 2)));
    const quint64 generation = ++_moveGeneration;
    if (!animate || !w.isVisible()) {
        w.move(target);
        return;
    }
    // A short eased slide on the clock; a later move supersedes it.
    const QPoint start = w.pos();
    for (int i = 1; i <= kAnimationSteps; ++i) {
        const double t = double(i) / kAnimationSteps;
        const double eased = 1 - (1 - t) * (1 - t);
        const QPoint at = i == kAnimationSteps ? target : start + (target - start) * eased;
        _clock.after(kAnimationStep * i, this, [this, generation, at] {
            if (generation != _moveGeneration || _destroyed || !_window) return;
            _window->move(at);
        });
    }
}

void QtWindowManager::setAlwaysOnTop(bool on) {
    setFlag(Qt::WindowStaysOnTopHint, on);
    if (on && window().isVisible()) window().raise();
}

void QtWindowManager::setClosable(bool on) { setFlag(Qt::WindowCloseButtonHint, on); }
void QtWindowManager::setMinimizable(bool on) { setFlag(Qt::WindowMinimizeButtonHint, on); }
void QtWindowManager::setMaximizable(bool on) { setFlag(Qt::WindowMaximizeButtonHint, on); }

void QtWindowManager::setResizable(bool on) {
    window();
    _resizable = on;
    applyLimits();
}

// X11 draws no shadow of its own for a client; a compositor does.
void QtWindowManager::setHasShadow(bool) { window(); }

void QtWindowManager::setSkipTaskbar(bool on) {
    window();
    _skipTaskbar = on;
    sendNetWmState(on, "_NET_WM_STATE_SKIP_TASKBAR");
}

void QtWindowManager::sendNetWmState(bool on, const char* atomName) {
    auto& w = window();
    xcb_connection_t* c = xcbConnection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(w.winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t value = internAtom(c, atomName);
    if (w.isVisible()) {
        // A mapped window asks the window manager to change its state.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = on ? 1 : 0;
        event.data.data32[1] = value;
        event.data.data32[3] = 1;  // a normal application
        xcb_send_event(c, 0, rootOf(c, id), XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    } else {
        // An unmapped one sets the property itself; Qt merges it on mapping.
        std::vector<xcb_atom_t> atoms;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr), &free);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
        }
        std::erase(atoms, value);
        if (on) atoms.push_back(value);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                            atoms.data());
    }
    xcb_flush(c);
}

void QtWindowManager::setPreventClose(bool on) {
    window();
    _preventClose = on;
}

void QtWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) {
    setFlag(Qt::FramelessWindowHint, style == TitleBarStyle::hidden);
    if (style == TitleBarStyle::normal) {
        setFlag(Qt::WindowCloseButtonHint, windowButtonVisibility);
        setFlag(Qt::WindowMinimizeButtonHint, windowButtonVisibility);
        setFlag(Qt::WindowMaximizeButtonHint, windowButtonVisibility);
    }
}

void QtWindowManager::setBrightness(WindowBrightness brightness) {
    window();
    _brightness = brightness;
}

void QtWindowManager::setFullScreen(bool on) {
    auto& w = window();
    w.setWindowState(w.windowState().setFlag(Qt::WindowFullScreen, on));
}

void QtWindowManager::maximize() {
    auto& w = window();
    w.setWindowState(w.windowState().setFlag(Qt::WindowMaximized, true));
}

void QtWindowManager::unmaximize() {
    auto& w = window();
    w.setWindowState(w.windowState().setFlag(Qt::WindowMaximized, false));
}

void QtWindowManager::restore() {
    auto& w = window();
    w.setWindowState(w.windowState().setFlag(Qt::WindowMinimized, false));
}

void QtWindowManager::show() {
    auto& w = window();
    w.show();
    if (_skipTaskbar) sendNetWmState(true, "_NET_WM_STATE_SKIP_TASKBAR");
}

void QtWindowManager::hide() { window().hide(); }

void QtWindowManager::focus() {
    auto& w = window();
    w.raise();
    w.activateWindow();
}

void QtWindowManager::blur() {
    auto& w = window();
    if (!w.isActiveWindow()) return;
    if (auto* child = w.focusWidget()) child->clearFocus();
    // Hand the keyboard focus back to whatever is under the pointer.
    if (xcb_connection_t* c = xcbConnection()) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void QtWindowManager::startDragging() {
    auto& w = window();
    if (auto* handle = w.windowHandle()) handle->startSystemMove();
}

void QtWindowManager::destroy() {
    auto& w = window();
    _closing = true;
    w.close();
    _destroyed = true;
    QCoreApplication::quit();
}

QPointF QtWindowManager::position() const { return window().pos(); }
QSizeF QtWindowManager::size() const { return window().size(); }
bool QtWindowManager::isVisible() const { return window().isVisible(); }
bool QtWindowManager::isFocused() const { return window().isActiveWindow(); }
bool QtWindowManager::isMaximized() const { return window().isMaximized(); }
bool QtWindowManager::isMinimized() const { return window().isMinimized(); }
bool QtWindowManager::isFullScreen() const { return window().isFullScreen(); }
bool QtWindowManager::isAlwaysOnTop() const { return window().windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
bool QtWindowManager::isPreventClose() const {
    window();
    return _preventClose;
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return false;
    switch (event->type()) {
    case QEvent::Move: emit moved(); break;
    case QEvent::Resize:
        if (!_applying) _requested = _window->size();
        emit resized();
        break;
    case QEvent::WindowActivate: emit focused(); break;
    case QEvent::WindowDeactivate: emit blurred(); break;
    case QEvent::Close:
        if (_closing) break;
        emit closeRequested();
        if (_preventClose) {
            event->ignore();
            return true;
        }
        break;
    default: break;
    }
    return false;
}

}  // namespace orvina::platform
