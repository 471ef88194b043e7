#pragma once

#include <QList>
#include <QString>

#include <variant>

#include "src/model/enums/enums.h"
#include "src/model/json_text.h"

namespace orvina {

// What a setting holds: the JSON value itself for the plain kinds (bool, int,
// string, and a kind name that reads as string), otherwise a value of the
// kind's enumeration.
using UserSettingValue =
    std::variant<Json, AICreativity, AIModel, ImageModel, WindowToOpen, AutoSwitchInputSource, ShowOrvinaOn, ThemeType>;

struct UserSetting {
    UserSettingType settingType;
    QString settingName;
    UserSettingValue settingValue;
    // The type text as it came when it names no kind this version knows (the
    // setting then reads as `string`); written back unchanged. Empty otherwise.
    QString unknownType = {};
    // An enumeration kind's value text as it came when it names no value this
    // version knows (the setting then holds the kind's fallback, which is what
    // is acted on); written back unchanged until the value is changed.
    QString unknownValue = {};

    // Throws JsonRecordError when a required key is missing or of the wrong
    // kind, or when an enumeration kind's value is not a text.
    static UserSetting fromJson(const Json& object);
    Json toJson() const;

    // The held value when it is of type T, else nullptr.
    template <class T>
    const T* valueAs() const {
        return std::get_if<T>(&settingValue);
    }
    // The held plain value when it is a JSON boolean.
    std::optional<bool> boolValue() const;
};

// Compact JSON array text of the settings' objects, in list order.
QString userSettingsToJson(const QList<UserSetting>& settings);

}  // namespace orvina
