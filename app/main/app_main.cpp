#include "main/app_main.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

#include "src/model/is_logged/is_logged_controller.h"
#include "main/orvina_app.h"
#include "main/root_view.h"
#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/deep_links/deep_links.h"
#include "platform/hotkey_service/desktop_hotkey_service.h"
#include "platform/hotkey_service/gnome_shortcut_question.h"
#include "platform/hotkey_service/hotkey_service.h"
#include "platform/single_instance/command_line_actions.h"
#include "platform/single_instance/single_instance.h"
#include "platform/window_manager/activation_token.h"
#include "platform/window_manager/qt_window_manager.h"
#include "src/components/app_fonts.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/screen/auth/ignored_link_notice.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/relay/id_token_provider.h"
#include "src/base/error_guard.h"
#include "main/orvina_app.h"
#include "src/utils/hotkeys/hotkey_actions.h"

namespace orvina {

void raiseForLaterLaunch(const ComposedApp& controllers) {
    WindowFeaturesController& windowFeatures = *controllers.windowFeatures;
    if (controllers.isLogged->isLogged)
        windowFeatures.setQueryWindow(std::nullopt, true, std::nullopt, controllers.users->orviUser());
    else
        windowFeatures.setLoginWindow();
}

namespace {

// Runs the action a command line asks for; false when it asks none.
bool runRequestedAction(HotkeyActions& hotkeys, const QStringList& arguments) {
    const std::optional<QString> action = platform::requestedAction(arguments);
    if (!action) return false;
    bool known = false;
    runGuarded([&] { known = hotkeys.runCommandLineAction(*action); });
    if (!known) platform::Console::print(QStringLiteral("Orvina: a later launch asked for an unknown action."));
    return true;
}

// Later launches hand their arguments here: an action asked for runs (a key
// bound in the desktop's settings); otherwise their links join the stream
// and the window comes up (there may be no tray item to bring it up
// otherwise).
void listenForLaterLaunches(QObject* owner, const ComposedApp& controllers) {
    auto* instance = new platform::SingleInstance(QString(), owner);
    if (!instance->listen()) {
        platform::Console::print(
            QStringLiteral("Orvina: another copy answers at %1, or it cannot be made; a later launch will not "
                           "find this one.")
                .arg(instance->socketPath()));
        return;
    }
    // The desktop's token for the window a later launch brings up.
    auto* tokens = new platform::ActivationTokens(controllers.platform.clock, owner);
    QObject::connect(instance, &platform::SingleInstance::activated, owner,
                     [&controllers, tokens](const QStringList& arguments) {
                         tokens->keepFrom(arguments);
                         if (runRequestedAction(*controllers.hotkeyActions, arguments)) return;
                         runGuarded([&controllers] { raiseForLaterLaunch(controllers); });
                         platform::DeepLinks::instance().deliverArguments(arguments);
                     });
}

}  // namespace

int appMain(engine::EngineContext& context) {
    registerAppFonts();

    // The window manager lives as long as the view it shapes the window of.
    platform::QtWindowManager* windowManager =
        platform::QtWindowManager::forView(context.view, context.hostWindow, context.trayIconArea).release();
    windowManager->setParent(context.view);
    platform::setWindowManager(windowManager);
    QObject::connect(context.view, &QObject::destroyed, [] { platform::setWindowManager(nullptr); });
    platform::installHotKeyService(&platform::askGnomeShortcutQuestion);
    static AuthServiceIdTokenProvider idTokens;
    setIdTokenProvider(&idTokens);

    QWidget* view = context.view;
    // Kept until the process ends: the host's handlers and detached work may
    // still reach the controllers while the view goes.
    static std::optional<ComposedApp> app;
    app.emplace(*context.messenger, PlatformServices{platform::clock(), *windowManager, platform::hotKeyService()},
                [view] { return view->width() * view->devicePixelRatioF(); });
    const ComposedApp& controllers = *app;

    auto* layout = view->layout();
    if (!layout) {
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new RootView(controllers));

    // A link Orvina does not take is told in a notice of its own.
    IgnoredLinkNotice::install(view);
    listenForLaterLaunches(view, controllers);
    // A link the program was opened with (the desktop passes it as an argument).
    platform::DeepLinks::instance().deliverArguments(QCoreApplication::arguments());
    // An action the program was started for (no Orvina ran when it was asked).
    QTimer::singleShot(
        0, view, [&controllers] { runRequestedAction(*controllers.hotkeyActions, QCoreApplication::arguments()); });
    return 0;
}

}  // namespace orvina
