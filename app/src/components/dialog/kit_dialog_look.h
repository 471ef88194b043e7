#pragma once

class QMessageBox;

namespace orvina {

// Dresses a stock message box in the kit's look: the dark window base, the
// kit's text colours and font, ghost and light chips for its buttons, and the
// kit's own info icon for its symbol. Used where a dialog must stand on its
// own, with no window of the app open under it (the update check from the
// tray menu).
void dressInKitLook(QMessageBox& box);

}  // namespace orvina
