#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace orvina::platform {

// The signed-in user of an app instance of the cloud sign-in service.
struct AuthUser {
    QString uid;
    QString email;
    bool emailVerified = false;
    QString photoUrl;  // empty when the account has none
};

// A sign-in, token or sign-out request the service refused or could not
// complete. The message names the failure only, never a token.
class AuthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One app instance of the cloud sign-in service. The ID token and the
// refresh token are secrets: never print, log or report them.
class AuthService {
public:
    virtual ~AuthService() = default;

    // The user signed in now, if any (after restoreSession, the restored one).
    virtual std::optional<AuthUser> currentUser() const = 0;

    // Restores the session kept from an earlier run; true when a user is
    // signed in afterwards. A kept session the service no longer accepts is
    // dropped (signed out), not an error.
    virtual QCoro::Task<bool> restoreSession() = 0;

    // A session kept from an earlier run that the last restore could not
    // restore now, though it was not refused: the user is still signed in
    // and the restore is to be tried again. `reason` is in plain words.
    struct PendingRestore {
        // keyringLocked: a new try asks the user to unlock the keyring again.
        enum class Cause { keyring, keyringLocked, service };
        Cause cause = Cause::service;
        QString reason;
    };
    virtual std::optional<PendingRestore> pendingRestore() const { return std::nullopt; }

    // Sign-in with a custom token minted by our backend.
    virtual QCoro::Task<AuthUser> signInWithCustomToken(QString customToken) = 0;
    // Sign-in with an OAuth credential of an identity provider
    // ("google.com" with an access token and no ID token).
    virtual QCoro::Task<AuthUser> signInWithOAuthAccessToken(QString providerId, QString accessToken) = 0;

    // The signed-in user's ID token: the cached one while it is valid,
    // otherwise refreshed first. Throws AuthError when nobody is signed in or
    // the refresh fails.
    virtual QCoro::Task<QString> getIdToken(bool forceRefresh = false) = 0;

    // Requests this instance starts from now on must be done by deadlineMs
    // (milliseconds on the runtime's clock): each gets the time left as its
    // limits and fails as timed out once none is left. nullopt: each request
    // has the HTTP layer's own limits again. The start-up bounds its network
    // part with it.
    virtual void setRequestDeadline(std::optional<qint64> deadlineMs) { (void)deadlineMs; }
    virtual std::optional<qint64> requestDeadline() const { return std::nullopt; }

    // Signs out and forgets the kept session. Never fails: the local session
    // is gone afterwards even when the service cannot be reached.
    virtual QCoro::Task<> signOut() = 0;
};

// Hears whether the signed-in session is kept for the next run: an empty
// cause once it is (or once nobody is signed in), otherwise why not, in plain
// words ("the disk is full").
using KeptSessionReporter = std::function<void(const QString& cause)>;

// A stable identifier of this device: a hash of the machine id, never the
// raw id. Empty when the machine has no id.
QString deviceIdentifier();

}  // namespace orvina::platform
