#pragma once

class QDialog;

namespace orvina::platform {

// Dialogs that come up by themselves (the start-up notice, the GNOME
// shortcut question), each modal: shown one after the other, so none comes
// up under another one that blocks it. The dialog is shown now when none of
// them is up, else once those before it have closed. Not owned.
void showInTurn(QDialog* dialog);

}  // namespace orvina::platform
