#include "platform/auth/rest_auth_service.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include "platform/core/clock.h"
#include "platform/core/core_dumps.h"
#include "platform/core/console.h"
#include "platform/http/http_client.h"
#include "platform/json/bounded_json.h"

namespace orvina::platform {

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;
constexpr qint64 kLongestLifetimeS = 10 * 24 * 3600;

std::string utf8(const QString& text) { return text.toStdString(); }

json::Result<Json> readAnswer(const QByteArray& body) {
    return json::read(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                      "the service's answer");
}

// The service's error code ("INVALID_REFRESH_TOKEN", "USER_DISABLED" ...)
// from an error answer. Only the leading run of capitals, digits and '_' is
// taken, so nothing else the answer holds reaches a message.
QString errorCode(const QByteArray& body) {
    const auto read = readAnswer(body);
    if (!read || !read.value->is_object()) return {};
    const Json& json = *read.value;
    const auto error = json.find("error");
    if (error == json.end()) return {};
    std::string message;
    if (error->is_object() && error->contains("message") && (*error)["message"].is_string())
        message = (*error)["message"].get<std::string>();
    else if (error->is_string())
        message = error->get<std::string>();  // the token service's OAuth form
    std::string code;
    for (const char c : message) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') || code.size() >= 64) break;
        code += c;
    }
    return QString::fromStdString(code);
}

// The JSON object of a 200 answer; a refusal or an unreadable answer throws.
Json answerObject(const http::Response& response, const QString& what) {
    if (response.status != 200) {
        const QString code = errorCode(response.body);
        const QString message = QStringLiteral("%1 refused (status %2%3)")
                                    .arg(what)
                                    .arg(response.status)
                                    .arg(code.isEmpty() ? QString() : QStringLiteral(", ") + code);
        const int s = response.status;
        if (s == 400 || s == 401 || s == 403 || s == 404) throw AuthRefusedError(message.toStdString());
        throw AuthError(message.toStdString());
    }
    const QByteArray& body = response.body;
    auto read = readAnswer(body);
    if (!read) throw AuthError((what + QStringLiteral(": ") + QString::fromStdString(read.error)).toStdString());
    if (!read.value->is_object())
        throw AuthError((what + QStringLiteral(": the service's answer is not a JSON object")).toStdString());
    return std::move(*read.value);
}

[[noreturn]] void incomplete(const QString& what, const char* key) {
    throw AuthError(
        QStringLiteral("%1: the service's answer lacks a usable \"%2\"").arg(what, QLatin1String(key)).toStdString());
}

QString requiredText(const Json& json, const char* key, const QString& what) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string() || it->get<std::string>().empty()) incomplete(what, key);
    return QString::fromStdString(it->get<std::string>());
}

QString optionalText(const Json& json, const char* key, const QString& what) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return {};
    if (!it->is_string()) incomplete(what, key);
    return QString::fromStdString(it->get<std::string>());
}

// A lifetime in seconds, sent as a decimal text or a number.
qint64 lifetimeSeconds(const Json& json, const char* key, const QString& what) {
    const auto it = json.find(key);
    qint64 seconds = -1;
    if (it != json.end()) {
        if (it->is_number_integer()) {
            seconds = it->get<qint64>();
        } else if (it->is_string()) {
            bool ok = false;
            const qint64 parsed = QString::fromStdString(it->get<std::string>()).toLongLong(&ok);
            if (ok) seconds = parsed;
        }
    }
    if (seconds <= 0 || seconds > kLongestLifetimeS) incomplete(what, key);
    return seconds;
}

// clock times the request; it must outlive it.
QCoro::Task<http::Response> sendTo(Clock& clock, QUrl url, QByteArray body, QString contentType, QString what,
                                   std::optional<qint64> deadlineMs) {
    try {
        const http::Limits limits = deadlineMs ? http::limitsUntil(clock, *deadlineMs) : http::Limits{};
        auto sending = http::post(clock, url, body, {{QStringLiteral("Content-Type"), contentType}}, limits);
        co_return co_await sending;
    } catch (const http::HttpError& e) {
        // The transport error names the host only, never the query with the key.
        throw AuthError((what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what())).toStdString());
    }
}

QCoro::Task<http::Response> postJson(Clock& clock, QUrl url, Json body, QString what,
                                     std::optional<qint64> deadlineMs) {
    return sendTo(clock, std::move(url), QByteArray::fromStdString(body.dump()), QStringLiteral("application/json"),
                  std::move(what), deadlineMs);
}

QString sanitizedName(const QString& text) {
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' || c == u'.' ? c : QChar(u'_');
    return out.isEmpty() ? QStringLiteral("default") : out;
}

}  // namespace

