#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "src/model/enums/enums.h"
#include "src/model/json_text.h"

namespace orvina {

// A hotkey as stored in the user record and in prompts: the compact JSON text
// {"keyCode", "modifiers", "identifier", "scope"} in this order. Hotkeys are
// compared by this text, so the order is part of the format.
struct HotkeyMacro {
    QString keyCode;        // physical key name, lower camel case ("keyA", "arrowRight")
    QStringList modifiers;  // "capsLock", "shift", "control", "alt", "meta", "fn", as recorded
    QString identifier;     // a version-4 UUID for a recorded hotkey
    QString scope;          // "system" or "inapp"

    static inline const QStringList kModifierNames{"capsLock", "shift", "control", "alt", "meta", "fn"};

    // Reads a hotkey JSON text: an object with a text "keyCode" and an array
    // "modifiers" of known modifier names. A missing identifier becomes a new
    // UUID, a scope other than "inapp" reads as "system". Nothing when the
    // text is not such an object. Whether keyCode names a key is for the
    // hotkey service to decide.
    static std::optional<HotkeyMacro> fromText(const QString& text);
    static HotkeyMacro fromJson(const Json& object);  // throws JsonRecordError
    Json toJson() const;
    QString toText() const;
};

struct UserHotkey {
    HotkeyType hotkeyType;
    QString hotkeyMacro;  // a hotkey JSON text; not decoded when the record is read

    // Throws JsonRecordError, also for a type text that names no hotkey type.
    static UserHotkey fromJson(const Json& object);
    // The same, but nothing (no throw) for a type text that names no hotkey
    // type this version knows; a missing or non-text key still throws.
    static std::optional<UserHotkey> fromJsonIfKnown(const Json& object);
    Json toJson() const;
};

// Compact JSON array text of the hotkeys' objects in list order, followed by
// the hotkeys of types this version does not know, as they came.
QString userHotkeysToJson(const QList<UserHotkey>& hotkeys, const QList<Json>& unknownHotkeys = {});

}  // namespace orvina
