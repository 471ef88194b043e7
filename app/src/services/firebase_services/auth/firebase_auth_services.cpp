#include "src/services/firebase_services/auth/firebase_auth_services.h"

#include <QUrl>

#include "platform/auth/auth_service.h"
#include "platform/core/console.h"
#include "platform/http/http_client.h"
#include "src/services/relay/rest_api_services.h"
#include "src/services/rest_api_constants.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

QCoro::Task<> signOut(platform::AuthService& auth) {
    auto signingOut = auth.signOut();
    co_await signingOut;
}

// The service did not answer, could not be reached or went silent: nothing
// it said, and nothing wrong with the request, so the session is kept. An
// unusable address (no http(s) URL) is no such case.
bool outOfReach(const platform::http::HttpError& e, const QString& url) {
    using platform::http::Failure;
    if (e.kind() == Failure::TimedOut || e.kind() == Failure::Stalled) return true;
    const QUrl address(url);
    return e.kind() == Failure::Transport && !address.host().isEmpty() &&
           (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
}

}  // namespace

QCoro::Task<OrviUserPtr> FirebaseAuthServices::signInRequest(platform::Clock& clock, platform::AuthService& auth,
                                                             std::optional<qint64> deadlineMs, bool* timedOut) {
    const std::optional<platform::AuthUser> user = auth.currentUser();
    if (!user) co_return OrviUserPtr();
    if (!user->emailVerified) {
        auto signingOut = signOut(auth);
        co_await signingOut;
        co_return OrviUserPtr();
    }

    const QString url = RestApiConstants::API_LINK_AUTH_SIGNIN();
    const QString deviceId = platform::deviceIdentifier();
    platform::http::Response response;
    bool sent = false;
    try {
        auto putting = RestApiServices::authorizedFormPut(
            clock, url, {{QStringLiteral("user_no"), user->uid}, {QStringLiteral("device_id"), deviceId}}, deadlineMs);
        response = co_await putting;
        sent = true;
    } catch (const platform::http::HttpError& e) {
        // Only the transport failure is handled here; a token failure goes on to the caller.
        if (timedOut && outOfReach(e, url)) {
            platform::Console::print(
                QStringLiteral("sign-in: the account service could not be reached (%1); the session is kept")
                    .arg(QString::fromUtf8(e.what())));
            *timedOut = true;
            co_return OrviUserPtr();
        }
        reportUnhandled(std::current_exception());
    }
    if (!sent || response.status != 200) {
        if (sent) platform::Console::print(QStringLiteral("sign-in: the backend answered %1").arg(response.status));
        auto signingOut = signOut(auth);
        co_await signingOut;
        co_return OrviUserPtr();
    }

    QString why;
    OrviUserPtr record = orviUserFromJson(
        std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())), &why);
    if (!record) platform::Console::print(QStringLiteral("sign-in: the backend's answer is no user record: ") + why);
    co_return record;
}

}  // namespace orvina
