#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "src/model/json_text.h"
#include "src/model/orvi_user/components/user_action_stat.h"
#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/orvi_user/components/user_settings.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina {

// Whole seconds since 1970-01-01T00:00:00Z and nanoseconds, as the backend
// sends {"_seconds", "_nanoseconds"}.
struct UserTimestamp {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    bool operator==(const UserTimestamp&) const = default;
};

// The signed-in user as the backend describes them. Replaced whole when a new
// answer arrives; the user controller changes its lists in place.
struct OrviUser {
    UserTimestamp userAccountCreatedDate;
    bool userAccountIsActive;
    QString userEmail;
    QString userName;
    QString userNo;
    QString userNotificationToken;
    UserActionStat userActionStats;
    QList<UserHotkey> userHotkeys;
    QList<UserSetting> userSettings;
    QString userPhoto;
    QList<PromptModel> userPrompts;
    // Hotkeys of types this version does not know, kept as they came: left
    // out of userHotkeys (nothing here acts on them) and sent back after the
    // known ones whenever the hotkeys go to the backend.
    QList<Json> unknownHotkeys = {};

    // Reads the keys in order; the first failure ends the read with a
    // JsonRecordError. Malformed statistics read as empty statistics; a
    // hotkey of an unknown type goes to unknownHotkeys.
    static OrviUser fromJson(const Json& object);
    Json toJson() const;
};
using OrviUserPtr = std::shared_ptr<OrviUser>;

// Decodes a JSON text that must be an object and reads it as a user record;
// nullptr when there is no readable record. error, when given, receives why.
// Values this version does not know (hotkey and setting types) are told in
// one console line.
OrviUserPtr orviUserFromJson(const QString& text, QString* error = nullptr);
OrviUserPtr orviUserFromJson(std::string_view utf8, QString* error = nullptr);

}  // namespace orvina
