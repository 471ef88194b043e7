#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "sessions.h"

namespace devbackend {

struct Options {
    int port = 8787;      // 0: any free port
    std::string idToken;  // when set, this token is accepted besides the ones issued here
    std::string providerKey = "devbackend-provider-key";
    std::chrono::milliseconds chunkDelay{0};

    // Sign-in service stand-in.
    std::string apiKey = "dev-api-key";
    // The custom token and the Google access token sign-in accepts; empty: a
    // random one for this run. The fixed tokens of earlier versions are refused.
    std::string customToken;
    std::string googleAccessToken;
    bool emailVerified = true;
    std::chrono::seconds idTokenLifetime{3600};
    // The user record the sign-in endpoint answers with (a JSON object);
    // empty: the built-in development user.
    std::string userJson;
};

// The development backend: the relay endpoint answers with a ready provider
// request pointing back at this server, whose provider endpoint streams an
// answer in the format of the requested model (the completions relay names
// its one-answer endpoint instead; the dictation relay names its Whisper or
// Deepgram stand-in, which answers with a canned transcript). It also stands in for the
// cloud sign-in service (custom-token and Google sign-in, account lookup,
// token refresh, issuing its own ID tokens) and for the account endpoints
// (sign-in answering the user record; settings, prompts, shortcuts and
// feedback stored in that record), which take only ID tokens it issued. It
// listens on 127.0.0.1 only.
class DevBackend {
public:
    // Throws std::invalid_argument when userJson is not a usable user record,
    // or a sign-in token is one of the old fixed ones.
    explicit DevBackend(Options options);

    // Binds to 127.0.0.1; returns the port, or -1 when it cannot bind.
    int bind();
    // Serves until stop().
    void run();
    void stop();

    std::string baseUrl() const;
    // An environment file whose every endpoint points at this server, with
    // the run's sign-in tokens (DEVBACKEND_CUSTOM_TOKEN,
    // DEVBACKEND_GOOGLE_ACCESS_TOKEN): a secret, to be kept readable by the
    // user only.
    std::string envText() const;
    // The sign-in tokens this run accepts.
    const std::string& customToken() const { return _options.customToken; }
    const std::string& googleAccessToken() const { return _options.googleAccessToken; }

    // The built-in development user record.
    static nlohmann::ordered_json developmentUser();
    // Its hotkeys: one for each action, Ctrl+Alt+Shift with O (open the
    // main window), Q (quick chat), V (quick voice), T (selection bar) and
    // C (screen capture).
    static nlohmann::ordered_json developmentHotkeys();
    // The selection bar's button sets: one default entry.
    static nlohmann::ordered_json platformList();

private:
    // The relay endpoints take any bearer (or, with a fixed ID token, that
    // one or one issued here); the provider stand-ins take the provider key.
    bool authorizeRelay(const httplib::Request& req, httplib::Response& res);
    bool providerKeyIs(const httplib::Request& req, httplib::Response& res, const char* scheme);
    void relay(const httplib::Request& req, httplib::Response& res);
    void dictationRelay(const httplib::Request& req, httplib::Response& res);
    void provider(const httplib::Request& req, httplib::Response& res, const nlohmann::ordered_json& body);
    void completion(const httplib::Request& req, httplib::Response& res, const nlohmann::ordered_json& body);
    void whisper(const httplib::Request& req, httplib::Response& res);
    void deepgram(const httplib::Request& req, httplib::Response& res);
    void signInWithCustomToken(const httplib::Request& req, httplib::Response& res, const nlohmann::ordered_json& body);
    void signInWithIdp(const httplib::Request& req, httplib::Response& res, const nlohmann::ordered_json& body);
    void lookup(const httplib::Request& req, httplib::Response& res, const nlohmann::ordered_json& body);
    void refreshToken(const httplib::Request& req, httplib::Response& res);
    // The account endpoints: the caller must hold an ID token for user_no.
    bool authorizeAccount(const httplib::Request& req, httplib::Response& res);
    void accountSignIn(const httplib::Request& req, httplib::Response& res);
    void storeLists(const httplib::Request& req, httplib::Response& res, const char* const* fields, std::size_t count);
    void feedback(const httplib::Request& req, httplib::Response& res);
    void answerSession(httplib::Response& res, const Sessions::Issued& issued, bool withAccount);
    nlohmann::ordered_json account();

    Options _options;
    httplib::Server _server;
    int _port = 0;
    Sessions _sessions;
    std::mutex _userMutex;
    nlohmann::ordered_json _user;
    std::size_t _feedbackCount = 0;
};

}  // namespace devbackend
