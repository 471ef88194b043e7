#include "main/init_sequence.h"

#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "platform/auth/auth_service.h"
#include "platform/core/clock.h"
#include "platform/hotkey_service/hotkey_service.h"
#include "platform/window_manager/window_manager.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/services/firebase_services/auth/firebase_auth_services.h"
#include "main/store_damage_dialog.h"
#include "src/services/store/vorn_helper.h"
#include "vorn/vorn_impl.h"
#include "src/base/error_guard.h"

namespace orvina {

StartupNetworkDeadline::StartupNetworkDeadline(platform::AuthService& auth, qint64 deadlineMs) : _auth(auth) {
    _auth.setRequestDeadline(deadlineMs);
}

StartupNetworkDeadline::~StartupNetworkDeadline() { _auth.setRequestDeadline(std::nullopt); }

QCoro::Task<bool> init(StartupParts parts, vorn::VornImpl* storeEngine, std::optional<qint64> networkDeadlineMs) {
    const qint64 deadline = networkDeadlineMs.value_or(parts.clock.nowMs() + kStartupNetworkLimit.count());
    IsLoggedController& isLogged = parts.isLogged;
    OrviUserController& users = parts.users;
    WindowFeaturesController& windowFeatures = parts.windowFeatures;
    QueryChatElementController& queryChat = parts.queryChat;
    platform::WindowManager& window = parts.windowManager;
    platform::AuthService& auth = parts.auth;

    auto clearing = parts.hotKeys.unregisterAll();
    co_await clearing;

    OrviUserPtr user;
    bool timedOut = false;
    {
        // A token refresh on the way is bounded by the same deadline.
        StartupNetworkDeadline bounded(auth, deadline);
        auto signingIn = FirebaseAuthServices::signInRequest(parts.clock, auth, deadline, &timedOut);
        user = co_await signingIn;
    }
    if (!user) {
        // A kept session that could not be restored or checked now (the
        // keyring or the service out of reach) is kept: the account is tried
        // again, not signed in anew.
        if (timedOut || auth.pendingRestore()) isLogged.updateAccountUnreachable(true);
        isLogged.updateIsLogged(false);
    } else {
        users.changeUser(user);
        isLogged.updateIsLogged(true);
        // Through the getter: a record whose model setting has another name
        // or an unreadable value still starts, on the fallback model.
        queryChat.aiModelUpdate(users.getAiModel());
    }

    installStoreDamageNotice(storeEngine ? *storeEngine : vorn::Vorn());
    VornHelper store(nullptr, storeEngine);
    auto opening = store.initVorn();
    co_await opening;
    // Taking the settings box now makes a store held by another running
    // instance fail here, rather than every later read and write failing.
    vorn::VornImpl& engine = storeEngine ? *storeEngine : vorn::Vorn();
    auto taking = engine.openBox<LocalSizePositionSettings>(VornHelper::kSettingsBox);
    co_await taking;

    window.ensureInitialized();

    // No saved geometry, or one that cannot be read, keeps the defaults.
    LocalSizePositionSettingsPtr geometry;
    try {
        auto reading = store.getLocalSizePositionSettings();
        geometry = co_await reading;
    } catch (...) {
        geometry = nullptr;
    }
    if (geometry) windowFeatures.updateLocalSizePositionSettings(*geometry);

    const bool signedIn = isLogged.isLogged;
    window.waitUntilReadyToShow(AccessesController::getWindowOptions(signedIn), [&] {
        try {
            if (signedIn) {
                // The main window is made ready on its chat page but stays
                // unmapped: a signed-in start puts no window on screen, not
                // even for the moment until the root hides it. The start-up
                // still counts as the window's opening for analytics.
                windowFeatures.setQueryWindow(1, false, 0, users.orviUser());
                AnalyticsHelper::report(parts.clock, AnalyticsEvent::openOrvinaWindow, users.orviUser());
            } else {
                window.setAlwaysOnTop(true);
            }
        } catch (...) {
            // The window is already shaped; a failure here changes nothing more.
            logFailure(QStringLiteral("Placing the first window"), std::current_exception());
        }
    });
    co_return true;
}

}  // namespace orvina
