#include "src/services/firebase_services/auth/settings_configuration_requests.h"

#include "src/services/relay/rest_api_services.h"
#include "src/services/rest_api_constants.h"

namespace orvina {

namespace {

QCoro::Task<bool> putForm(platform::Clock& clock, IdTokenProvider& idTokens, QString url, platform::http::FormFields form) {
    auto putting = RestApiServices::authorizedFormPut(clock, idTokens, std::move(url), std::move(form));
    const platform::http::Response response = co_await putting;
    co_return response.status == 200;
}

// The URL is read inside the task, so a getter's failure reaches the caller
// through the task like every other failure.
QCoro::Task<bool> request(platform::Clock& clock, IdTokenProvider& idTokens, QString (*url)(), platform::http::FormFields form) {
    auto sending = putForm(clock, idTokens, url(), std::move(form));
    co_return co_await sending;
}

}  // namespace

QCoro::Task<bool> SettingsConfigurationRequests::settingConfigurationRequest(platform::Clock& clock, IdTokenProvider& idTokens,
                                                                             QList<UserSetting> settings,
                                                                             QString userNo) {
    return request(
        clock, idTokens, &RestApiConstants::API_LINK_AUTH_SETTING_CONFIGURATION,
        {{QStringLiteral("user_setting"), userSettingsToJson(settings)}, {QStringLiteral("user_no"), userNo}});
}

QCoro::Task<bool> SettingsConfigurationRequests::promptsConfigurationRequest(platform::Clock& clock, IdTokenProvider& idTokens,
                                                                             QList<UserHotkey> hotkeys,
                                                                             QList<PromptModel> prompts, QString userNo,
                                                                             QList<Json> unknownHotkeys) {
    return request(clock, idTokens, &RestApiConstants::API_LINK_AUTH_PROMPT_CONFIGURATION,
                   {{QStringLiteral("user_prompts"), promptModelsToBackendJson(prompts)},
                    {QStringLiteral("user_no"), userNo},
                    {QStringLiteral("user_hotkeys"), userHotkeysToJson(hotkeys, unknownHotkeys)}});
}

QCoro::Task<bool> SettingsConfigurationRequests::shortcutConfigurationRequest(platform::Clock& clock, IdTokenProvider& idTokens,
                                                                              QList<PromptModel> prompts,
                                                                              QList<UserHotkey> hotkeys, QString userNo,
                                                                              QList<Json> unknownHotkeys) {
    return request(clock, idTokens, &RestApiConstants::API_LINK_AUTH_SHORTCUT_CONFIGURATION,
                   {{QStringLiteral("user_hotkeys"), userHotkeysToJson(hotkeys, unknownHotkeys)},
                    {QStringLiteral("user_no"), userNo},
                    {QStringLiteral("user_prompts"), promptModelsToBackendJson(prompts)}});
}

QCoro::Task<bool> SettingsConfigurationRequests::sendFeedbackRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString feedback,
                                                                     QString userNo) {
    return request(clock, idTokens, &RestApiConstants::API_LINK_AUTH_SEND_FEEDBACK,
                   {{QStringLiteral("feedback"), feedback}, {QStringLiteral("user_no"), userNo}});
}

}  // namespace orvina
