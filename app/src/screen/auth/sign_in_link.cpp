#include "src/screen/auth/sign_in_link.h"

#include <QRandomGenerator>
#include <QUrlQuery>

#include <array>

#include "platform/core/clock.h"
#include "platform/deep_links/deep_links.h"

namespace orvina {

QString SignInLinkGate::tokenParameter(LoginOptionsEnum option) {
    return option == LoginOptionsEnum::apple ? QStringLiteral("customToken") : QStringLiteral("accessToken");
}

namespace {

// Compares in a time that does not depend on where the texts first differ.
bool sameState(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

}  // namespace

QString SignInLinkGate::start(LoginOptionsEnum option) {
    std::array<quint32, 8> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    _state = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bits.data()), sizeof(bits))
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    _pending = option;
    _startedMs = _clock.nowMs();
    return _state;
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
    // Only the page this start opened knows its state: a link made anywhere
    // else cannot end the sign-in or sign in to another account.
    const QUrlQuery query(uri);
    const QString state = query.queryItemValue(stateParameter(), QUrl::FullyDecoded);
    if (state.isEmpty()) return refuse(Refusal::noState);
    if (!sameState(state, _state)) return refuse(Refusal::wrongState);
    const LoginOptionsEnum option = *_pending;
    // A link without the pending option's token is no sign-in: the real one
    // may still come.
    const QString token = query.queryItemValue(tokenParameter(option), QUrl::FullyDecoded);
    if (token.trimmed().isEmpty()) return refuse(Refusal::noToken);
    _pending.reset();
    _state.clear();
    // A clock set back counts as expired too: the start's age is unknown.
    const qint64 age = _clock.nowMs() - _startedMs;
    if (age < 0 || age > std::chrono::milliseconds(kPendingLimit).count()) return refuse(Refusal::expired);
    if (refusal) *refusal = Refusal::none;
    return SignInLink{option, token};
}

}  // namespace orvina
