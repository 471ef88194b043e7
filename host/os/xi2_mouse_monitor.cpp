#include "os/xi2_mouse_monitor.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace orvina::host {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

Xi2MouseMonitor::Xi2MouseMonitor() = default;

Xi2MouseMonitor::~Xi2MouseMonitor() {
    _notifier.reset();
    if (_display) XCloseDisplay(dpy(_display));
}

bool Xi2MouseMonitor::install(std::function<void(GlobalMouseEvent)> handler) {
    if (_display) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &_opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success) {
        XCloseDisplay(d);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);

    _display = d;
    _handler = std::move(handler);
    _notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

bool Xi2MouseMonitor::overOwnWindow() {
    QWidget* w = QApplication::topLevelAt(QCursor::pos());
    return w && w->isVisible();
}

void Xi2MouseMonitor::readEvents() {
    Display* d = dpy(_display);
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != _opcode || !XGetEventData(d, cookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        std::optional<GlobalMouseEvent> out;
        switch (cookie->evtype) {
        case XI_RawButtonPress:
            if (raw->detail == 1) {
                _leftDown = true;
                _dragIsOurs = overOwnWindow();
                if (!_dragIsOurs) out = GlobalMouseEvent::LeftMouseDown;
            } else if (raw->detail >= 4 && raw->detail <= 7 && !overOwnWindow()) {
                out = GlobalMouseEvent::ScrollWheel;
            }
            break;
        case XI_RawButtonRelease:
            if (raw->detail == 1) _leftDown = false;
            break;
        case XI_RawMotion:
            if (_leftDown && !_dragIsOurs) out = GlobalMouseEvent::LeftMouseDragged;
            break;
        default: break;
        }
        XFreeEventData(d, cookie);
        if (out && _handler) _handler(*out);
    }
}

}  // namespace orvina::host
