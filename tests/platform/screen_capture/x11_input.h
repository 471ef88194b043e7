#pragma once

#include <QApplication>
#include <QList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvina::test {

// The pointer and the keyboard of the X server, driven as a user would.
class FakeInput {
public:
    FakeInput() : _d(XOpenDisplay(nullptr)) {}
    ~FakeInput() {
        if (_d) XCloseDisplay(_d);
    }
    bool ok() const { return _d != nullptr; }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(_d, -1, x, y, CurrentTime);
        XFlush(_d);
        QTest::qWait(30);
    }
    // Button 1 is the left one, 3 the right one.
    void button(bool down, unsigned int which = 1) {
        XTestFakeButtonEvent(_d, which, down, CurrentTime);
        XFlush(_d);
        QTest::qWait(30);
    }
    // Takes the keyboard for this connection, as another program might.
    bool grabKeyboard() {
        const bool ok =
            XGrabKeyboard(_d, DefaultRootWindow(_d), False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        XSync(_d, False);
        return ok;
    }
    void ungrabKeyboard() {
        XUngrabKeyboard(_d, CurrentTime);
        XSync(_d, False);
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(_d, sym);
        XTestFakeKeyEvent(_d, code, True, CurrentTime);
        XTestFakeKeyEvent(_d, code, False, CurrentTime);
        XFlush(_d);
        QTest::qWait(30);
    }

private:
    Display* _d;
};

// The capture overlays on screen now.
inline QList<QWidget*> shownOverlays() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Screen capture" && w->isVisible() && w->windowHandle() &&
            w->windowHandle()->isExposed())
            out << w;
    return out;
}

}  // namespace orvina::test
