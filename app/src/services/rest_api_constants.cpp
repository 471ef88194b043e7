#include "src/services/rest_api_constants.h"

#include <map>
#include <mutex>

#include "platform/auth/auth_options.h"
#include "platform/env/env_file.h"

namespace orvina {

namespace {

std::mutex gMutex;
std::map<QString, QString> gKept;

QString kept(const QString& key) {
    {
        std::lock_guard lock(gMutex);
        const auto it = gKept.find(key);
        if (it != gKept.end()) return it->second;
    }
    const QString value = platform::Env::get(key);  // throws before the file is loaded; nothing kept then
    std::lock_guard lock(gMutex);
    return gKept.emplace(key, value).first->second;
}

// A backend address: the kept value, refused when it would go in the clear.
QString address(const QString& key) { return platform::requireBackendAddress(key, kept(key)); }

}  // namespace

QString RestApiConstants::API_LINK_SYSTEM_UPDATE() { return address(QStringLiteral("OV_SYSTEM_UPDATE_API_URL")); }
QString RestApiConstants::API_LINK_SYSTEM_ANALYTICS_GET() {
    return address(QStringLiteral("OV_SYSTEM_ANALYTICS_GET_API_URL"));
}
QString RestApiConstants::API_LINK_AUTH_SIGNIN() { return address(QStringLiteral("OV_AUTH_SIGNIN_API_URL")); }
QString RestApiConstants::API_LINK_AUTH_SETTING_CONFIGURATION() {
    return address(QStringLiteral("OV_AUTH_SETTING_CONFIGURATION_API_URL"));
}
QString RestApiConstants::API_LINK_AUTH_PROMPT_CONFIGURATION() {
    return address(QStringLiteral("OV_AUTH_PROMPT_CONFIGURATION_API_URL"));
}
QString RestApiConstants::API_LINK_AUTH_SHORTCUT_CONFIGURATION() {
    return address(QStringLiteral("OV_AUTH_SHORTCUT_CONFIGURATION_API_URL"));
}
QString RestApiConstants::API_LINK_AUTH_SEND_FEEDBACK() {
    return address(QStringLiteral("OV_AUTH_SEND_FEEDBACK_API_URL"));
}
QString RestApiConstants::API_LINK_ASSISTANT() { return address(QStringLiteral("OV_ASSISTANT_API_URL")); }
QString RestApiConstants::API_LINK_ASSISTANT_COMPLETIONS() {
    return address(QStringLiteral("OV_ASSISTANT_COMPLETIONS_API_URL"));
}
QString RestApiConstants::API_LINK_ASSISTANT_QUOTA() { return address(QStringLiteral("OV_ASSISTANT_QUOTA_API_URL")); }
QString RestApiConstants::API_LINK_VISION() { return address(QStringLiteral("OV_VISION_API_URL")); }
QString RestApiConstants::API_LINK_DICTATION() { return address(QStringLiteral("OV_DICTATION_API_URL")); }
QString RestApiConstants::SENTRY_DNS() { return kept(QStringLiteral("Sentry_DNS")); }

void RestApiConstants::resetCache() {
    std::lock_guard lock(gMutex);
    gKept.clear();
}

FirebaseOptions FirebaseOptionsClass::firebaseConfig() {
    // The sign-in client reads the same keys; one reader keeps them in step.
    const platform::AuthOptions a = platform::AuthOptions::fromEnv();
    return FirebaseOptions{a.apiKey,     a.appId,         a.messagingSenderId, a.projectId,
                           a.authDomain, a.storageBucket, a.measurementId};
}

}  // namespace orvina
