#include "src/model/orvi_user/components/user_settings.h"

#include "src/model/enums/enum_names.h"

namespace orvina {

UserSetting UserSetting::fromJson(const Json& object) {
    UserSetting s;
    const QString type = requiredString(object, "settingType");
    s.settingType = userSettingTypeEnumFromString(type);
    if (!enumFromName<UserSettingType>(type)) s.unknownType = type;
    s.settingName = requiredString(object, "settingName");
    // An enumeration kind's value, by its parser (with its fallback); a text
    // that names no value is kept to be written back as it came.
    auto read = [&]<class E>(E (*parse)(const QString&)) {
        const QString text = requiredString(object, "settingValue");
        s.settingValue = parse(text);
        if (!enumFromName<E>(text)) s.unknownValue = text;
    };
    switch (s.settingType) {
    case UserSettingType::aiCreativity: read(&aiCreativityEnumFromString); break;
    case UserSettingType::aiModel: read(&aiModelEnumFromString); break;
    case UserSettingType::imageModel: read(&imageModelEnumFromString); break;
    case UserSettingType::windowToOpen: read(&windowToOpenEnumFromString); break;
    case UserSettingType::autoSwitchInputSource: read(&autoSwitchInputSourceEnumFromString); break;
    case UserSettingType::showOrvinaOn: read(&showOrvinaOnEnumFromString); break;
    case UserSettingType::themeType: read(&themeTypeEnumFromString); break;
    default: {
        // Plain kinds take any JSON value unchanged; an absent one is null.
        auto it = object.find("settingValue");
        s.settingValue = it == object.end() ? Json() : *it;
        break;
    }
    }
    return s;
}

Json UserSetting::toJson() const {
    Json j = Json::object();
    j["settingType"] = jsonString(unknownType.isEmpty() ? enumName(settingType) : unknownType);
    j["settingName"] = jsonString(settingName);
    std::visit(
        [this, &j](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Json>)
                j["settingValue"] = v;
            else
                j["settingValue"] = jsonString(unknownValue.isEmpty() ? enumName(v) : unknownValue);
        },
        settingValue);
    return j;
}

std::optional<bool> UserSetting::boolValue() const {
    const Json* v = valueAs<Json>();
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

QString userSettingsToJson(const QList<UserSetting>& settings) { return compactJsonText(jsonArrayOf(settings)); }

}  // namespace orvina