RestAuthService::RestAuthService(Clock& clock) : _clock(clock) {}

RestAuthService::RestAuthService(Clock& clock, AuthOptions options, std::unique_ptr<TokenStore> store)
    : _clock(clock) {
    configure(std::move(options), std::move(store));
}

RestAuthService::~RestAuthService() = default;

void RestAuthService::configure(AuthOptions options, std::unique_ptr<TokenStore> store) {
    if (_store) throw AuthError("sign-in service: set up already");
    options.validate();
    if (!store) throw AuthError("sign-in service: no session store");
    _options = std::move(options);
    _store = std::move(store);
}

QCoro::Task<> RestAuthService::start(AuthOptions options, std::optional<std::chrono::milliseconds> networkLimit) {
    options.validate();
    auto store = makeDefaultTokenStore(options);
    configure(std::move(options), std::move(store));
    setRestoreNetworkLimit(networkLimit);
    auto restoring = restoreSession();
    co_await restoring;
}

void RestAuthService::setKeptSessionReporter(KeptSessionReporter reporter) {
    _keptReporter = std::move(reporter);
    if (_keptReporter) _keptReporter(_keptCause);
}

void RestAuthService::reportKeptSession(const QString& cause) {
    if (_keptCause == cause) return;
    _keptCause = cause;
    if (_keptReporter) _keptReporter(cause);
}

// Five minutes before it expires, or half its life when that is shorter.
qint64 RestAuthService::refreshAt(qint64 lifetimeS) const {
    const qint64 lifetimeMs = lifetimeS * 1000;
    return _clock.nowMs() + lifetimeMs - std::min(kRefreshMarginMs, lifetimeMs / 2);
}

QUrl RestAuthService::endpoint(const QUrl& base, const QString& method) const {
    QUrl url = base;
    QString path = base.path();
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + method);
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(_options.apiKey)),
                 QUrl::StrictMode);
    return url;
}

void RestAuthService::install(AuthUser user, Session session) {
    keepSecretsOutOfCoreDumps();
    _pending.reset();
    _user = std::move(user);
    _session = std::move(session);
    ++_version;
}

void RestAuthService::dropSession() {
    ++_generation;
    _pending.reset();
    _user.reset();
    _session = Session{};
    ++_version;
}

// Writes the current session (or its absence) to the store, again if it
// changed meanwhile, so the store ends with the newest state.
QCoro::Task<> RestAuthService::persist() {
    // Not set up: nothing was kept, and nothing is to keep.
    if (!_store) co_return;
    for (;;) {
        const quint64 version = _version;
        TokenSaveOutcome outcome;
        try {
            if (_user) {
                auto saving = _store->save(QString(_session.refreshToken));
                outcome = co_await saving;
            } else {
                auto clearing = _store->clear();
                co_await clearing;
            }
        } catch (const std::exception& e) {
            Console::print(QStringLiteral("Sign-in: the session store failed: ") + QString::fromUtf8(e.what()));
            outcome = TokenSaveOutcome{false, QStringLiteral("an error occurred"), false};
        }
        if (version == _version) {
            notePersisted(outcome);
            break;
        }
    }
}

void RestAuthService::notePersisted(const TokenSaveOutcome& outcome) {
    _persistRetry.cancel();
    if (outcome.kept) {
        _persistRetryDelay = std::chrono::milliseconds(1000);
        reportKeptSession({});
        return;
    }
    reportKeptSession(outcome.cause);
    if (!outcome.retry) return;
    const auto delay = _persistRetryDelay;
    _persistRetryDelay = std::min(_persistRetryDelay * 2, std::chrono::milliseconds(60000));
    _persistRetry = _clock.after(delay, this, [this]() {
        // Dropping the task lets it finish on the event loop; it catches
        // what it meets.
        auto retrying = persist();
        (void)retrying;
    });
}

QCoro::Task<AuthUser> RestAuthService::lookup(QString idToken) {
    const QString what = QStringLiteral("account lookup");
    auto sending = postJson(_clock, endpoint(_options.identityToolkitUrl, QStringLiteral("accounts:lookup")),
                            Json{{"idToken", utf8(idToken)}}, what, _deadline);
    const http::Response response = co_await sending;
    const Json json = answerObject(response, what);
    const auto users = json.find("users");
    if (users == json.end() || !users->is_array() || users->empty() || !(*users)[0].is_object())
        incomplete(what, "users");
    const Json& account = (*users)[0];
    AuthUser user;
    user.uid = requiredText(account, "localId", what);
    user.email = optionalText(account, "email", what);
    user.photoUrl = optionalText(account, "photoUrl", what);
    const auto verified = account.find("emailVerified");
    if (verified != account.end() && !verified->is_null()) {
        if (!verified->is_boolean()) incomplete(what, "emailVerified");
        user.emailVerified = verified->get<bool>();
    }
    co_return user;
}

