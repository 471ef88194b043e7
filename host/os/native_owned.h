#pragma once

// Owning pointers for libdbus and Xlib handles, as g_owned.h gives them for
// GLib's: each releases what it holds when it goes; null is fine for all.

#include <dbus/dbus.h>

#include <memory>

// After our headers: Xlib defines Bool, None and Status as macros.
#include <X11/Xlib.h>

namespace orvina::host {

struct DBusMessageUnref {
    void operator()(DBusMessage* message) const {
        if (message) dbus_message_unref(message);
    }
};

struct DBusPendingCallUnref {
    void operator()(DBusPendingCall* pending) const {
        if (pending) dbus_pending_call_unref(pending);
    }
};

// One reference to a message, or to a call waiting for its answer.
using DBusMessageOwned = std::unique_ptr<DBusMessage, DBusMessageUnref>;
using DBusPendingOwned = std::unique_ptr<DBusPendingCall, DBusPendingCallUnref>;

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};

struct XCloseDisplayDeleter {
    void operator()(Display* display) const {
        if (display) XCloseDisplay(display);
    }
};

// A block Xlib handed out (a property's data, a window list, a class name).
template <class T>
using XOwned = std::unique_ptr<T, XFreeDeleter>;

// A connection of our own to the X server.
using DisplayOwned = std::unique_ptr<Display, XCloseDisplayDeleter>;

// A window we created on display, destroyed with this.
class XWindowOwned {
public:
    XWindowOwned(Display* display, Window window) : _display(display), _window(window) {}
    ~XWindowOwned() {
        if (_display && _window) XDestroyWindow(_display, _window);
    }
    XWindowOwned(const XWindowOwned&) = delete;
    XWindowOwned& operator=(const XWindowOwned&) = delete;
    Window get() const { return _window; }

private:
    Display* _display;
    Window _window;
};

}  // namespace orvina::host
