#pragma once

// A loopback stand-in for the cloud sign-in REST interface, scripted per test:
// sign-in with a custom token or an IdP credential, account lookup and token
// refresh, each answer replaceable by a canned one.

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/auth/auth_options.h"
#include "tests/support/loopback_server.h"

namespace orvina::test {

class IdentityServer {
public:
    struct Canned {
        int status = 200;
        std::string body;
    };

    IdentityServer();

    platform::AuthOptions options() const;
    QString baseUrl() const { return server.baseUrl(); }

    // Answers the next request of that kind with this, once.
    void cannedSignIn(Canned answer);
    void cannedLookup(Canned answer);
    void cannedRefresh(Canned answer);
    // Every later refresh of a token issued so far is refused.
    void revokeRefreshTokens();
    // Each refresh answer carries a new refresh token.
    void setRotateRefreshTokens(bool rotate);

    // Requests whose path ends with this text.
    std::vector<LoopbackServer::Request> requestsTo(const std::string& suffix) const;

    static constexpr const char* kApiKey = "test-api-key-5f2c";
    static constexpr const char* kCustomToken = "custom-token-secret-9a1";
    static constexpr const char* kAccessToken = "google-access-secret-4b7";
    // Every token this server hands out starts with one of these.
    static constexpr const char* kIdTokenPrefix = "id-token-secret-";
    static constexpr const char* kRefreshTokenPrefix = "refresh-token-secret-";

    LoopbackServer server;

private:
    std::string issueId();
    std::optional<Canned> take(std::optional<Canned>& slot);

    mutable std::mutex _mutex;
    int _issued = 0;
    std::set<std::string> _idTokens;
    std::set<std::string> _refreshTokens;
    std::string _account;
    std::string _lifetime = "3600";
    bool _rotate = false;
    std::optional<Canned> _signIn, _lookup, _refresh;
};

}  // namespace orvina::test
