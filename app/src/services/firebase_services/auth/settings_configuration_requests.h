#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/orvi_user/components/user_settings.h"
#include "src/model/prompts/prompt_model.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

// The requests that store the user's settings, prompts, hotkeys and a
// feedback text on the backend: each a PUT of a form with the signed-in
// user's ID token, true for status 200 and false for any other. Nobody
// signed in, a failed token request, a transport failure or an unusable URL
// reaches the caller. Time limits are measured on the clock each is given.
class SettingsConfigurationRequests {
public:
    // "user_setting", "user_no".
    static QCoro::Task<bool> settingConfigurationRequest(platform::Clock& clock, IdTokenProvider& idTokens, QList<UserSetting> settings,
                                                         QString userNo);
    // "user_prompts", "user_no", "user_hotkeys" (the hotkeys of unknown
    // types after the known ones, and values this version does not know, as
    // they came).
    static QCoro::Task<bool> promptsConfigurationRequest(platform::Clock& clock, IdTokenProvider& idTokens, QList<UserHotkey> hotkeys,
                                                         QList<PromptModel> prompts, QString userNo,
                                                         QList<Json> unknownHotkeys = {});
    // "user_hotkeys", "user_no", "user_prompts".
    static QCoro::Task<bool> shortcutConfigurationRequest(platform::Clock& clock, IdTokenProvider& idTokens, QList<PromptModel> prompts,
                                                          QList<UserHotkey> hotkeys, QString userNo,
                                                          QList<Json> unknownHotkeys = {});
    // "feedback", "user_no".
    static QCoro::Task<bool> sendFeedbackRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString feedback, QString userNo);
};

}  // namespace orvina
