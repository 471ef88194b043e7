#pragma once

// A sign-in service for tests: a scripted current user, a fixed ID token,
// sign-ins that succeed or fail on demand, and a log of the calls in order.

#include <QStringList>

#include "platform/auth/auth_service.h"

namespace orvina::test {

class FakeAuthService final : public platform::AuthService {
public:
    std::optional<platform::AuthUser> currentUser() const override { return user; }

    QCoro::Task<bool> restoreSession() override {
        calls << QStringLiteral("restoreSession");
        co_return user.has_value();
    }
    QCoro::Task<platform::AuthUser> signInWithCustomToken(QString customToken) override {
        calls << QStringLiteral("signInWithCustomToken");
        if (failSignIn || customToken.isEmpty()) throw platform::AuthError("sign-in refused");
        user = signInUser;
        co_return platform::AuthUser(*user);
    }
    QCoro::Task<platform::AuthUser> signInWithOAuthAccessToken(QString providerId, QString accessToken) override {
        calls << QStringLiteral("signInWithOAuthAccessToken:") + providerId;
        if (failSignIn || accessToken.isEmpty()) throw platform::AuthError("sign-in refused");
        user = signInUser;
        co_return platform::AuthUser(*user);
    }
    QCoro::Task<QString> getIdToken(bool) override {
        calls << QStringLiteral("getIdToken");
        if (!user) throw platform::AuthError("no signed-in user");
        if (failToken) throw platform::AuthError("token refresh failed");
        co_return QString(idToken);
    }
    QCoro::Task<> signOut() override {
        calls << QStringLiteral("signOut");
        user.reset();
        co_return;
    }

    // A verified user, as most tests want.
    static platform::AuthUser verifiedUser(QString uid = QStringLiteral("uid-1")) {
        return platform::AuthUser{uid, QStringLiteral("user@example.com"), true, {}};
    }

    std::optional<platform::AuthUser> user;
    platform::AuthUser signInUser = verifiedUser();
    QString idToken = QStringLiteral("test-id-token");
    bool failSignIn = false;
    bool failToken = false;
    QStringList calls;
};

}  // namespace orvina::test

namespace orvina::test {

// A sign-in service that hands every call to the one it points at, for tests
// whose root keeps one service while the test swaps what stands behind it
// (a fake, then the real client of one start, then another's).
class AuthServiceSlot final : public platform::AuthService {
public:
    explicit AuthServiceSlot(platform::AuthService& first) : target(&first) {}

    std::optional<platform::AuthUser> currentUser() const override { return target->currentUser(); }
    QCoro::Task<bool> restoreSession() override { return target->restoreSession(); }
    std::optional<PendingRestore> pendingRestore() const override { return target->pendingRestore(); }
    QCoro::Task<platform::AuthUser> signInWithCustomToken(QString customToken) override {
        return target->signInWithCustomToken(std::move(customToken));
    }
    QCoro::Task<platform::AuthUser> signInWithOAuthAccessToken(QString providerId, QString accessToken) override {
        return target->signInWithOAuthAccessToken(std::move(providerId), std::move(accessToken));
    }
    QCoro::Task<QString> getIdToken(bool forceRefresh) override { return target->getIdToken(forceRefresh); }
    void setRequestDeadline(std::optional<qint64> deadlineMs) override { target->setRequestDeadline(deadlineMs); }
    std::optional<qint64> requestDeadline() const override { return target->requestDeadline(); }
    QCoro::Task<> signOut() override { return target->signOut(); }

    // Never null.
    platform::AuthService* target;
};

}  // namespace orvina::test
