#pragma once

class QWidget;
class QString;

namespace orvina {

// Registers (once) how the kit's self-painted controls appear to assistive
// technology: tappable views as push buttons with a press action, the switch
// as a check box with a toggle action and the popup menu's rows as menu
// items. Each kit control calls this when it is made.
void ensureKitAccessibility();

// The name assistive technology reads for a kit control: its accessible name
// when one is set, else the texts it shows (key caps left out), else its
// tool tip, else the names of the icons it shows.
QString kitAccessibleName(const QWidget* widget);

// Names the window `view` is shown in (its title, which assistive
// technology reads as the window's name), now and whenever the view is
// shown again or moves into another window.
void nameWindow(QWidget* view, const QString& name);

}  // namespace orvina
