#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/auth/auth_options.h"
#include "platform/auth/auth_service.h"
#include "platform/auth/token_store.h"
#include "platform/core/clock.h"

namespace orvina::platform {

// The service refused the request (a 4xx answer): a bad or expired token, a
// disabled account. Transport failures and unreadable answers are plain
// AuthErrors.
class AuthRefusedError : public AuthError {
public:
    using AuthError::AuthError;
};

// A client of the cloud sign-in REST interface for one app instance: sign-in
// with a custom token or an identity provider's OAuth access token, account
// lookup (e-mail, verified flag, photo address), ID-token refresh with the
// refresh token, and a session kept between runs in a TokenStore. The ID
// token is cached until shortly before it expires and refreshed on demand;
// several callers asking at once share one refresh.
//
// It may be made before its options are known (the program's root makes it
// before the environment file is read): until start() or configure() runs,
// nobody is signed in, every sign-in fails and nothing is kept.
class RestAuthService final : public QObject, public AuthService {
    Q_OBJECT
public:
    // Not set up yet: signed out until start() or configure().
    explicit RestAuthService(Clock& clock);
    // Set up at once. Throws AuthError when the options are unusable (see
    // AuthOptions::validate).
    RestAuthService(Clock& clock, AuthOptions options, std::unique_ptr<TokenStore> store);
    ~RestAuthService() override;

    // Sets the service up with its options and session store. Throws
    // AuthError when the options are unusable, the store is missing or the
    // service is set up already (work under way keeps its store).
    void configure(AuthOptions options, std::unique_ptr<TokenStore> store);
    bool configured() const { return _store != nullptr; }

    // What the program calls once at start, after the environment file is
    // loaded and before anything asks for the signed-in user:
    //
    //     co_await auth.start(platform::AuthOptions::fromEnv());
    //
    // Sets the service up with the default session store for the options
    // (the desktop keyring under the service name "orvina", or a 0600 file in
    // the application's data directory where no keyring answers) and restores
    // the session kept from the last run. Throws AuthError for unusable
    // options or a second start; a kept session that cannot be restored
    // leaves the user signed out and is not an error. With a network limit,
    // the restore's requests (and every later one until the deadline is
    // lifted with setRequestDeadline) must be done within it of the kept
    // session's read; requestDeadline() then gives that deadline.
    QCoro::Task<> start(AuthOptions options, std::optional<std::chrono::milliseconds> networkLimit = std::nullopt);

    // Hears whether the session is kept for the next run; it hears the state
    // at once. Empty: nobody hears.
    void setKeptSessionReporter(KeptSessionReporter reporter);

    std::optional<AuthUser> currentUser() const override { return _user; }
    QCoro::Task<bool> restoreSession() override;
    QCoro::Task<AuthUser> signInWithCustomToken(QString customToken) override;
    QCoro::Task<AuthUser> signInWithOAuthAccessToken(QString providerId, QString accessToken) override;
    QCoro::Task<QString> getIdToken(bool forceRefresh = false) override;
    QCoro::Task<> signOut() override;
    void setRequestDeadline(std::optional<qint64> deadlineMs) override { _deadline = deadlineMs; }
    std::optional<qint64> requestDeadline() const override { return _deadline; }
    std::optional<PendingRestore> pendingRestore() const override { return _pending; }
    // The restore's requests must be done within `limit` of the kept
    // session's read (a keyring prompt before it takes none of their time);
    // the deadline set so stays until it is lifted. nullopt: none.
    void setRestoreNetworkLimit(std::optional<std::chrono::milliseconds> limit) { _restoreLimit = limit; }

    const AuthOptions& options() const { return _options; }

signals:
    void refreshEnded();

private:
    struct Session {
        QString idToken;
        QString refreshToken;
        qint64 refreshAtMs = 0;  // the cached ID token is used until then
    };

    QUrl endpoint(const QUrl& base, const QString& method) const;
    QCoro::Task<AuthUser> completeSignIn(QString what, QUrl url, QByteArray body, quint64 generation);
    QCoro::Task<AuthUser> lookup(QString idToken);
    // Exchanges the refresh token for a new ID token. Throws AuthRefusedError
    // when the service refuses it, AuthError on other failures.
    QCoro::Task<Session> exchangeRefreshToken(QString refreshToken);
    QCoro::Task<> refresh();
    QCoro::Task<> persist();
    // Reports how the last save went; a failure of the disk is tried again
    // after 1 s, doubling up to a minute, until a save succeeds.
    void notePersisted(const TokenSaveOutcome& outcome);
    void install(AuthUser user, Session session);
    void dropSession();
    void reportKeptSession(const QString& cause);
    // The ID token is used until shortly before it expires.
    qint64 refreshAt(qint64 lifetimeS) const;

    Clock& _clock;
    AuthOptions _options;
    std::unique_ptr<TokenStore> _store;
    std::optional<AuthUser> _user;
    Session _session;
    quint64 _generation = 0;  // bumped by every sign-in and sign-out
    quint64 _version = 0;     // bumped by every change of what the store should hold
    bool _refreshing = false;
    std::optional<QString> _lastRefreshFailure;
    std::optional<qint64> _deadline;
    std::optional<std::chrono::milliseconds> _restoreLimit;
    std::optional<PendingRestore> _pending;
    TimerHandle _persistRetry;
    std::chrono::milliseconds _persistRetryDelay{1000};
    KeptSessionReporter _keptReporter;
    QString _keptCause;
};

// The session store start() uses for these options.
std::unique_ptr<TokenStore> makeDefaultTokenStore(const AuthOptions& options);

}  // namespace orvina::platform
