#pragma once

#include <Qt>

class QWidget;

namespace orvina::host {

// Whether the panels (the selection bar, the prompt menu) take the focus to
// get their keys: on a Wayland desktop other than KDE (GNOME, sway) an X grab
// gets no key while a Wayland program has the focus, so a panel that left
// the focus where it was could not be closed with Escape. On X11 and KDE the
// grab gets every key and the program in front keeps the focus and its
// selection. (The selection is read before a panel shows and written back
// through the field remembered then, so the focus moving does not lose it.)
bool panelsTakeFocus();
// The flag a panel adds to its own: WindowDoesNotAcceptFocus where it leaves
// the focus to the program in front, none where it takes the focus.
Qt::WindowFlags panelFocusFlags();
// Sets panel up as panelsTakeFocus says: shown without activating where it
// leaves the focus where it is.
void setPanelFocusAttributes(QWidget* panel);

// Grabs the keyboard for receiver, whose window is being shown, so its keys
// never reach the program in front (which keeps the focus). Under a window
// manager a window is viewable only once the manager has mapped it, and X
// refuses a grab asked before that: it is asked again every 20 ms until it
// holds, at most `attempts` times, and no more once the window is hidden.
// Hiding the window (releaseKeyboard) ends the grab. Where panels take the
// focus, receiver's window also asks for it.
void grabKeyboardWhenViewable(QWidget* receiver, int attempts = 100);

}  // namespace orvina::host