QCoro::Task<AuthUser> RestAuthService::completeSignIn(QString what, QUrl url, QByteArray body, quint64 generation) {
    auto sending = sendTo(_clock, url, body, QStringLiteral("application/json"), what, _deadline);
    const http::Response response = co_await sending;
    const Json json = answerObject(response, what);
    Session session;
    session.idToken = requiredText(json, "idToken", what);
    session.refreshToken = requiredText(json, "refreshToken", what);
    const qint64 lifetime = lifetimeSeconds(json, "expiresIn", what);
    auto looking = lookup(QString(session.idToken));
    AuthUser user = co_await looking;
    if (generation != _generation)
        throw AuthError((what + QStringLiteral(" was overtaken by a later sign-in or a sign-out")).toStdString());
    session.refreshAtMs = refreshAt(lifetime);
    install(user, std::move(session));
    auto persisting = persist();
    co_await persisting;
    co_return user;
}

QCoro::Task<AuthUser> RestAuthService::signInWithCustomToken(QString customToken) {
    if (!_store) throw AuthError("sign-in service not configured");
    const QString what = QStringLiteral("sign-in with a custom token");
    if (customToken.trimmed().isEmpty()) throw AuthError((what + QStringLiteral(": no token given")).toStdString());
    const quint64 generation = ++_generation;
    const Json body{{"token", utf8(customToken)}, {"returnSecureToken", true}};
    auto signingIn =
        completeSignIn(what, endpoint(_options.identityToolkitUrl, QStringLiteral("accounts:signInWithCustomToken")),
                       QByteArray::fromStdString(body.dump()), generation);
    co_return co_await signingIn;
}

QCoro::Task<AuthUser> RestAuthService::signInWithOAuthAccessToken(QString providerId, QString accessToken) {
    if (!_store) throw AuthError("sign-in service not configured");
    const QString what = QStringLiteral("sign-in with %1")
                             .arg(providerId.isEmpty() ? QStringLiteral("an identity provider") : providerId);
    if (providerId.trimmed().isEmpty()) throw AuthError((what + QStringLiteral(": no provider given")).toStdString());
    if (accessToken.trimmed().isEmpty())
        throw AuthError((what + QStringLiteral(": no access token given")).toStdString());
    const quint64 generation = ++_generation;
    // The credential travels as a form inside the JSON body; the request URI
    // is the one the interface takes for a credential obtained elsewhere.
    const QByteArray postBody =
        http::encodeForm({{QStringLiteral("access_token"), accessToken}, {QStringLiteral("providerId"), providerId}});
    const Json body{{"postBody", postBody.toStdString()},
                    {"requestUri", "http://localhost"},
                    {"returnIdpCredential", true},
                    {"returnSecureToken", true}};
    auto signingIn =
        completeSignIn(what, endpoint(_options.identityToolkitUrl, QStringLiteral("accounts:signInWithIdp")),
                       QByteArray::fromStdString(body.dump()), generation);
    co_return co_await signingIn;
}

QCoro::Task<RestAuthService::Session> RestAuthService::exchangeRefreshToken(QString refreshToken) {
    const QString what = QStringLiteral("token refresh");
    const QByteArray form = http::encodeForm({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                              {QStringLiteral("refresh_token"), refreshToken}});
    auto sending = sendTo(_clock, endpoint(_options.secureTokenUrl, QStringLiteral("token")), form,
                          QStringLiteral("application/x-www-form-urlencoded"), what, _deadline);
    const http::Response response = co_await sending;
    const Json json = answerObject(response, what);
    Session session;
    session.idToken = requiredText(json, "id_token", what);
    session.refreshToken = optionalText(json, "refresh_token", what);
    if (session.refreshToken.isEmpty()) session.refreshToken = refreshToken;
    session.refreshAtMs = refreshAt(lifetimeSeconds(json, "expires_in", what));
    co_return session;
}

