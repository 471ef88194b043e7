#include "tests/platform/auth/identity_server.h"

#include <nlohmann/json.hpp>

namespace orvina::test {

namespace {
using Json = nlohmann::json;

void answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void error(httplib::Response& res, int status, const std::string& code) {
    answer(res, status, Json{{"error", {{"code", status}, {"message", code}}}}.dump());
}
}  // namespace

IdentityServer::IdentityServer()
    : _account(
          R"({"localId":"uid-7","email":"ada@example.com","emailVerified":true,"photoUrl":"https://example.com/ada.png"})") {
    auto& s = server.server();
    auto keyChecked = [](auto handler) {
        return [handler](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("key") != kApiKey) return error(res, 400, "API_KEY_INVALID");
            handler(req, res);
        };
    };
    auto issueSession = [this](httplib::Response& res) {
        const std::string id = issueId();
        const std::string refresh = kRefreshTokenPrefix + std::to_string(_issued);
        _refreshTokens.insert(refresh);
        answer(res, 200, Json{{"idToken", id}, {"refreshToken", refresh}, {"expiresIn", _lifetime}}.dump());
    };
    s.Post("/v1/accounts:signInWithCustomToken",
           keyChecked([this, issueSession](const httplib::Request& req, httplib::Response& res) {
               std::lock_guard lock(_mutex);
               if (auto canned = take(_signIn)) return answer(res, canned->status, canned->body);
               const Json body = Json::parse(req.body, nullptr, false);
               if (!body.is_object() || body.value("token", "") != kCustomToken ||
                   body.value("returnSecureToken", false) != true)
                   return error(res, 400, "INVALID_CUSTOM_TOKEN");
               issueSession(res);
           }));
    s.Post("/v1/accounts:signInWithIdp",
           keyChecked([this, issueSession](const httplib::Request& req, httplib::Response& res) {
               std::lock_guard lock(_mutex);
               if (auto canned = take(_signIn)) return answer(res, canned->status, canned->body);
               const Json body = Json::parse(req.body, nullptr, false);
               const std::string expected = std::string("access_token=") + kAccessToken + "&providerId=google.com";
               if (!body.is_object() || body.value("postBody", "") != expected || body.value("requestUri", "").empty())
                   return error(res, 400, "INVALID_IDP_RESPONSE");
               issueSession(res);
           }));
    s.Post("/v1/accounts:lookup", keyChecked([this](const httplib::Request& req, httplib::Response& res) {
               std::lock_guard lock(_mutex);
               if (auto canned = take(_lookup)) return answer(res, canned->status, canned->body);
               const Json body = Json::parse(req.body, nullptr, false);
               if (!body.is_object() || !_idTokens.count(body.value("idToken", "")))
                   return error(res, 400, "INVALID_ID_TOKEN");
               answer(res, 200, "{\"users\":[" + _account + "]}");
           }));
    s.Post("/st/v1/token", keyChecked([this](const httplib::Request& req, httplib::Response& res) {
               std::lock_guard lock(_mutex);
               if (auto canned = take(_refresh)) return answer(res, canned->status, canned->body);
               if (req.get_param_value("grant_type") != "refresh_token" ||
                   !_refreshTokens.count(req.get_param_value("refresh_token")))
                   return error(res, 400, "INVALID_REFRESH_TOKEN");
               std::string refresh = req.get_param_value("refresh_token");
               if (_rotate) {
                   _refreshTokens.erase(refresh);
                   refresh = kRefreshTokenPrefix + std::string("r") + std::to_string(++_issued);
                   _refreshTokens.insert(refresh);
               }
               answer(res, 200,
                      Json{{"expires_in", _lifetime},
                           {"token_type", "Bearer"},
                           {"refresh_token", refresh},
                           {"id_token", issueId()},
                           {"user_id", "uid-7"}}
                          .dump());
           }));
    server.start();
}

std::string IdentityServer::issueId() {
    const std::string id = kIdTokenPrefix + std::to_string(++_issued);
    _idTokens.insert(id);
    return id;
}

std::optional<IdentityServer::Canned> IdentityServer::take(std::optional<Canned>& slot) {
    return std::exchange(slot, std::nullopt);
}

platform::AuthOptions IdentityServer::options() const {
    platform::AuthOptions o;
    o.apiKey = QString::fromLatin1(kApiKey);
    o.projectId = QStringLiteral("test-project");
    o.identityToolkitUrl = QUrl(baseUrl() + QStringLiteral("/v1"));
    o.secureTokenUrl = QUrl(baseUrl() + QStringLiteral("/st/v1"));
    return o;
}

void IdentityServer::cannedSignIn(Canned a) {
    std::lock_guard lock(_mutex);
    _signIn = std::move(a);
}
void IdentityServer::cannedLookup(Canned a) {
    std::lock_guard lock(_mutex);
    _lookup = std::move(a);
}
void IdentityServer::cannedRefresh(Canned a) {
    std::lock_guard lock(_mutex);
    _refresh = std::move(a);
}
void IdentityServer::revokeRefreshTokens() {
    std::lock_guard lock(_mutex);
    _refreshTokens.clear();
}
void IdentityServer::setRotateRefreshTokens(bool rotate) {
    std::lock_guard lock(_mutex);
    _rotate = rotate;
}

std::vector<LoopbackServer::Request> IdentityServer::requestsTo(const std::string& suffix) const {
    std::vector<LoopbackServer::Request> out;
    for (auto& r : server.requests())
        if (r.path.size() >= suffix.size() && r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(r);
    return out;
}

}  // namespace orvina::test
