#include "main/root_view.h"

#include <QVBoxLayout>

#include "main/init_future_builder.h"
#include "main/init_sequence.h"
#include "main/root_app.h"
#include "platform/env/env_file.h"

namespace orvina {

RootView::RootView(StartUp start, MainArea::ScreenFactory screens, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _builder = new InitFutureBuilder(start ? std::move(start) : StartUp(&RootView::defaultStartUp),
                                     [screens = std::move(screens)] { return new RootApp(screens); });
    layout->addWidget(_builder);
}

RootApp* RootView::rootApp() const { return qobject_cast<RootApp*>(_builder->root()); }

QCoro::Task<bool> RootView::defaultStartUp() {
    // A missing or empty environment file ends the start-up here.
    platform::Env::load(platform::Env::defaultPath());
    auto starting = init();
    co_return co_await starting;
}

}  // namespace orvina