QCoro::Task<bool> RestAuthService::restoreSession() {
    if (!_store) co_return false;
    auto loading = _store->loadKept();
    const TokenStore::Loaded loaded = co_await loading;
    if (const auto limit = std::exchange(_restoreLimit, std::nullopt)) _deadline = _clock.nowMs() + limit->count();
    const std::optional<QString>& kept = loaded.token;
    _pending.reset();
    if (!kept) {
        if (loaded.unreadable && !_user) {
            Console::print(QStringLiteral("Sign-in: the kept session could not be read now (%1); it is kept.")
                               .arg(*loaded.unreadable));
            _pending = PendingRestore{
                loaded.locked ? PendingRestore::Cause::keyringLocked : PendingRestore::Cause::keyring, *loaded.unreadable};
        }
        co_return _user.has_value();
    }
    keepSecretsOutOfCoreDumps();
    const quint64 generation = ++_generation;
    bool refused = false;
    QString failure;
    std::optional<Session> session;
    std::optional<AuthUser> user;
    try {
        auto exchanging = exchangeRefreshToken(*kept);
        session = co_await exchanging;
        auto looking = lookup(QString(session->idToken));
        user = co_await looking;
    } catch (const AuthRefusedError& e) {
        refused = true;
        failure = QString::fromUtf8(e.what());
    } catch (const AuthError& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (generation != _generation) co_return _user.has_value();  // a sign-in or sign-out came first
    if (user) {
        const bool rotated = session->refreshToken != *kept;
        install(*user, *session);
        if (rotated) {
            auto persisting = persist();
            co_await persisting;
        }
        co_return true;
    }
    if (refused) {
        Console::print(
            QStringLiteral("Sign-in: the kept session is no longer accepted (%1); signed out.").arg(failure));
        dropSession();
        auto persisting = persist();
        co_await persisting;
    } else {
        Console::print(QStringLiteral("Sign-in: the kept session could not be restored now (%1); it is kept.")
                           .arg(failure));
        _pending = PendingRestore{PendingRestore::Cause::service,
                                  QStringLiteral("Orvina could not reach its account service")};
    }
    co_return false;
}

QCoro::Task<> RestAuthService::refresh() {
    if (_refreshing) {
        // Another caller is refreshing: wait for its outcome.
        auto ended = qCoro(this, &RestAuthService::refreshEnded);
        co_await ended;
        if (!_user) throw AuthError("no signed-in user");
        if (_lastRefreshFailure) throw AuthError(_lastRefreshFailure->toStdString());
        co_return;
    }
    _refreshing = true;
    const quint64 generation = _generation;
    std::optional<Session> session;
    bool refused = false;
    QString failure;
    try {
        auto exchanging = exchangeRefreshToken(QString(_session.refreshToken));
        session = co_await exchanging;
    } catch (const AuthRefusedError& e) {
        refused = true;
        failure = QString::fromUtf8(e.what());
    } catch (const AuthError& e) {
        failure = QString::fromUtf8(e.what());
    }
    _refreshing = false;
    bool changedStore = false;
    if (generation != _generation) {
        // Signed out or signed in anew meanwhile: this outcome is stale.
        _lastRefreshFailure.reset();
        if (!_user) _lastRefreshFailure = QStringLiteral("no signed-in user");
    } else if (session) {
        changedStore = session->refreshToken != _session.refreshToken;
        _session = std::move(*session);
        if (changedStore) ++_version;
        _lastRefreshFailure.reset();
    } else if (refused) {
        Console::print(QStringLiteral("Sign-in: the session is no longer accepted (%1); signed out.").arg(failure));
        dropSession();
        changedStore = true;
        _lastRefreshFailure = failure + QStringLiteral("; signed out");
    } else {
        _lastRefreshFailure = failure;
    }
    const std::optional<QString> outcome = _lastRefreshFailure;
    emit refreshEnded();
    if (changedStore) {
        auto persisting = persist();
        co_await persisting;
    }
    if (outcome) {
        if (refused) throw AuthRefusedError(outcome->toStdString());
        throw AuthError(outcome->toStdString());
    }
}

QCoro::Task<QString> RestAuthService::getIdToken(bool forceRefresh) {
    if (!_user) throw AuthError("no signed-in user");
    if (!forceRefresh && _clock.nowMs() < _session.refreshAtMs) co_return QString(_session.idToken);
    auto refreshing = refresh();
    co_await refreshing;
    if (!_user) throw AuthError("no signed-in user");
    co_return QString(_session.idToken);
}

QCoro::Task<> RestAuthService::signOut() {
    dropSession();
    auto persisting = persist();
    co_await persisting;
}

// --- The program's instance ------------------------------------------------

std::unique_ptr<TokenStore> makeDefaultTokenStore(const AuthOptions& options) {
    QString dir = options.sessionDirectory;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.local/share/") + sanitizedName(options.appName);
    const QString name = sanitizedName(options.appName) + u'.' + sanitizedName(options.projectId);
    return std::make_unique<KeyringTokenStore>(makeQtKeychainKeyring(QStringLiteral("orvina")),
                                               QStringLiteral("refresh-token.") + name,
                                               QDir(dir).filePath(QStringLiteral("session-") + name));
}

}  // namespace orvina::platform
