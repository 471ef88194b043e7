#pragma once

#include <QIcon>

namespace orvina::host {

// The program's icon: the installed theme's "orvina" when there is one, else
// the same pictures built into the program. Set on every window.
QIcon programIcon();

// Sets programIcon() on every window once the first window of the program
// is on screen, or after a second when none is: looking the icon up in the
// theme took longer than anything else before the first window.
void setProgramIconAfterFirstWindow();

// The tray item's icon. StatusNotifierItem hosts get the theme name
// "orvina-symbolic" (they draw it in the panel's own colour, readable on light
// and dark panels) and the program's picture as the pixels to fall back on;
// an XEmbed tray paints the picture, a coloured tile readable on both.
QIcon trayIcon();

}  // namespace orvina::host
