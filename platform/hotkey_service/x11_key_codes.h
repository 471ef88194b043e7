#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvina::platform {

// The physical keys behind the hotkey key names ("keyA", "digit1", "enter",
// "arrowUp", "numpadAdd", "f13", ...), as evdev codes. On X11 a key's
// keycode is its evdev code + 8.
//
// Names follow the physical-key standard, with one turn: on this system the
// Command key of the names ("meta", "metaLeft", ...) is Ctrl and their
// Control key ("control", "controlLeft", ...) is Super, as for the modifiers.
// "superKey" is the left Super key. The generic names stand for every key
// they cover ("shift" is both Shift keys, "multiply" and "add" the keypad's).
// A name whose key has no keycode on a PC keyboard under X11 ("fn",
// "fnLock", "numpadMemoryAdd", ...) is known but maps to no key.
bool isKnownKeyName(const QString& name);
// The X keycodes of a name (those within the X range 8..255); empty when it has none.
QList<quint8> x11KeyCodesOf(const QString& name);
// The name of the physical key behind an X keycode: the specific name, never
// a generic one ("backslash", not "numberSign"; "numpadMultiply", not
// "multiply"); empty for a keycode no name covers.
QString keyNameOfX11Code(quint8 keyCode);
// Every known name.
QStringList knownKeyNames();

}  // namespace orvina::platform
