#pragma once

// For tests that link app_core: an ID-token provider that hands out a fixed
// token, or fails as if nobody were signed in or the token request broke.

#include <stdexcept>

#include "src/services/relay/id_token_provider.h"

namespace orvina::test {

class FakeIdTokenProvider final : public IdTokenProvider {
public:
    enum class Mode { Token, SignedOut, Fails };

    explicit FakeIdTokenProvider(QString token = QStringLiteral("test-id-token")) : token(std::move(token)) {
        setIdTokenProvider(this);
    }
    ~FakeIdTokenProvider() override { setIdTokenProvider(nullptr); }

    QCoro::Task<QString> getIdToken() override {
        ++requests;
        if (mode == Mode::SignedOut) throw NoSignedInUserError();
        if (mode == Mode::Fails) throw std::runtime_error("token request failed");
        // A copy: QCoro moves from a named lvalue given to co_return.
        co_return QString(token);
    }

    QString token;
    Mode mode = Mode::Token;
    int requests = 0;
};

}  // namespace orvina::test
