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

// The symbol shown for a modifier ("⇪", "⇧", "⌃", "⌥", "⌘", "fn"); nothing
// for a name that is not a modifier.
std::optional<QString> modifierSymbol(const QString& modifier);

// The label shown for a key: the fixed glyph or character where the key has
// one, otherwise a readable name made from its code ("Numpad 5", "F13",
// "Print Screen"). Nothing for a name outside the set.
std::optional<QString> keyLabel(const QString& keyCode);

}  // namespace orvina
