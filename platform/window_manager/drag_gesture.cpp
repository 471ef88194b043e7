#include "platform/window_manager/drag_gesture.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace orvina::platform {

bool DragGesture::startsMove(QPoint global, Qt::MouseButtons held) {
    if (!_pressedAt) return false;
    if (!(held & Qt::LeftButton)) {
        // The release went elsewhere (another window took it): no drag.
        _pressedAt.reset();
        return false;
    }
    if ((global - *_pressedAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return false;
    _pressedAt.reset();
    return true;
}

}  // namespace orvina::platform
