#include "os/x11_activation.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvina::host {

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window that has the keyboard focus; 0 for none, the pointer's window
// (PointerRoot) or the root window.
xcb_window_t focusWindow(xcb_connection_t* c) {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!r) return XCB_WINDOW_NONE;
    const xcb_window_t focus = r->focus;
    std::free(r);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    return focus == xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT) || focus == root ? xcb_window_t(XCB_WINDOW_NONE) : focus;
}

bool isOurWindow(xcb_window_t w) {
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [w](QWindow* q) { return q->handle() && static_cast<xcb_window_t>(q->winId()) == w; });
}

bool isViewable(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    if (!r) return false;
    const bool viewable = r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return viewable;
}

}  // namespace

X11Activation::X11Activation(QWidget* mainWindow) : _window(mainWindow) {
    if (_window) _window->installEventFilter(this);
}

void X11Activation::setActivationPolicy(ActivationPolicy policy) {
    _policy = policy;
    apply(_window && _window->isVisible());
}

bool X11Activation::eventFilter(QObject* watched, QEvent* event) {
    // Show arrives before the window is mapped: the state goes on the
    // withdrawn window, where the toolkit keeps it when it maps.
    if (watched == _window && event->type() == QEvent::Show) apply(false);
    return false;
}

void X11Activation::apply(bool mapped) {
    xcb_connection_t* c = x11Connection();
    if (!c || !_window) return;
    const auto window = static_cast<xcb_window_t>(_window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t taskbar = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = internAtom(c, "_NET_WM_STATE_SKIP_PAGER");
    const bool skip = _policy == ActivationPolicy::Accessory;

    if (mapped) {
        // A mapped window's state belongs to the window manager: ask it.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = state;
        ev.data.data32[0] = skip ? 1 : 0;  // add : remove
        ev.data.data32[1] = taskbar;
        ev.data.data32[2] = pager;
        ev.data.data32[3] = 1;  // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        return;
    }

    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        auto* data = static_cast<xcb_atom_t*>(xcb_get_property_value(r));
        atoms.assign(data, data + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    std::erase_if(atoms, [&](xcb_atom_t a) { return a == taskbar || a == pager; });
    if (skip) {
        atoms.push_back(taskbar);
        atoms.push_back(pager);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, atoms.size(), atoms.data());
    xcb_flush(c);
}

void X11Activation::bringToFront(QWidget* window) {
    if (!window) return;
    // Changing the flags of a shown window hides it, so only set it when missing.
    if (!(window->windowFlags() & Qt::WindowStaysOnTopHint)) window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
    window->raise();
    window->activateWindow();
}

bool X11Activation::isTrayItemWindow(const QWidget* window) {
    // The toolkit's tray item is a top-level widget of its own, embedded in
    // the desktop's tray. Hidden, the tray unmaps it and shrinks its slot to
    // nothing, so the item vanishes until the program restarts.
    return window->inherits("QSystemTrayIconSys");
}

X11FocusReturn::X11FocusReturn() {
    xcb_connection_t* c = x11Connection();
    if (!c) return;
    const xcb_window_t focus = focusWindow(c);
    if (focus != XCB_WINDOW_NONE && !isOurWindow(focus)) _window = focus;
}

X11FocusReturn::~X11FocusReturn() {
    xcb_connection_t* c = x11Connection();
    if (!c || !_window) return;
    // Asked over Qt's own connection, after the request that hid our window,
    // so the server has moved the focus off it by now.
    const xcb_window_t focus = focusWindow(c);
    if (focus != XCB_WINDOW_NONE && !isOurWindow(focus)) return;
    if (!isViewable(c, _window)) return;
    // Checked: a window that went in the meantime is no error to report.
    if (xcb_generic_error_t* error = xcb_request_check(
            c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, _window, XCB_CURRENT_TIME)))
        std::free(error);
}

void X11Activation::hideApplication() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !isTrayItemWindow(w)) w->hide();
}

}  // namespace orvina::host
