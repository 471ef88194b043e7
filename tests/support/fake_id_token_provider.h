#pragma once

// For tests that link app_core: an ID-token provider that hands out a fixed
// token, or fails as if nobody were signed in or the token request broke.
// Handed to the root (PlatformServices) or to the request under test.

#include <stdexcept>

#include "src/services/relay/id_token_provider.h"

namespace orvina::test {

class FakeIdTokenProvider final : public IdTokenProvider {
public:
    enum class Mode { Token, SignedOut, Fails };

    explicit FakeIdTokenProvider(QString token = QStringLiteral("test-id-token")) : token(std::move(token)) {}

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

// The provider a test's root is handed: hands each request on to its
// target, which a test points at a provider of its own (UsingIdTokens).
class IdTokenProviderSlot final : public IdTokenProvider {
public:
    explicit IdTokenProviderSlot(IdTokenProvider& initial) : target(&initial) {}
    QCoro::Task<QString> getIdToken() override { return target->getIdToken(); }

    IdTokenProvider* target;
};

// Points a slot at a provider while it lives, then back at what it held.
class UsingIdTokens {
public:
    UsingIdTokens(IdTokenProviderSlot& slot, IdTokenProvider& provider) : _slot(slot), _previous(slot.target) {
        slot.target = &provider;
    }
    ~UsingIdTokens() { _slot.target = _previous; }
    UsingIdTokens(const UsingIdTokens&) = delete;
    UsingIdTokens& operator=(const UsingIdTokens&) = delete;

private:
    IdTokenProviderSlot& _slot;
    IdTokenProvider* _previous;
};

}  // namespace orvina::test
