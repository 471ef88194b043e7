#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace devbackend {

// The ID and refresh tokens this backend has handed out, each bound to a
// user id. Thread-safe: the server answers on several threads.
class Sessions {
public:
    explicit Sessions(std::chrono::seconds idTokenLifetime) : _lifetime(idTokenLifetime) {}

    struct Issued {
        std::string idToken;
        std::string refreshToken;
        long long expiresIn = 0;  // seconds
    };

    // A new session for the user: a fresh ID token and refresh token.
    Issued open(const std::string& uid);
    // A fresh ID token for a refresh token this backend issued.
    std::optional<Issued> refresh(const std::string& refreshToken, std::string* uid);
    // The user of an ID token this backend issued and that has not expired.
    std::optional<std::string> userOf(const std::string& idToken);

    // prefix followed by 192 random bits in hex.
    static std::string randomToken(const char* prefix);

private:
    std::string issueIdToken(const std::string& uid);

    std::mutex _mutex;
    std::chrono::seconds _lifetime;
    std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> _idTokens;
    std::map<std::string, std::string> _refreshTokens;
};

}  // namespace devbackend
