#include "platform/hotkey_service/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace orvina::platform {

X11Display openX11Display(const char* name) {
    Display* display = XOpenDisplay(name);
    if (!display) return {};
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    return {display, XGetXCBConnection(display)};
}

void closeX11Display(X11Display& display) {
    if (display.display) XCloseDisplay(static_cast<Display*>(display.display));
    display = {};
}

}  // namespace orvina::platform
