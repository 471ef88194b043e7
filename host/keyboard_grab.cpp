#include "keyboard_grab.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace orvina::host {

namespace {

constexpr int kRetryMs = 20;

void attempt(QWidget* receiver, int attemptsLeft, int delayMs) {
    QTimer::singleShot(delayMs, receiver, [receiver, attemptsLeft] {
        if (!receiver->window()->isVisible()) return;
        receiver->grabKeyboard();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        // grabKeyboard() does not say whether X granted the grab; asking the
        // window again does.
        QWindow* window = receiver->window()->windowHandle();
        if (window && window->isExposed() && window->setKeyboardGrabEnabled(true)) return;
        if (attemptsLeft > 1) attempt(receiver, attemptsLeft - 1, kRetryMs);
    });
}

}  // namespace

void grabKeyboardWhenViewable(QWidget* receiver, int attempts) { attempt(receiver, attempts, 0); }

}  // namespace orvina::host
