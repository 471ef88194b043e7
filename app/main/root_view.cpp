#include "main/root_view.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "main/init_future_builder.h"
#include "main/init_sequence.h"
#include "main/orvina_app.h"
#include "main/root_app.h"
#include "platform/auth/rest_auth_service.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/core/dsn_crash_reporter.h"
#include "platform/env/env_file.h"
#include "platform/updater/updater.h"
#include "src/components/dialog/kit_dialog_look.h"
#include "src/services/rest_api_constants.h"
#include "src/services/store/store_location.h"
#include "src/base/error_guard.h"

namespace orvina {

RootView::RootView(const RootViewParts& parts, StartUp start, MainArea::ScreenFactory screens, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("RootView"));
    // What the update checks find is told in the app's own look, wherever
    // the check was asked for (the tray menu, the About page, the timer).
    platform::updater().setNotice(std::make_unique<platform::DialogUpdateNotice>(dressInKitLook));
    // Tooltips and stock dialogs in the kit's dark look, not the desktop's.
    installKitLook();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _builder = new InitFutureBuilder(parts.clock, parts.windowManager, std::move(start),
                                     [root = parts.root, screens = std::move(screens)] { return new RootApp(root, screens); });
    layout->addWidget(_builder);
}

RootApp* RootView::rootApp() const { return qobject_cast<RootApp*>(_builder->root()); }

namespace {

// The self-updater's start: the feed as configured, a background check, then
// a check every hour. A failure at any step skips the rest (on the console only).
QCoro::Task<> startUpdater() {
    try {
        platform::Updater& updater = platform::updater();
        updater.setFeedUrl(RestApiConstants::API_LINK_SYSTEM_UPDATE());
        auto checking = updater.checkForUpdates(true);
        co_await checking;
        updater.setScheduledCheckInterval(std::chrono::seconds(3600));
    } catch (...) {
        // Nobody asked for this check: the console has it, the next start tries again.
        logFailure(QStringLiteral("starting the update checks"), std::current_exception());
    }
}

}  // namespace

QCoro::Task<> RootView::startServices(platform::Clock& clock, platform::RestAuthService& auth,
                                      std::optional<std::chrono::milliseconds> networkLimit) {
    // A missing or empty environment file ends the start-up here.
    platform::Env::load(platform::Env::defaultPath());
    // The kept session, the recordings and the chats live in the data
    // folder: one that another user owns or can write ends the start-up too.
    requireTrustedDataFolder(dataDirectory());
    // The session and recordings of an earlier version's data folder come
    // along before the sign-in client looks for them.
    for (const QString& line : moveEarlierDataFiles(earlierDataDirectory(), dataDirectory()))
        platform::Console::print(line);
    // The sign-in client, with the session kept from the last run.
    auto signingIn = auth.start(platform::AuthOptions::fromEnv(), networkLimit);
    co_await signingIn;
    // An unusable address ends the start-up; none ("null") keeps reports local.
    platform::initCrashReporter(clock, RestApiConstants::SENTRY_DNS());
    // Not waited for: a slow or unreachable feed must not hold up the start.
    runDetached(startUpdater());
    // Only what to start; switching it on is the settings page's.
    platform::launchAtLogin().setup(QCoreApplication::applicationName(), QCoreApplication::applicationFilePath());
}

QCoro::Task<bool> RootView::defaultStartUp(platform::RestAuthService& auth, StartupParts parts,
                                           QPointer<QObject> owner) {
    // One deadline for all of the start-up's network part: the restore of the
    // kept session here, and the sign-in request of the start-up sequence. It
    // begins once the kept session has been read, so a keyring prompt the
    // user answers takes none of the network's time.
    std::optional<qint64> deadline;
    {
        struct Lift {
            platform::RestAuthService& auth;
            ~Lift() { auth.setRequestDeadline(std::nullopt); }
        } lift{auth};
        auto starting = startServices(parts.clock, auth, kStartupNetworkLimit);
        co_await starting;
        deadline = auth.requestDeadline();
    }
    // The library's view may have gone while the session was restored.
    if (!owner) co_return false;
    auto initializing = init(parts, nullptr, deadline);  // none set: the limit from now
    co_return co_await initializing;
}

}  // namespace orvina
