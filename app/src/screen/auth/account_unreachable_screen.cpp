#include "src/screen/auth/account_unreachable_screen.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QLabel>
#include <QNetworkInformation>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/auth/auth_service.h"
#include "platform/core/console.h"
#include "platform/http/http_client.h"
#include "src/base/error_guard.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_view.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/services/firebase_services/auth/firebase_auth_services.h"

namespace orvina {

AccountUnreachableScreen::AccountUnreachableScreen(platform::Clock& clock, platform::AuthService& auth,
                                                   std::shared_ptr<IsLoggedController> isLogged, OnLoggedIn onLoggedIn,
                                                   QWidget* parent)
    : QWidget(parent), _auth(auth), _isLogged(std::move(isLogged)), _clock(clock), _onLoggedIn(std::move(onLoggedIn)) {
    setObjectName(QStringLiteral("AccountUnreachableScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch();
    _title = makeKitLabel(QString(), kit::TextRole::panelTitleBright);
    _title->setAlignment(Qt::AlignCenter);
    layout->addWidget(_title);
    _detail = makeKitLabel(QString(), kit::TextRole::dimBody);
    _detail->setObjectName(QStringLiteral("unreachableDetail"));
    _detail->setAlignment(Qt::AlignCenter);
    _detail->setWordWrap(true);
    layout->addWidget(_detail);
    showReason();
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
    watchForComebacks();
}

QString AccountUnreachableScreen::titleText() const { return _title->text(); }
QString AccountUnreachableScreen::detailText() const { return _detail->text(); }

void AccountUnreachableScreen::showReason() {
    using Cause = platform::AuthService::PendingRestore::Cause;
    const auto pending = _auth.pendingRestore();
    const bool keyring = pending && pending->cause != Cause::service;
    _title->setText(keyring ? QStringLiteral("Your sign-in could not be read")
                            : QStringLiteral("Your account could not be reached"));
    QString reason = pending ? pending->reason : QStringLiteral("Orvina's account service did not answer");
    if (pending && pending->cause == Cause::keyringLocked)
        _detail->setText(reason + QStringLiteral(". You are still signed in: choose Try again to unlock it."));
    else
        _detail->setText(reason + QStringLiteral(". You are still signed in: Orvina tries again by itself."));
}

void AccountUnreachableScreen::watchForComebacks() {
    // The desktop keyring appearing on the bus (started or restarted).
    auto* keyring = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.secrets"), QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(keyring, &QDBusServiceWatcher::serviceRegistered, this, [this] { runDetached(tryNow()); });
    // The network coming back, where the desktop reports it.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online) runDetached(tryNow());
                });
    }
}

void AccountUnreachableScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Brought up again later, it is the user's request: try at once. (The
    // first showing follows the start-up's own attempt.)
    if (_shown) runDetached(tryNow());
    _shown = true;
}

void AccountUnreachableScreen::scheduleRetry() {
    _timer.cancel();
    // A try would only put the keyring's unlock prompt up again: the user's to ask.
    const auto pending = _auth.pendingRestore();
    if (pending && pending->cause == platform::AuthService::PendingRestore::Cause::keyringLocked) return;
    _delay = _delay.count() == 0 ? kFirstRetry : std::min(_delay * 2, kLongestRetry);
    _timer.cancel();
    _timer = _clock.after(_delay, this, [this] { runDetached(tryNow()); });
}

QCoro::Task<> AccountUnreachableScreen::tryNow() {
    if (_trying) co_return;
    QPointer<AccountUnreachableScreen> self(this);
    std::shared_ptr<IsLoggedController> isLogged = _isLogged;  // the screen may be gone after the wait
    platform::Clock& clock = _clock;
    platform::AuthService& auth = _auth;  // the root's: outlives the screen
    _trying = true;
    OrviUserPtr user;
    bool timedOut = false;
    try {
        // A kept session the start could not restore is restored first.
        if (!auth.currentUser() && auth.pendingRestore()) {
            auto restoring = auth.restoreSession();
            co_await restoring;
        }
        auto signingIn = FirebaseAuthServices::signInRequest(clock, auth, std::nullopt, &timedOut);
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
    if (timedOut || auth.pendingRestore()) {
        showReason();
        scheduleRetry();
        co_return;
    }
    // Refused, or nobody signed in any more: signed out, on to the sign-in screen.
    _timer.cancel();
    isLogged->updateAccountUnreachable(false);
}

}  // namespace orvina
