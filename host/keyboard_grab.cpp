#include "keyboard_grab.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/screen_capture/portal_screenshot.h"

namespace orvina::host {

namespace {

constexpr int kRetryMs = 20;

// holder: the widget whose grab was held when this one was asked (the bar
// under a menu), or null.
void attempt(QWidget* receiver, QPointer<QWidget> holder, int attemptsLeft, int delayMs) {
    QTimer::singleShot(delayMs, receiver, [receiver, holder, attemptsLeft] {
        if (!receiver->window()->isVisible()) return;
        // A later grab (the menu over the bar) took the keys since: a retry
        // of this one must not take them back.
        QWidget* now = QWidget::keyboardGrabber();
        if (now && now != receiver && now != holder) return;
        if (now != receiver) receiver->grabKeyboard();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        // grabKeyboard() does not say whether X granted the grab; asking the
        // window again does.
        QWindow* window = receiver->window()->windowHandle();
        if (window && window->isExposed() && window->setKeyboardGrabEnabled(true)) return;
        // Until X grants it, the earlier grab's window, while it is up, holds
        // the keyboard, and Qt hands its keys to receiver: keys typed
        // meanwhile reach receiver, not the program in front (where they
        // would replace its selection).
        if (holder && holder->window()->isVisible())
            if (QWindow* held = holder->window()->windowHandle()) held->setKeyboardGrabEnabled(true);
        if (attemptsLeft > 1) attempt(receiver, holder, attemptsLeft - 1, kRetryMs);
    });
}

}  // namespace

bool panelsTakeFocus() { return platform::keyGrabsMissWaylandPrograms(); }

Qt::WindowFlags panelFocusFlags() { return panelsTakeFocus() ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus; }

void setPanelFocusAttributes(QWidget* panel) { panel->setAttribute(Qt::WA_ShowWithoutActivating, !panelsTakeFocus()); }

void grabKeyboardWhenViewable(QWidget* receiver, int attempts) {
    // Where the grab gets no keys, the window asks for the focus.
    if (panelsTakeFocus()) receiver->window()->activateWindow();
    QWidget* holder = QWidget::keyboardGrabber();
    attempt(receiver, holder != receiver ? holder : nullptr, attempts, 0);
}

}  // namespace orvina::host
