#pragma once

#include <QRectF>

class QWidget;

namespace orvina::platform {

// Whether a compositing manager runs on the X screen, so that translucent
// pixels of a window blend with what lies behind it. False without X11.
bool compositorRuns();

// Keeps a rounded, translucent window looking rounded where no compositor
// runs: the window is masked to the rounded rectangle shape (in its own
// coordinates), so the corners and any unpainted part show what lies behind
// instead of black. With a compositor the window stays unmasked and its
// translucency does the work. Called again whenever the shape changes.
void maskRoundedWindow(QWidget* window, const QRectF& shape, qreal radius);

}  // namespace orvina::platform
