#pragma once

#include <QRgb>

namespace orvina {

// The dark translucent backdrop of the main window's side bar and page area
// (no backdrop blur here: a tint over whatever the compositor shows).
inline constexpr QRgb kQueryBackdrop = 0xB3161616;
// The page area's inset from the window's top, right and bottom edges.
inline constexpr int kQueryPageInset = 4;
// Height of the window's drag strip along its top edge.
inline constexpr int kQueryDragStripHeight = 56;

}  // namespace orvina
