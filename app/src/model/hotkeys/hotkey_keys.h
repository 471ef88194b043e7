#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "src/model/orvi_user/components/user_hotkey.h"

namespace orvina {

// The key names a stored hotkey may use: the physical key codes of the
// keyboard-event standard with a lower-case first letter ("keyA", "digit1",
// "enter", "arrowRight", "numpadMultiply", "printScreen", "fnLock",
// "superKey" for the Super key), and the generic names "control", "shift",
// "alt", "meta", "numberSign", "multiply" and "add". Matched exactly.
bool isHotkeyKeyCode(const QString& keyCode);
// Every accepted name, in a fixed order.
const QStringList& hotkeyKeyCodes();

// Decodes a hotkey JSON text into its key code and modifiers. Nothing when
// the text is not a hotkey or names a key outside the set above.
std::optional<HotkeyMacro> decodeHotkey(const QString& text);

// The name shown for a modifier, the Linux key's ("Caps Lock", "Shift",
// "Super" for "control", "Alt", "Ctrl" for "meta", "fn"); nothing
// for a name that is not a modifier.
std::optional<QString> modifierSymbol(const QString& modifier);

// The label shown for a key: its cap's name or character where it has one
// ("Enter", "Esc", "Ctrl" for "metaLeft", "←", "#"), otherwise a readable name made from its code ("Numpad 5", "F13",
// "Print Screen"). Nothing for a name outside the set.
std::optional<QString> keyLabel(const QString& keyCode);

// The host's form of a hotkey for its menu entries: the other keyboard's
// modifier glyphs ("⇪", "⇧", "⌃", "⌥", "⌘", "fn") in stored order, then the
// key's glyph ("↩" with the text-presentation selector, "⎋", "⇥", ...) or
// label, lower-cased and without spaces. The host reads the glyphs back into
// its own modifiers. Nothing when a name has no glyph or label.
std::optional<QString> hostHotkeyText(const HotkeyMacro& hotkey);

}  // namespace orvina
