#include "src/screen/auth/account_unreachable_screen.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/core/console.h"
#include "platform/http/http_client.h"
#include "src/base/app_controllers.h"
#include "src/base/error_guard.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_view.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/services/firebase_services/auth/firebase_auth_services.h"

namespace orvina {

AccountUnreachableScreen::AccountUnreachableScreen(const AppControllers& controllers, OnLoggedIn onLoggedIn,
                                                   QWidget* parent)
    : QWidget(parent), _isLogged(controllers.isLogged), _onLoggedIn(std::move(onLoggedIn)) {
    setObjectName(QStringLiteral("AccountUnreachableScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch();
    auto* title = makeKitLabel(QStringLiteral("Your account could not be reached"), kit::TextRole::panelTitleBright);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* detail =
        makeKitLabel(QStringLiteral("You are still signed in. Orvina tries again by itself."), kit::TextRole::dimBody);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    ButtonChipArgs args;
    args.label = QStringLiteral("Try again");
    args.onTap = [this] { runDetached(tryNow()); };
    args.highlight = true;
    args.minWidth = 120;
    args.height = 32;
    _retry = new ButtonChip(std::move(args));
    _retry->setObjectName(QStringLiteral("retrySignIn"));
    layout->addWidget(_retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    scheduleRetry();
}

void AccountUnreachableScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Brought up again later, it is the user's request: try at once. (The
    // first showing follows the start-up's own attempt.)
    if (_shown) runDetached(tryNow());
    _shown = true;
}

void AccountUnreachableScreen::scheduleRetry() {
    _delay = _delay.count() == 0 ? kFirstRetry : std::min(_delay * 2, kLongestRetry);
    _timer.cancel();
    _timer = platform::clock().after(_delay, this, [this] { runDetached(tryNow()); });
}

QCoro::Task<> AccountUnreachableScreen::tryNow() {
    if (_trying) co_return;
    QPointer<AccountUnreachableScreen> self(this);
    std::shared_ptr<IsLoggedController> isLogged = _isLogged;  // the screen may be gone after the wait
    _trying = true;
    OrviUserPtr user;
    bool timedOut = false;
    try {
        auto signingIn = FirebaseAuthServices::signInRequest(std::nullopt, &timedOut);
        user = co_await signingIn;
    } catch (const platform::http::HttpError& e) {
        // The session's token could not be had: the service is still out of reach.
        platform::Console::print(QStringLiteral("sign-in: the account is still out of reach: %1").arg(e.what()));
        timedOut = true;
    } catch (const std::exception& e) {
        platform::Console::print(QStringLiteral("sign-in: the attempt failed: %1").arg(e.what()));
        timedOut = true;
    }
    if (!self) co_return;
    _trying = false;
    if (user) {
        _timer.cancel();
        auto loggedIn = _onLoggedIn;
        if (loggedIn) loggedIn(user);
        co_return;
    }
    if (timedOut) {
        scheduleRetry();
        co_return;
    }
    // Refused, or nobody signed in any more: signed out, on to the sign-in screen.
    _timer.cancel();
    isLogged->updateAccountUnreachable(false);
}

}  // namespace orvina
