#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

#include "src/model/enums/enums.h"

namespace orvina {

namespace platform {
class Clock;
}

// What a sign-in link carries for the option that was started.
struct SignInLink {
    LoginOptionsEnum option;
    QString token;  // a secret: never print or log it
};

// Which sign-in links are taken. A link is accepted only when it has our
// scheme, the sign-in host and path, while a sign-in started from this
// program is pending, only when it carries back the state that start made,
// and only once: accepting ends the pending sign-in. A pending sign-in
// expires kPendingLimit after its start (on the platform clock): a link with
// its state that comes later ends it unused. Anything else (another program's
// or web page's link, one without the state or with another, one without the
// pending option's token, a replay, a second link) is refused without
// touching the pending sign-in.
class SignInLinkGate {
public:
    // clock dates each start; it must outlive the gate.
    explicit SignInLinkGate(platform::Clock& clock) : _clock(clock) {}

    // "orvina://auth/callback"
    static QString host() { return QStringLiteral("auth"); }
    static QString path() { return QStringLiteral("/callback"); }
    // The query parameter the option's link carries its token in:
    // "accessToken" for google, "customToken" for apple.
    static QString tokenParameter(LoginOptionsEnum option);
    // The query parameter that carries the state to the sign-in page and back.
    static QString stateParameter() { return QStringLiteral("state"); }

    // Long enough to sign in on the web page, short enough that a link
    // found later cannot finish a sign-in the user has long forgotten.
    static constexpr std::chrono::minutes kPendingLimit{10};

    // A sign-in with option has been started now (a later start replaces it,
    // and the earlier start's links no longer match). Gives the start's
    // state: 256 random bits, URL-safe text, for the sign-in page to carry
    // back in its link.
    QString start(LoginOptionsEnum option);
    bool isPending() const { return _pending.has_value(); }

    enum class Refusal { none, notPending, expired, wrongScheme, wrongPath, noState, wrongState, noToken };
    // A refusal of a link that did not come from the pending sign-in.
    static bool isForeign(Refusal why) { return why == Refusal::noState || why == Refusal::wrongState; }
    // The link's sign-in, or nothing (why in refusal, when given).
    std::optional<SignInLink> accept(const QUrl& uri, Refusal* refusal = nullptr);

private:
    platform::Clock& _clock;
    std::optional<LoginOptionsEnum> _pending;
    QString _state;
    qint64 _startedMs = 0;
};

}  // namespace orvina
