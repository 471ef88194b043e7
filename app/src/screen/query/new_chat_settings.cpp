#include "src/screen/query/new_chat_settings.h"

namespace orvina {

namespace {

template <class T>
std::optional<T> firstSetting(const OrviUserPtr& user, const QString& name) {
    if (!user) return std::nullopt;
    for (const UserSetting& setting : user->userSettings) {
        if (setting.settingName != name) continue;
        if (const T* value = setting.valueAs<T>()) return *value;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

NewChatSettings NewChatSettings::of(const OrviUserPtr& user) {
    return {firstSetting<AICreativity>(user, QStringLiteral("aiCreativity")),
            firstSetting<AIModel>(user, QStringLiteral("aiModel"))};
}

}  // namespace orvina
