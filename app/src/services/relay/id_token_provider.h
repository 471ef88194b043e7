#pragma once

#include <QString>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace orvina::platform {
class AuthService;
}

namespace orvina {

// Nobody is signed in at the authentication service.
class NoSignedInUserError : public std::runtime_error {
public:
    NoSignedInUserError() : std::runtime_error("no signed-in user") {}
};

// Hands out the ID token of the signed-in user of the default app instance:
// a cached token while it is valid, no forced refresh. The token is a secret:
// never print or report it.
class IdTokenProvider {
public:
    virtual ~IdTokenProvider() = default;
    // Throws NoSignedInUserError when nobody is signed in, or the failure of
    // the token request.
    virtual QCoro::Task<QString> getIdToken() = 0;
};

// The ID token of the user signed in at a sign-in service: the cached token
// while it is valid. auth must outlive the provider.
class AuthServiceIdTokenProvider final : public IdTokenProvider {
public:
    explicit AuthServiceIdTokenProvider(platform::AuthService& auth) : _auth(auth) {}
    QCoro::Task<QString> getIdToken() override;

private:
    platform::AuthService& _auth;
};

// The provider the backend's requests use, installed by the program's root
// from its own; until one is installed nobody is signed in.
IdTokenProvider& idTokenProvider();
// Installs a provider (not owned); nullptr restores the signed-out one.
void setIdTokenProvider(IdTokenProvider* provider);

}  // namespace orvina
