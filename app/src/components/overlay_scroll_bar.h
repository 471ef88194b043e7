#pragma once

#include <QString>

class QAbstractScrollArea;

namespace orvina {

// The kit's scroll bar look: a thin rounded handle on a clear track, no
// arrow buttons.
QString thinScrollBarStyleSheet();

// Gives a scroll area the kit's overlay scroll bar: the area's own vertical
// bar is switched off, and a thin bar drawn over the content's right edge
// follows it (and scrolls it when dragged). It shows only while there is
// something to scroll, so the content keeps its whole width. The bar belongs
// to the area and lives as long as it.
void useOverlayScrollBar(QAbstractScrollArea* area);

}  // namespace orvina
