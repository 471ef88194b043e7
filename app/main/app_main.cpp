#include "main/app_main.h"

#include <QVBoxLayout>

#include "main/orvina_app.h"
#include "main/root_view.h"
#include "platform/hotkey_service/x11_hotkey_service.h"
#include "platform/window_manager/qt_window_manager.h"
#include "src/components/app_fonts.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

int appMain(engine::EngineContext& context) {
    registerAppFonts();

    // The window manager lives as long as the view it shapes the window of.
    platform::QtWindowManager* windowManager =
        platform::QtWindowManager::forView(context.view, context.hostWindow).release();
    windowManager->setParent(context.view);
    platform::setWindowManager(windowManager);
    QObject::connect(context.view, &QObject::destroyed, [] { platform::setWindowManager(nullptr); });
    platform::installX11HotKeyService();
    static AuthServiceIdTokenProvider idTokens;
    setIdTokenProvider(&idTokens);

    QWidget* view = context.view;
    registerControllers(*context.messenger, [view] { return view->width() * view->devicePixelRatioF(); });

    auto* layout = view->layout();
    if (!layout) {
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new RootView);
    return 0;
}

}  // namespace orvina
