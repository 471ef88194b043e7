#pragma once

#include <functional>

class QWidget;

namespace orvina::platform {

// The look of the stock dialogs the program shows (message boxes, file
// dialogs) next to its own dark windows. The library sets its kit's look
// once at start; each place that makes such a dialog hands it to
// dressDialog before showing it.
using DialogDresser = std::function<void(QWidget& dialog)>;
void setDialogDresser(DialogDresser dresser);

// Gives a dialog a frame with a title and a close button only (no minimise,
// no maximise), drops a message box's standard symbol (the desktop theme's
// icon, which the dresser may replace with its own) and the theme's icons
// on its push buttons, makes a file dialog
// Qt's own rather than the desktop's (which would not take the look), then
// applies the dresser's look. Call before the dialog is shown.
void dressDialog(QWidget& dialog);

}  // namespace orvina::platform
