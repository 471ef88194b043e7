#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "os/activation.h"

namespace orvina::host {

// Taskbar visibility of the main window through the window manager's
// skip-taskbar and skip-pager states. The state is set again each time the
// window is shown, since the window manager drops it when a window is hidden.
class X11Activation final : public QObject, public Activation {
public:
    explicit X11Activation(QWidget* mainWindow);

    void setActivationPolicy(ActivationPolicy policy) override;
    void bringToFront(QWidget* window) override;
    // Hides every window of the program but the tray item's.
    void hideApplication() override;
    // Whether a top-level widget is the toolkit's tray item.
    static bool isTrayItemWindow(const QWidget* window);

    ActivationPolicy policy() const { return _policy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(bool mapped);

    QPointer<QWidget> _window;
    ActivationPolicy _policy = ActivationPolicy::Regular;
};

// Gives the keyboard focus back to the other program's window that had it
// when one of our windows took it (a question asked over that program):
// remembered when made, given back when it goes, once our window has gone.
// Without a window manager nobody else does: the focus would stay on the root
// window, where the program shows no focused field to read a selection from.
// A focus that went to another program's window meanwhile stays there.
// Does nothing where Qt does not show its windows through X11.
class X11FocusReturn {
public:
    X11FocusReturn();
    ~X11FocusReturn();
    X11FocusReturn(const X11FocusReturn&) = delete;
    X11FocusReturn& operator=(const X11FocusReturn&) = delete;

private:
    quint32 _window = 0;
};

}  // namespace orvina::host
