#include "main/root_view.h"

#include <QPointer>
#include <QVBoxLayout>

#include "main/init_future_builder.h"
#include "main/init_sequence.h"
#include "main/root_app.h"
#include "platform/auth/rest_auth_service.h"
#include "platform/env/env_file.h"

namespace orvina {

RootView::RootView(StartUp start, MainArea::ScreenFactory screens, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QObject> self(this);
    if (!start) start = [self] { return defaultStartUp(self); };
    _builder = new InitFutureBuilder(std::move(start),
                                     [screens = std::move(screens)] { return new RootApp(screens); });
    layout->addWidget(_builder);
}

RootApp* RootView::rootApp() const { return qobject_cast<RootApp*>(_builder->root()); }

QCoro::Task<bool> RootView::defaultStartUp(QPointer<QObject> owner) {
    // A missing or empty environment file ends the start-up here.
    platform::Env::load(platform::Env::defaultPath());
    // The sign-in client, with the session kept from the last run.
    auto signingIn = platform::initializeAuth(platform::AuthOptions::fromEnv());
    co_await signingIn;
    // The library's view may have gone while the session was restored.
    if (!owner) co_return false;
    auto starting = init();
    co_return co_await starting;
}

}  // namespace orvina
