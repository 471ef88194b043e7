#include "main/app_main.h"

#include <QVBoxLayout>

#include "main/root_view.h"
#include "src/components/app_fonts.h"

namespace orvina {

int appMain(engine::EngineContext& context) {
    registerAppFonts();
    auto* layout = context.view->layout();
    if (!layout) {
        layout = new QVBoxLayout(context.view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new RootView(*context.messenger, context.view));
    return 0;
}

}  // namespace orvina
