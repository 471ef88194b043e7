#pragma once

// Builders for the signed-in user and the user's prompts, shared by the
// library's tests. Tests change what they need on the returned copy.

#include <QList>
#include <QString>

#include <optional>

#include "src/model/orvi_user/orvi_user.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina::test {

// The menu-bar setting the sign-in answer always carries.
inline UserSetting menuBarIconSetting() { return {UserSettingType::bool_, "menuBarIcon", Json(true)}; }

// A signed-in user as the backend sends it: "A1", Ada, ada@example.org, an
// active account, the menu-bar setting on, no hotkeys and no prompts.
inline OrviUser signedInUser(const QString& userNo = QStringLiteral("A1"),
                             QList<UserSetting> settings = {menuBarIconSetting()}) {
    OrviUser u{};
    u.userAccountCreatedDate = {1700000000, 0};
    u.userAccountIsActive = true;
    u.userEmail = "ada@example.org";
    u.userName = "Ada";
    u.userNo = userNo;
    u.userSettings = std::move(settings);
    return u;
}

inline OrviUserPtr signedInUserPtr(const QString& userNo = QStringLiteral("A1"),
                                   QList<UserSetting> settings = {menuBarIconSetting()}) {
    return std::make_shared<OrviUser>(signedInUser(userNo, std::move(settings)));
}

// A user prompt on gpt4 at medium creativity, without a hotkey. Its text
// never holds its title, so a search that reads the text shows.
inline PromptModel makePrompt(const QString& id, const QString& title, const QString& hotkey = QStringLiteral("empty"),
                              std::optional<bool> pinned = std::nullopt) {
    return PromptModel{.promptCategory = PromptCategory::user,
                       .promptTitle = title,
                       .promptText = "Instructions of prompt " + id,
                       .promptExample = "",
                       .promptCreativity = AICreativity::medium,
                       .promptAiModel = AIModel::gpt4,
                       .promptHotkey = hotkey,
                       .promptInlineCall = "",
                       .promptId = id,
                       .isPinned = pinned};
}

}  // namespace orvina::test
