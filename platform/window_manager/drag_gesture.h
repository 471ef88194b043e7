#pragma once

#include <QPoint>

#include <optional>

namespace orvina::platform {

// Tells a drag that moves a window from a tap that does not. A press only
// arms it; the move starts at the first pointer move, with the left button
// still held, that has gone past the desktop's drag distance
// (QStyleHints::startDragDistance) from the press; any release disarms it.
// A press and release at one instant (a touchpad tap, a synthetic click)
// therefore never starts a move that the window manager would begin after
// the button is already up, and so never leave the window following the
// pointer.
class DragGesture {
public:
    void press(QPoint global) { _pressedAt = global; }
    // True once, for the move that starts the window's move.
    bool startsMove(QPoint global, Qt::MouseButtons held);
    void release() { _pressedAt.reset(); }
    bool armed() const { return _pressedAt.has_value(); }

private:
    std::optional<QPoint> _pressedAt;
};

}  // namespace orvina::platform
