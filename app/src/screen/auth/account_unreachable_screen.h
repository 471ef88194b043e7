#pragma once

#include <QWidget>

class QLabel;

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"
#include "src/model/orvi_user/orvi_user.h"

namespace orvina::platform {
class AuthService;
}

namespace orvina {

class ButtonChip;
class IsLoggedController;

// What a signed-in start shows when its kept session could not be restored
// or checked now (the account service out of reach, or the desktop keyring
// locked or away): what is wrong in plain words, and the kept session stays.
// The screen signs in again by itself (after kFirstRetry, doubling up to
// kLongestRetry; not while a new try would only ask to unlock the keyring
// again), when the network or the keyring comes back, and at once on "Try
// again" or when the window is brought up. A user record goes to onLoggedIn;
// a refusal has signed out, and the sign-in screen follows.
class AccountUnreachableScreen : public QWidget {
    Q_OBJECT
public:
    using OnLoggedIn = std::function<void(OrviUserPtr)>;
    static constexpr std::chrono::milliseconds kFirstRetry{5000};
    static constexpr std::chrono::milliseconds kLongestRetry{300000};

    // The retries are timed on clock; it and auth, the sign-in service, must
    // outlive the screen.
    AccountUnreachableScreen(platform::Clock& clock, platform::AuthService& auth,
                             std::shared_ptr<IsLoggedController> isLogged,
                             OnLoggedIn onLoggedIn, QWidget* parent = nullptr);
    ButtonChip* retryButton() const { return _retry; }
    // What is wrong, as shown: the title and the words under it.
    QString titleText() const;
    QString detailText() const;
    // One sign-in attempt now, unless one is under way.
    QCoro::Task<> tryNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRetry();
    void showReason();
    void watchForComebacks();

    platform::AuthService& _auth;
    std::shared_ptr<IsLoggedController> _isLogged;
    platform::Clock& _clock;
    OnLoggedIn _onLoggedIn;
    ButtonChip* _retry = nullptr;
    QLabel* _title = nullptr;
    QLabel* _detail = nullptr;
    bool _trying = false;
    bool _shown = false;
    std::chrono::milliseconds _delay{0};
    platform::TimerHandle _timer;
};

}  // namespace orvina
