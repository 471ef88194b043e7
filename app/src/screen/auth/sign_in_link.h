#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "src/model/enums/enums.h"

namespace orvina {

// What a sign-in link carries for the option that was started.
struct SignInLink {
    LoginOptionsEnum option;
    QString token;  // a secret: never print or log it
};

// Which sign-in links are taken. A link is accepted only when it has our
// scheme, the sign-in host and path, while a sign-in started from this
// program is pending, and only once: accepting ends the pending sign-in.
// Anything else (another program's or web page's link, a replay, a second
// link) is refused without touching the pending sign-in.
class SignInLinkGate {
public:
    // "orvina://auth/callback"
    static QString host() { return QStringLiteral("auth"); }
    static QString path() { return QStringLiteral("/callback"); }
    // The query parameter the option's link carries its token in:
    // "accessToken" for google, "customToken" for apple.
    static QString tokenParameter(LoginOptionsEnum option);

    // A sign-in with option has been started (a later start replaces it).
    void start(LoginOptionsEnum option) { _pending = option; }
    void cancel() { _pending.reset(); }
    bool isPending() const { return _pending.has_value(); }

    enum class Refusal { none, notPending, wrongScheme, wrongPath };
    // The link's sign-in, or nothing (why in refusal, when given).
    std::optional<SignInLink> accept(const QUrl& uri, Refusal* refusal = nullptr);

private:
    std::optional<LoginOptionsEnum> _pending;
};

}  // namespace orvina
