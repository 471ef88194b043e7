#pragma once

#include <QPointF>
#include <QRectF>

namespace orvina::host {

// The panels' placement is worked out y-up, with the origin at the bottom
// left of the primary screen; Qt's screen coordinates are y-down from its top
// left. primaryHeight is the height of the primary screen.
struct YUpSpace {
    double primaryHeight = 0;

    QPointF fromQt(QPointF p) const { return {p.x(), primaryHeight - p.y()}; }
    QRectF fromQt(const QRectF& r) const { return {r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height()}; }
    QRectF toQt(const QRectF& r) const { return {r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height()}; }

    // The space of the desktop's primary screen (zero height without one).
    static YUpSpace desktop();
};

}  // namespace orvina::host
