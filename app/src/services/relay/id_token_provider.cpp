#include "src/services/relay/id_token_provider.h"

#include "platform/auth/auth_service.h"

namespace orvina {

namespace {

class SignedOut final : public IdTokenProvider {
public:
    QCoro::Task<QString> getIdToken() override {
        throw NoSignedInUserError();
        co_return QString();
    }
};

IdTokenProvider* gProvider = nullptr;

}  // namespace

QCoro::Task<QString> AuthServiceIdTokenProvider::getIdToken() {
    if (!_auth.currentUser()) throw NoSignedInUserError();
    auto request = _auth.getIdToken(false);
    co_return co_await request;
}

IdTokenProvider& idTokenProvider() {
    static SignedOut signedOut;
    return gProvider ? *gProvider : signedOut;
}

void setIdTokenProvider(IdTokenProvider* provider) { gProvider = provider; }

}  // namespace orvina
