#pragma once

#include <QString>

#include <functional>

namespace orvina::platform {

// The user's choice about Orvina's GNOME keyboard shortcuts, kept in this
// computer's desktop.ini (hotkeys/gnomeShortcuts), as it depends on the
// desktop: added (not asked again), removed in Settings (not asked again;
// Settings adds them back), or none (asked at the next start). "Not now"
// keeps none, and a refusal earlier versions kept counts as none.
enum class GnomeShortcutChoice { none, added, removed };
GnomeShortcutChoice keptGnomeShortcutChoice();
void keepGnomeShortcutChoice(GnomeShortcutChoice choice);

// The question ("Orvina hotkeys", what it will write, "Add the shortcuts" /
// "Not now"), shown in turn with the other dialogs that come up by
// themselves; answer gets the reply when a button is pressed or the dialog
// is closed (as "Not now"). A kept choice answers at once without asking.
// "Add the shortcuts" is kept.
void askGnomeShortcutQuestion(QString what, std::function<void(bool)> answer);

}  // namespace orvina::platform
