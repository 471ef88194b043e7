// A program that takes the clipboard and the primary selection and then
// never answers a request for them, as a hung program does. Prints "ready"
// once it owns both; runs until it is killed.
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    for (const char* name : {"CLIPBOARD", "PRIMARY"})
        XSetSelectionOwner(dpy, XInternAtom(dpy, name, False), w, CurrentTime);
    XSync(dpy, False);
    std::puts("ready");
    std::fflush(stdout);
    // Requests queue up on the connection, unread.
    for (;;) pause();
}
