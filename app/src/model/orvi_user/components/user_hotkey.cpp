#include "src/model/orvi_user/components/user_hotkey.h"

#include <QUuid>

#include "src/model/enums/enum_names.h"

namespace orvina {

HotkeyMacro HotkeyMacro::fromJson(const Json& object) {
    HotkeyMacro m;
    m.keyCode = requiredString(object, "keyCode");
    for (const auto& mod : requiredArray(object, "modifiers")) {
        if (!mod.is_string()) throw JsonRecordError("\"modifiers\" holds a value that is not a text");
        QString name = fromJsonString(mod.get_ref<const std::string&>());
        if (!kModifierNames.contains(name)) throw JsonRecordError("\"modifiers\" holds an unknown modifier");
        m.modifiers.append(name);
    }
    auto id = object.find("identifier");
    if (id != object.end() && id->is_string())
        m.identifier = fromJsonString(id->get_ref<const std::string&>());
    else
        m.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto scope = object.find("scope");
    m.scope = (scope != object.end() && scope->is_string() && scope->get_ref<const std::string&>() == "inapp")
                  ? QStringLiteral("inapp")
                  : QStringLiteral("system");
    return m;
}

std::optional<HotkeyMacro> HotkeyMacro::fromText(const QString& text) {
    const std::optional<Json> j = readOutsideJson(text, "a stored hotkey");
    if (!j || !j->is_object()) return std::nullopt;
    try {
        return fromJson(*j);
    } catch (const JsonRecordError&) {
        return std::nullopt;
    }
}

Json HotkeyMacro::toJson() const {
    Json mods = Json::array();
    for (const auto& m : modifiers) mods.push_back(jsonString(m));
    Json j = Json::object();
    j["keyCode"] = jsonString(keyCode);
    j["modifiers"] = std::move(mods);
    j["identifier"] = jsonString(identifier);
    j["scope"] = jsonString(scope);
    return j;
}

QString HotkeyMacro::toText() const { return compactJsonText(toJson()); }

std::optional<UserHotkey> UserHotkey::fromJsonIfKnown(const Json& object) {
    const QString type = requiredString(object, "hotkeyType");
    const QString macro = requiredString(object, "hotkeyMacro");
    const std::optional<HotkeyType> known = enumFromName<HotkeyType>(type);
    if (!known) return std::nullopt;
    return UserHotkey{*known, macro};
}

UserHotkey UserHotkey::fromJson(const Json& object) {
    std::optional<UserHotkey> h = fromJsonIfKnown(object);
    if (!h) throw JsonRecordError("\"hotkeyType\" names no hotkey type");
    return *h;
}

Json UserHotkey::toJson() const {
    Json j = Json::object();
    j["hotkeyType"] = jsonString(enumName(hotkeyType));
    j["hotkeyMacro"] = jsonString(hotkeyMacro);
    return j;
}

QString userHotkeysToJson(const QList<UserHotkey>& hotkeys, const QList<Json>& unknownHotkeys) {
    Json list = jsonArrayOf(hotkeys);
    for (const Json& kept : unknownHotkeys) list.push_back(kept);
    return compactJsonText(list);
}

}  // namespace orvina
