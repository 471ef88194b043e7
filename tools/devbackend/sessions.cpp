#include "sessions.h"

#include <cstdio>
#include <random>

namespace devbackend {

// 192 bits, each word straight from the system's random source (a seeded
// generator would make every later token follow from one 32-bit seed).
std::string Sessions::randomToken(const char* prefix) {
    std::random_device source;
    std::string token = prefix;
    char part[9];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        token += part;
    }
    return token;
}

std::string Sessions::issueIdToken(const std::string& uid) {
    std::string token = randomToken("dev-id.");
    _idTokens[token] = {uid, std::chrono::steady_clock::now() + _lifetime};
    return token;
}

Sessions::Issued Sessions::open(const std::string& uid) {
    std::lock_guard lock(_mutex);
    Issued issued;
    issued.idToken = issueIdToken(uid);
    issued.refreshToken = randomToken("dev-refresh.");
    issued.expiresIn = _lifetime.count();
    _refreshTokens[issued.refreshToken] = uid;
    return issued;
}

std::optional<Sessions::Issued> Sessions::refresh(const std::string& refreshToken, std::string* uid) {
    std::lock_guard lock(_mutex);
    const auto it = _refreshTokens.find(refreshToken);
    if (it == _refreshTokens.end()) return std::nullopt;
    if (uid) *uid = it->second;
    Issued issued;
    issued.idToken = issueIdToken(it->second);
    issued.refreshToken = refreshToken;
    issued.expiresIn = _lifetime.count();
    return issued;
}

std::optional<std::string> Sessions::userOf(const std::string& idToken) {
    std::lock_guard lock(_mutex);
    const auto it = _idTokens.find(idToken);
    if (it == _idTokens.end()) return std::nullopt;
    if (std::chrono::steady_clock::now() >= it->second.second) {
        _idTokens.erase(it);
        return std::nullopt;
    }
    return it->second.first;
}

}  // namespace devbackend
