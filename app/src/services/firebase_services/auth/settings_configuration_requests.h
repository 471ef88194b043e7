#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/orvi_user/components/user_settings.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina {

// The requests that store the user's settings, prompts, hotkeys and a
// feedback text on the backend: each a PUT of a form with the signed-in
// user's ID token, true for status 200 and false for any other. Nobody
// signed in, a failed token request, a transport failure or an unusable URL
// reaches the caller.
class SettingsConfigurationRequests {
public:
    // "user_setting", "user_no".
    static QCoro::Task<bool> settingConfigurationRequest(QList<UserSetting> settings, QString userNo);
    // "user_prompts", "user_no", "user_hotkeys" (the hotkeys of unknown
    // types after the known ones, and values this version does not know, as
    // they came).
    static QCoro::Task<bool> promptsConfigurationRequest(QList<UserHotkey> hotkeys, QList<PromptModel> prompts,
                                                         QString userNo, QList<Json> unknownHotkeys = {});
    // "user_hotkeys", "user_no", "user_prompts".
    static QCoro::Task<bool> shortcutConfigurationRequest(QList<PromptModel> prompts, QList<UserHotkey> hotkeys,
                                                          QString userNo, QList<Json> unknownHotkeys = {});
    // "feedback", "user_no".
    static QCoro::Task<bool> sendFeedbackRequest(QString feedback, QString userNo);
};

}  // namespace orvina
