#include "platform/auth/auth_options.h"

#include "platform/auth/auth_service.h"
#include "platform/env/env_file.h"

namespace orvina::platform {

namespace {

QUrl baseUrlFromEnv(const QString& key, const QUrl& fallback) {
    const QString value = Env::get(key).trimmed();
    if (value.isEmpty() || value == QLatin1String("null")) return fallback;
    return QUrl(value, QUrl::StrictMode);
}

}  // namespace

AuthOptions AuthOptions::fromEnv() {
    AuthOptions options;
    options.apiKey = Env::get(QStringLiteral("API_KEY"));
    options.authDomain = Env::get(QStringLiteral("AUTH_DOMAIN"));
    options.projectId = Env::get(QStringLiteral("PROJECT_ID"));
    options.storageBucket = Env::get(QStringLiteral("STORAGE_BUCKET"));
    options.messagingSenderId = Env::get(QStringLiteral("MESSAGING_SENDER_ID"));
    options.appId = Env::get(QStringLiteral("APP_ID"));
    options.identityToolkitUrl =
        baseUrlFromEnv(QStringLiteral("AUTH_IDENTITY_TOOLKIT_URL"), defaultIdentityToolkitUrl());
    options.secureTokenUrl = baseUrlFromEnv(QStringLiteral("AUTH_SECURE_TOKEN_URL"), defaultSecureTokenUrl());
    return options;
}

void AuthOptions::validate() const {
    if (appName.trimmed().isEmpty()) throw AuthError("sign-in service: the app instance needs a name");
    if (!isSecureOrLoopbackUrl(identityToolkitUrl))
        throw AuthError("sign-in service: the sign-in address must be https (or http to a loopback host)");
    if (!isSecureOrLoopbackUrl(secureTokenUrl))
        throw AuthError("sign-in service: the token address must be https (or http to a loopback host)");
}

}  // namespace orvina::platform
