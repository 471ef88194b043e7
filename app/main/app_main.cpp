#include "main/app_main.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "src/model/is_logged/is_logged_controller.h"
#include "main/orvina_app.h"
#include "main/program_root.h"
#include "main/root_view.h"
#include "main/window_parts_made.h"
#include "platform/core/console.h"
#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/command_line_actions.h"
#include "platform/single_instance/single_instance.h"
#include "platform/window_manager/activation_token.h"
#include "src/components/app_fonts.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/screen/auth/ignored_link_notice.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/error_guard.h"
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

    QWidget* view = context.view;
    // Made once and never destroyed: the host's handlers and detached work
    // reach it until the process ends (see ProgramRoot).
    static ProgramRoot* const root = new ProgramRoot(context);
    const ComposedApp& controllers = root->app;

    auto* layout = view->layout();
    if (!layout) {
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The start-up stops where the root view has gone by its end (it runs
    // from the event loop, once the view below exists).
    auto rootView = std::make_shared<QPointer<QObject>>();
    auto* made = new RootView(rootViewParts(controllers), [rootView] {
        return RootView::defaultStartUp(root->auth, startupParts(root->app), *rootView);
    });
    *rootView = made;
    layout->addWidget(made);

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
