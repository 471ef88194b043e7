#pragma once

class QWidget;

namespace orvina::host {

// Grabs the keyboard for receiver, whose window is being shown, so its keys
// never reach the program in front (which keeps the focus). Under a window
// manager a window is viewable only once the manager has mapped it, and X
// refuses a grab asked before that: it is asked again every 20 ms until it
// holds, at most `attempts` times, and no more once the window is hidden.
// Hiding the window (releaseKeyboard) ends the grab.
void grabKeyboardWhenViewable(QWidget* receiver, int attempts = 100);

}  // namespace orvina::host
