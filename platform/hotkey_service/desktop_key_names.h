#pragma once

#include <QString>

#include <optional>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

// A hotkey as a desktop's shortcut service takes it: the key a US layout
// gives for the physical key name, with the modifiers ("meta" = Ctrl,
// "control" = Super, "alt", "shift"). None for a key or modifier the
// desktop services cannot name ("fn", "capsLock", a key without a symbol).
//
// As a Qt key code with its modifier bits (the desktop's shortcut service
// of KDE takes these).
std::optional<int> qtKeyCodeOf(const HotKey& hotKey);
// As a shortcut trigger of the desktop portal ("CTRL+SHIFT+a", "LOGO+F5").
std::optional<QString> portalTriggerOf(const HotKey& hotKey);
// As the user reads it ("Ctrl+Shift+A").
QString readableKeysOf(const HotKey& hotKey);

// Modifier names in the one order every label of Orvina writes them, the
// order readableKeysOf gives: "control" (Super), "meta" (Ctrl), "alt",
// "shift", then any other ("capsLock", "fn") as given. Only labels use it:
// a stored hotkey keeps its order (the default hotkeys' check compares
// modifiers by position).
QStringList modifiersInLabelOrder(const QStringList& modifiers);

}  // namespace orvina::platform
