#include "src/model/orvi_user/components/user_settings.h"

#include "src/model/enums/enum_names.h"

namespace orvina {

UserSetting UserSetting::fromJson(const Json& object) {
    UserSetting s;
    const QString type = requiredString(object, "settingType");
    s.settingType = userSettingTypeEnumFromString(type);
    if (!enumFromName<UserSettingType>(type)) s.unknownType = type;
    s.settingName = requiredString(object, "settingName");
    auto text = [&] { return requiredString(object, "settingValue"); };
    switch (s.settingType) {
    case UserSettingType::aiCreativity: s.settingValue = aiCreativityEnumFromString(text()); break;
    case UserSettingType::aiModel: s.settingValue = aiModelEnumFromString(text()); break;
    case UserSettingType::imageModel: s.settingValue = imageModelEnumFromString(text()); break;
    case UserSettingType::windowToOpen: s.settingValue = windowToOpenEnumFromString(text()); break;
    case UserSettingType::autoSwitchInputSource: s.settingValue = autoSwitchInputSourceEnumFromString(text()); break;
    case UserSettingType::showOrvinaOn: s.settingValue = showOrvinaOnEnumFromString(text()); break;
    case UserSettingType::themeType: s.settingValue = themeTypeEnumFromString(text()); break;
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
        [&j](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Json>)
                j["settingValue"] = v;
            else
                j["settingValue"] = jsonString(enumName(v));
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
