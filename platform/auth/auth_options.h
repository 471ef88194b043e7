#pragma once

#include <QString>
#include <QUrl>

#include "platform/env/env_file.h"

namespace orvina::platform {

// Configuration of one app instance of the cloud sign-in service. The cloud
// options come from the environment file; the two base addresses default to
// the service's public ones and can be pointed elsewhere (a development
// backend, a loopback test server).
struct AuthOptions {
    QString appName = QStringLiteral("orvina");

    // Cloud options (environment keys API_KEY, AUTH_DOMAIN, PROJECT_ID,
    // STORAGE_BUCKET, MESSAGING_SENDER_ID, APP_ID); measurementId stays empty.
    QString apiKey;
    QString authDomain;
    QString projectId;
    QString storageBucket;
    QString messagingSenderId;
    QString appId;
    QString measurementId;

    // Sign-in, account lookup (environment key AUTH_IDENTITY_TOOLKIT_URL) and
    // token refresh (AUTH_SECURE_TOKEN_URL). Only https, or http to a
    // loopback host, is accepted.
    QUrl identityToolkitUrl = defaultIdentityToolkitUrl();
    QUrl secureTokenUrl = defaultSecureTokenUrl();

    // Where the session file goes when no desktop keyring answers; empty
    // means the application's data directory.
    QString sessionDirectory;

    static QUrl defaultIdentityToolkitUrl() {
        return QUrl(QStringLiteral("https://identitytoolkit.googleapis.com/v1"));
    }
    static QUrl defaultSecureTokenUrl() { return QUrl(QStringLiteral("https://securetoken.googleapis.com/v1")); }

    // The options of the loaded environment file. A base-URL key that is
    // missing or empty keeps the public default. Throws EnvError before the
    // file is loaded.
    static AuthOptions fromEnv();

    // Throws AuthError when an address is neither https nor http to a
    // loopback host, or the app name is empty.
    void validate() const;
};

}  // namespace orvina::platform
