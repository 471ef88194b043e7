#include "src/model/orvi_user/orvi_user.h"

#include "platform/core/console.h"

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

// A type text from the backend as the console shows it: quoted with control
// characters escaped, and cut.
QString quotedForConsole(const QString& text) {
    constexpr qsizetype kShown = 40;
    QString shown = text.left(kShown);
    if (shown.size() < text.size() && shown.back().isHighSurrogate()) shown.chop(1);
    return QString::fromStdString(Json(jsonString(shown)).dump(-1, ' ', false, Json::error_handler_t::replace)) +
           (shown.size() < text.size() ? QStringLiteral("…") : QString());
}

// One line naming what this version does not know in the record.
void tellUnknownValues(const OrviUser& u) {
    QStringList unknown;
    for (const Json& h : u.unknownHotkeys)
        unknown << QStringLiteral("hotkey type ") + quotedForConsole(fromJsonString(h["hotkeyType"].get<std::string>()));
    for (const UserSetting& s : u.userSettings) {
        if (!s.unknownType.isEmpty()) unknown << QStringLiteral("setting type ") + quotedForConsole(s.unknownType);
        if (!s.unknownValue.isEmpty())
            unknown << QStringLiteral("value %1 of setting %2")
                           .arg(quotedForConsole(s.unknownValue), quotedForConsole(s.settingName));
    }
    for (const PromptModel& p : u.userPrompts)
        for (auto it = p.unknownValues.cbegin(); it != p.unknownValues.cend(); ++it)
            unknown << QStringLiteral("%1 %2 of a prompt").arg(it.key(), quotedForConsole(it.value()));
    unknown.removeDuplicates();
    if (unknown.isEmpty()) return;
    constexpr qsizetype kNamed = 10;
    const qsizetype more = unknown.size() - kNamed;
    if (more > 0) unknown = unknown.mid(0, kNamed) << QStringLiteral("%1 more").arg(more);
    platform::Console::print(QStringLiteral("The user record holds what this version does not know, kept as it came "
                                            "(hotkeys of unknown types unused, other values read as their defaults): %1.")
                                 .arg(unknown.join(QStringLiteral(", "))));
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
    for (const auto& element : requiredArray(object, "userHotkeys")) {
        if (!element.is_object()) throw JsonRecordError("\"userHotkeys\" holds an element that is not an object");
        if (std::optional<UserHotkey> hotkey = UserHotkey::fromJsonIfKnown(element))
            u.userHotkeys.append(std::move(*hotkey));
        else
            u.unknownHotkeys.append(element);
    }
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
    Json hotkeys = jsonArrayOf(userHotkeys);
    for (const Json& kept : unknownHotkeys) hotkeys.push_back(kept);
    j["userHotkeys"] = std::move(hotkeys);
    j["userSettings"] = jsonArrayOf(userSettings);
    j["userPhoto"] = jsonString(userPhoto);
    j["userPrompts"] = promptModelsToBackendArray(userPrompts);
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
        auto user = std::make_shared<OrviUser>(OrviUser::fromJson(*j));
        tellUnknownValues(*user);
        return user;
    } catch (const JsonRecordError& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

}  // namespace orvina
