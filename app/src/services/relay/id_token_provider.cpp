#include "src/services/relay/id_token_provider.h"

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

IdTokenProvider& idTokenProvider() {
    static SignedOut signedOut;
    return gProvider ? *gProvider : signedOut;
}

void setIdTokenProvider(IdTokenProvider* provider) { gProvider = provider; }

}  // namespace orvina
