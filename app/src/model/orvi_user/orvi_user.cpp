#include "src/model/orvi_user/orvi_user.h"

namespace orvina {

namespace {

// Years 1 to 9999.
constexpr std::int64_t kMinSeconds = -62'135'596'800;
constexpr std::int64_t kEndSeconds = 253'402'300'800;

UserTimestamp readTimestamp(const Json& object) {
    const Json& date = requiredObject(object, "userAccountCreatedDate");
    UserTimestamp t{requiredInt(date, "_seconds"), requiredInt(date, "_nanoseconds")};
    if (t.nanoseconds < 0 || t.nanoseconds > 999'999'999)
        throw JsonRecordError("\"userAccountCreatedDate\" nanoseconds out of range");
    if (t.seconds < kMinSeconds || t.seconds >= kEndSeconds)
        throw JsonRecordError("\"userAccountCreatedDate\" seconds out of range");
    return t;
}

template <class T>
QList<T> readList(const Json& object, const char* key) {
    QList<T> list;
    for (const auto& element : requiredArray(object, key)) {
        if (!element.is_object())
            throw JsonRecordError(std::string("\"") + key + "\" holds an element that is not an object");
        list.append(T::fromJson(element));
    }
    return list;
}

}  // namespace

OrviUser OrviUser::fromJson(const Json& object) {
    if (!object.is_object()) throw JsonRecordError("the user record is not an object");
    OrviUser u;
    u.userAccountCreatedDate = readTimestamp(object);
    u.userAccountIsActive = requiredBool(object, "userAccountIsActive");
    u.userEmail = requiredString(object, "userEmail");
    u.userName = requiredString(object, "userName");
    u.userNo = requiredString(object, "userNo");
    u.userNotificationToken = requiredString(object, "userNotificationToken");
    auto stats = object.find("userActionStats");
    u.userActionStats = stats == object.end() ? UserActionStat{} : returnUserActionStat(*stats);
    u.userHotkeys = readList<UserHotkey>(object, "userHotkeys");
    u.userSettings = readList<UserSetting>(object, "userSettings");
    u.userPhoto = requiredString(object, "userPhoto");
    u.userPrompts = readList<PromptModel>(object, "userPrompts");
    return u;
}

Json OrviUser::toJson() const {
    Json date = Json::object();
    date["_seconds"] = userAccountCreatedDate.seconds;
    date["_nanoseconds"] = userAccountCreatedDate.nanoseconds;
    Json j = Json::object();
    j["userAccountCreatedDate"] = std::move(date);
    j["userAccountIsActive"] = userAccountIsActive;
    j["userEmail"] = jsonString(userEmail);
    j["userName"] = jsonString(userName);
    j["userNo"] = jsonString(userNo);
    j["userNotificationToken"] = jsonString(userNotificationToken);
    j["userActionStats"] = userActionStats.toJson();
    j["userHotkeys"] = jsonArrayOf(userHotkeys);
    j["userSettings"] = jsonArrayOf(userSettings);
    j["userPhoto"] = jsonString(userPhoto);
    j["userPrompts"] = jsonArrayOf(userPrompts);
    return j;
}

OrviUserPtr orviUserFromJson(const QString& text, QString* error) { return orviUserFromJson(jsonString(text), error); }

OrviUserPtr orviUserFromJson(std::string_view utf8, QString* error) {
    auto failed = [error](const QString& why) -> OrviUserPtr {
        if (error) *error = why;
        return nullptr;
    };
    QString why;
    const std::optional<Json> j = readOutsideJson(utf8, "the answer", &why);
    if (!j) return failed(why);
    if (!j->is_object()) return failed(QStringLiteral("the answer is not a JSON object"));
    try {
        return std::make_shared<OrviUser>(OrviUser::fromJson(*j));
    } catch (const JsonRecordError& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

}  // namespace orvina
