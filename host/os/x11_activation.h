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

}  // namespace orvina::host
