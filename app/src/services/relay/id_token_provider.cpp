#include "src/services/relay/id_token_provider.h"

#include "platform/auth/auth_service.h"

namespace orvina {

QCoro::Task<QString> AuthServiceIdTokenProvider::getIdToken() {
    if (!_auth.currentUser()) throw NoSignedInUserError();
    auto request = _auth.getIdToken(false);
    co_return co_await request;
}

}  // namespace orvina
