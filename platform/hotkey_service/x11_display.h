#pragma once

#include <xcb/xcb.h>

namespace orvina::platform {

// An Xlib display whose events xcb reads, kept apart so Xlib's macros stay
// out of Qt code. Held keys are reported as one press and one release
// (detectable auto-repeat) where the server allows it.
struct X11Display {
    void* display = nullptr;  // Display*
    xcb_connection_t* connection = nullptr;
};

// Nothing when no server answers at name (nullptr: $DISPLAY).
X11Display openX11Display(const char* name);
void closeX11Display(X11Display& display);

}  // namespace orvina::platform
