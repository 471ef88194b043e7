#pragma once

#include <QPalette>

class QMessageBox;

namespace orvina {

// Dresses a stock message box in the kit's look: the dark window base, the
// kit's text colours and font, ghost and light chips for its buttons, and the
// kit's own info icon for its symbol. Used where a dialog must stand on its
// own, with no window of the app open under it (the update check from the
// tray menu).
void dressInKitLook(QMessageBox& box);

// The kit's colours as an opaque palette, for stock widgets that draw
// themselves from one (tooltips, file dialogs): dark fills, bright text, the
// focus ring's blue for selections.
QPalette kitDarkPalette();

// The process-wide part of the kit's look, set once at start: tooltips in
// the kit's dark colours and font, and every stock dialog the platform
// layers show (message boxes, the directory chooser) dressed in the kit's
// look through platform::dressDialog.
void installKitLook();

}  // namespace orvina
