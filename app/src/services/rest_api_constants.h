#pragma once

#include <QString>

namespace orvina {

// The backend addresses of the environment file. Each getter reads its key
// at its first successful use and keeps the text for the life of the
// library; a key the file lacks gives "null". Before the file is loaded a
// getter throws platform::EnvError (NotInitialized) and tries again next time.
class RestApiConstants {
public:
    static QString API_LINK_SYSTEM_UPDATE();                // OV_SYSTEM_UPDATE_API_URL
    static QString API_LINK_SYSTEM_ANALYTICS_GET();         // OV_SYSTEM_ANALYTICS_GET_API_URL
    static QString API_LINK_AUTH_SIGNIN();                  // OV_AUTH_SIGNIN_API_URL
    static QString API_LINK_AUTH_SETTING_CONFIGURATION();   // OV_AUTH_SETTING_CONFIGURATION_API_URL
    static QString API_LINK_AUTH_PROMPT_CONFIGURATION();    // OV_AUTH_PROMPT_CONFIGURATION_API_URL
    static QString API_LINK_AUTH_SHORTCUT_CONFIGURATION();  // OV_AUTH_SHORTCUT_CONFIGURATION_API_URL
    static QString API_LINK_AUTH_SEND_FEEDBACK();           // OV_AUTH_SEND_FEEDBACK_API_URL
    static QString API_LINK_ASSISTANT();                    // OV_ASSISTANT_API_URL
    static QString API_LINK_ASSISTANT_COMPLETIONS();        // OV_ASSISTANT_COMPLETIONS_API_URL
    static QString API_LINK_ASSISTANT_QUOTA();              // OV_ASSISTANT_QUOTA_API_URL
    static QString API_LINK_VISION();                       // OV_VISION_API_URL
    static QString API_LINK_DICTATION();                    // OV_DICTATION_API_URL
    static QString SENTRY_DNS();                            // Sentry_DNS

    // Forgets the kept texts, so the next use reads the environment again (tests).
    static void resetCache();
};

// The cloud platform's options, as the entry initialises it.
struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;  // always empty
};

class FirebaseOptionsClass {
public:
    // Reads API_KEY, APP_ID, MESSAGING_SENDER_ID, PROJECT_ID, AUTH_DOMAIN and
    // STORAGE_BUCKET; throws platform::EnvError before the file is loaded.
    static FirebaseOptions firebaseConfig();
};

}  // namespace orvina
