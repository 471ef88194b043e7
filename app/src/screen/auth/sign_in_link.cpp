#include "src/screen/auth/sign_in_link.h"

#include <QUrlQuery>

#include "platform/core/clock.h"
#include "platform/deep_links/deep_links.h"

namespace orvina {

QString SignInLinkGate::tokenParameter(LoginOptionsEnum option) {
    return option == LoginOptionsEnum::apple ? QStringLiteral("customToken") : QStringLiteral("accessToken");
}

void SignInLinkGate::start(LoginOptionsEnum option) {
    _pending = option;
    _startedMs = platform::clock().nowMs();
}

std::optional<SignInLink> SignInLinkGate::accept(const QUrl& uri, Refusal* refusal) {
    auto refuse = [refusal](Refusal why) -> std::optional<SignInLink> {
        if (refusal) *refusal = why;
        return std::nullopt;
    };
    if (uri.scheme().compare(platform::DeepLinks::scheme(), Qt::CaseInsensitive) != 0)
        return refuse(Refusal::wrongScheme);
    if (uri.host().compare(host(), Qt::CaseInsensitive) != 0 || uri.path() != path()) return refuse(Refusal::wrongPath);
    if (!_pending) return refuse(Refusal::notPending);
    const LoginOptionsEnum option = *_pending;
    // A link without the pending option's token is no sign-in: the real one
    // may still come.
    const QString token = QUrlQuery(uri).queryItemValue(tokenParameter(option), QUrl::FullyDecoded);
    if (token.trimmed().isEmpty()) return refuse(Refusal::noToken);
    _pending.reset();
    // A clock set back counts as expired too: the start's age is unknown.
    const qint64 age = platform::clock().nowMs() - _startedMs;
    if (age < 0 || age > std::chrono::milliseconds(kPendingLimit).count()) return refuse(Refusal::expired);
    if (refusal) *refusal = Refusal::none;
    return SignInLink{option, token};
}

}  // namespace orvina
