#include "dev_backend.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/bounded_json.h"
#include "provider_streams.h"

namespace devbackend {

namespace {

using Json = nlohmann::ordered_json;

// The endpoints of the environment file and the paths this server gives them.
const std::vector<std::pair<const char*, const char*>> kEndpoints{
    {"OV_SYSTEM_UPDATE_API_URL", "/appRequest/System/Update"},
    {"OV_SYSTEM_ANALYTICS_GET_API_URL", "/appRequest/System/Analytics"},
    {"OV_AUTH_SIGNIN_API_URL", "/appRequest/Auth/SignIn"},
    {"OV_AUTH_SETTING_CONFIGURATION_API_URL", "/appRequest/Auth/SettingConfiguration"},
    {"OV_AUTH_PROMPT_CONFIGURATION_API_URL", "/appRequest/Auth/PromptConfiguration"},
    {"OV_AUTH_SHORTCUT_CONFIGURATION_API_URL", "/appRequest/Auth/ShortcutConfiguration"},
    {"OV_AUTH_SEND_FEEDBACK_API_URL", "/appRequest/Auth/SendFeedback"},
    {"OV_ASSISTANT_API_URL", "/appRequest/Assistant"},
    {"OV_ASSISTANT_COMPLETIONS_API_URL", "/appRequest/Assistant/Completions"},
    {"OV_ASSISTANT_QUOTA_API_URL", "/appRequest/Assistant/Quota"},
    {"OV_VISION_API_URL", "/appRequest/Vision"},
    {"OV_DICTATION_API_URL", "/appRequest/Dictation"},
};

const char* kProviderPath = "/provider/stream";
// The provider's one-answer (not streamed) endpoint, named by the completions relay.
const char* kCompletionPath = "/provider/completion";
// The speech-to-text stand-ins the dictation relay names, by service.
const char* kWhisperPath = "/provider/whisper";
const char* kDeepgramPath = "/provider/deepgram";
// The sign-in service stand-in, under the base addresses the environment names.
const char* kIdentityToolkitPath = "/identitytoolkit/v1";
const char* kSecureTokenPath = "/securetoken/v1";
const char* kSignInPagePath = "/ovAuth";
// The selection bar's button sets, read by the host at launch.
const char* kPlatformsPath = "/appRequest/System/Platforms";
// The sign-in tokens of earlier versions, known to anyone: refused.
const char* kRetiredCustomToken = "dev-custom-token";
const char* kRetiredGoogleAccessToken = "dev-google-access-token";

// What the app may send in one body (its HTTP layer's cap): a long chat
// history travels in the relay form.
constexpr std::size_t kMaxBodyBytes = std::size_t{32} * 1024 * 1024;

void jsonAnswer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// JSON from a request (a body or a form field), through the bounded reader.
std::optional<Json> readJson(const std::string& text, const char* source, std::string* error = nullptr) {
    auto read = orvina::platform::json::read(text, source, {orvina::platform::json::kMaxDepth, kMaxBodyBytes});
    if (!read && error) *error = read.error;
    return std::move(read.value);
}

bool isJsonType(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/json";
}

// An error in the sign-in service's form: {"error": {"code", "message"}}.
void serviceError(httplib::Response& res, int status, const std::string& code) {
    jsonAnswer(res, status, Json{{"error", Json{{"code", status}, {"message", code}}}});
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The fields of an application/x-www-form-urlencoded text.
std::map<std::string, std::string> parseForm(const std::string& text) {
    std::map<std::string, std::string> fields;
    auto decode = [](const std::string& part) {
        std::string out;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '+') {
                out += ' ';
            } else if (part[i] == '%' && i + 2 < part.size() && hexValue(part[i + 1]) >= 0 &&
                       hexValue(part[i + 2]) >= 0) {
                out += static_cast<char>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
                i += 2;
            } else {
                out += part[i];
            }
        }
        return out;
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
            fields[decode(pair.substr(0, eq))] = eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

std::string bearerToken(const httplib::Request& req) {
    const std::string value = req.get_header_value("authorization");
    const std::string prefix = "Bearer ";
    return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
}

// The last text part of a list of content parts ({"type": "text", "text"}
// or {"text"}), or nothing.
std::optional<std::string> lastTextPart(const Json& parts) {
    if (!parts.is_array()) return std::nullopt;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (it->is_object() && it->value("text", Json()).is_string()) return (*it)["text"].get<std::string>();
    return std::nullopt;
}

// The text of the newest user message of an OpenAI-style or Gemini-style
// list; a vision question's last text part (the Gemini form is one object).
std::string lastUserText(const Json& messages) {
    if (messages.is_object() && messages.contains("parts")) return lastTextPart(messages["parts"]).value_or("");
    if (!messages.is_array()) return {};
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!it->is_object() || it->value("role", "") != "user") continue;
        if (it->contains("content") && (*it)["content"].is_string()) return (*it)["content"].get<std::string>();
        if (it->contains("content")) return lastTextPart((*it)["content"]).value_or("");
        if (it->contains("parts")) return lastTextPart((*it)["parts"]).value_or("");
    }
    return {};
}

// The body of a request, read here rather than by cpp-httplib, whose own
// form reading refuses bodies over 8 KB. Nothing when it passes the cap (or
// could not be read whole).
std::optional<std::string> readBody(const httplib::ContentReader& reader) {
    std::string body;
    // cpp-httplib stops the reading itself past its payload cap (set to ours).
    const bool whole = reader([&](const char* data, size_t length) {
        if (body.size() + length > kMaxBodyBytes) return false;
        body.append(data, length);
        return true;
    });
    if (!whole) return std::nullopt;
    return body;
}

void tooLarge(httplib::Response& res) {
    jsonAnswer(res, 413, Json{{"error", "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes"}});
}

using Plain = std::function<void(const httplib::Request&, httplib::Response&)>;
using WithJson = std::function<void(const httplib::Request&, httplib::Response&, const Json&)>;

// A form endpoint: the fields of the body join the query's.
httplib::Server::HandlerWithContentReader formRoute(Plain handler) {
    return [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const auto body = readBody(reader);
        if (!body) return tooLarge(res);
        httplib::Request withForm = req;
        for (auto& [key, value] : parseForm(*body)) withForm.params.emplace(key, value);
        handler(withForm, res);
    };
}

// A JSON endpoint: a JSON content type and a readable JSON body, or an error answer.
httplib::Server::HandlerWithContentReader jsonRoute(WithJson handler) {
    return [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (!isJsonType(req.get_header_value("Content-Type")))
            return jsonAnswer(res, 415, Json{{"error", Json{{"message", "the body must be application/json"}}}});
        const auto body = readBody(reader);
        if (!body) return tooLarge(res);
        std::string why;
        const auto json = readJson(*body, "the body", &why);
        if (!json) return jsonAnswer(res, 400, Json{{"error", Json{{"message", why}}}});
        handler(req, res, *json);
    };
}

}  // namespace

DevBackend::DevBackend(Options options) : _options(std::move(options)), _sessions(_options.idTokenLifetime) {
    // The fixed tokens earlier versions accepted are known to every local
    // user; each run gets tokens of its own instead.
    if (_options.customToken == kRetiredCustomToken || _options.googleAccessToken == kRetiredGoogleAccessToken)
        throw std::invalid_argument("the fixed development sign-in tokens are no longer accepted");
    if (_options.customToken.empty()) _options.customToken = Sessions::randomToken("dev-custom.");
    if (_options.googleAccessToken.empty()) _options.googleAccessToken = Sessions::randomToken("dev-google.");
    if (_options.userJson.empty()) {
        _user = developmentUser();
    } else {
        _user = readJson(_options.userJson, "the user record").value_or(Json());
        if (!_user.is_object() || !_user.value("userNo", Json()).is_string() ||
            _user["userNo"].get<std::string>().empty() || !_user.value("userEmail", Json()).is_string())
            throw std::invalid_argument("the user record must be a JSON object with the texts userNo and userEmail");
    }
    using Handler = void (DevBackend::*)(const httplib::Request&, httplib::Response&);
    using JsonHandler = void (DevBackend::*)(const httplib::Request&, httplib::Response&, const Json&);
    auto form = [this](Handler handler) {
        return formRoute(
            [this, handler](const httplib::Request& req, httplib::Response& res) { (this->*handler)(req, res); });
    };
    auto json = [this](JsonHandler handler) {
        return jsonRoute([this, handler](const httplib::Request& req, httplib::Response& res, const Json& body) {
            (this->*handler)(req, res, body);
        });
    };
    _server.set_payload_max_length(kMaxBodyBytes);
    _server.Put(kEndpoints[7].second, form(&DevBackend::relay));
    _server.Put(kEndpoints[8].second, form(&DevBackend::relay));
    _server.Put(kEndpoints[10].second, form(&DevBackend::relay));
    _server.Put(kEndpoints[11].second, form(&DevBackend::dictationRelay));
    _server.Post(kProviderPath, json(&DevBackend::provider));
    _server.Post(kCompletionPath, json(&DevBackend::completion));
    // The uploads are read by cpp-httplib itself (the Whisper form is
    // multipart), within the same payload cap.
    _server.Post(kWhisperPath, [this](const httplib::Request& req, httplib::Response& res) { whisper(req, res); });
    _server.Post(kDeepgramPath, [this](const httplib::Request& req, httplib::Response& res) { deepgram(req, res); });

    _server.Post(std::string(kIdentityToolkitPath) + "/accounts:signInWithCustomToken",
                 json(&DevBackend::signInWithCustomToken));
    _server.Post(std::string(kIdentityToolkitPath) + "/accounts:signInWithIdp", json(&DevBackend::signInWithIdp));
    _server.Post(std::string(kIdentityToolkitPath) + "/accounts:lookup", json(&DevBackend::lookup));
    _server.Post(std::string(kSecureTokenPath) + "/token", form(&DevBackend::refreshToken));

    _server.Put(kEndpoints[2].second, form(&DevBackend::accountSignIn));
    static const char* const settings[] = {"user_setting"};
    static const char* const lists[] = {"user_prompts", "user_hotkeys"};
    auto storing = [this](const char* const* fields, std::size_t count) {
        return formRoute([this, fields, count](const httplib::Request& req, httplib::Response& res) {
            storeLists(req, res, fields, count);
        });
    };
    _server.Put(kEndpoints[3].second, storing(settings, 1));
    _server.Put(kEndpoints[4].second, storing(lists, 2));
    _server.Put(kEndpoints[5].second, storing(lists, 2));
    _server.Put(kEndpoints[6].second, form(&DevBackend::feedback));

    _server.Get(kPlatformsPath,
                [](const httplib::Request&, httplib::Response& res) { jsonAnswer(res, 200, platformList()); });

    // The web sign-in page: two links back into the program with the tokens
    // this run accepts (hex only, so they need no escaping) and the state the
    // program sent, carried back as a real sign-in page must. A state that is
    // not URL-safe base64 of a sane length is left out, so nothing the query
    // holds reaches the page's HTML.
    _server.Get(kSignInPagePath, [this](const httplib::Request& req, httplib::Response& res) {
        std::string state = req.has_param("state") ? req.get_param_value("state") : std::string();
        const bool safe = !state.empty() && state.size() <= 128 && std::all_of(state.begin(), state.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
        const std::string back = safe ? "&amp;state=" + state : std::string();
        res.set_header("Cache-Control", "no-store");
        res.set_content(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Orvina sign-in (development)</title></head>"
            "<body><h1>Orvina development sign-in</h1><p>This is the local development backend, not the real service.</p>"
            "<p><a href=\"orvina://auth/callback?accessToken=" +
                _options.googleAccessToken + back +
                "\">Continue with Google</a></p>"
                "<p><a href=\"orvina://auth/callback?customToken=" +
                _options.customToken + back + "\">Continue with Apple</a></p></body></html>",
            "text/html; charset=utf-8");
    });
}

int DevBackend::bind() {
    _port = _options.port == 0 ? _server.bind_to_any_port("127.0.0.1")
                               : (_server.bind_to_port("127.0.0.1", _options.port) ? _options.port : -1);
    return _port;
}

void DevBackend::run() { _server.listen_after_bind(); }

void DevBackend::stop() { _server.stop(); }

std::string DevBackend::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

std::string DevBackend::envText() const {
    std::string text =
        "# Written by the Orvina development backend (a local stand-in, not the real service).\n"
        "API_KEY=dev-api-key\n"
        "AUTH_DOMAIN=localhost\n"
        "PROJECT_ID=orvina-dev\n"
        "STORAGE_BUCKET=orvina-dev.invalid\n"
        "MESSAGING_SENDER_ID=000000000000\n"
        "APP_ID=1:000000000000:web:dev\n"
        "Sentry_DNS=\n";
    for (const auto& [key, path] : kEndpoints) text += std::string(key) + "=" + baseUrl() + path + "\n";
    text += std::string("AUTH_IDENTITY_TOOLKIT_URL=") + baseUrl() + kIdentityToolkitPath + "\n";
    text += std::string("AUTH_SECURE_TOKEN_URL=") + baseUrl() + kSecureTokenPath + "\n";
    text += "OV_SIGNIN_WEB_URL=" + baseUrl() + "\n";
    text += std::string("OV_SYSTEM_PLATFORMS_API_URL=") + baseUrl() + kPlatformsPath + "\n";
    text += "# This run's sign-in tokens (the sign-in page links carry them).\n";
    text += "DEVBACKEND_CUSTOM_TOKEN=" + _options.customToken + "\n";
    text += "DEVBACKEND_GOOGLE_ACCESS_TOKEN=" + _options.googleAccessToken + "\n";
    return text;
}

bool DevBackend::authorizeRelay(const httplib::Request& req, httplib::Response& res) {
    // Without a fixed token any bearer passes, so the relay can be tried
    // without signing in; with one, that token or one issued here.
    const std::string token = bearerToken(req);
    if (token.empty() || (!_options.idToken.empty() && token != _options.idToken && !_sessions.userOf(token))) {
        jsonAnswer(res, 401, Json{{"error", "missing or wrong ID token"}});
        return false;
    }
    return true;
}

void DevBackend::relay(const httplib::Request& req, httplib::Response& res) {
    if (!authorizeRelay(req, res)) return;
    // A vision question names its image model; it is answered in the stream
    // format of that model's family.
    const bool vision = req.path == kEndpoints[10].second;
    const std::string modelKey = vision ? "image_model" : "api_type";
    if (!req.has_param(modelKey) || !req.has_param("messages")) {
        jsonAnswer(res, 400, Json{{"error", modelKey + " and messages are required"}});
        return;
    }
    std::string model = req.get_param_value(modelKey);
    if (vision) model = model == "geminiv" ? "gemini" : "gpt4";
    std::string why;
    std::optional<Json> messages = readJson(req.get_param_value("messages"), "messages", &why);
    if (!messages) {
        jsonAnswer(res, 400, Json{{"error", why}});
        return;
    }
    // The completions request reads one whole answer, the others a stream.
    const bool streamed = req.path != kEndpoints[8].second;
    Json payload{{"model", model}, {"stream", streamed}, {"messages", std::move(*messages)}};
    if (req.has_param("api_creativity")) payload["creativity"] = req.get_param_value("api_creativity");
    Json answer;
    answer["headers"] = Json{{"Authorization", "Bearer " + _options.providerKey}, {"Content-Type", "application/json"}};
    answer["payload"] = payload.dump();
    answer["endpoint"] = baseUrl() + (streamed ? kProviderPath : kCompletionPath);
    answer["aiModel"] = model;
    jsonAnswer(res, 200, answer);
}

void DevBackend::dictationRelay(const httplib::Request& req, httplib::Response& res) {
    if (!authorizeRelay(req, res)) return;
    const std::string service = req.get_param_value("service");
    if (!req.has_param("userNo") || (service != "whisper" && service != "deepgram")) {
        jsonAnswer(res, 400, Json{{"error", "userNo and a service of whisper or deepgram are required"}});
        return;
    }
    const bool whisper = service == "whisper";
    jsonAnswer(res, 200,
               Json{{"apiKey", _options.providerKey},
                    {"model", whisper ? "whisper-1" : "nova-2"},
                    {"endpoint", baseUrl() + (whisper ? kWhisperPath : kDeepgramPath)}});
}

bool DevBackend::providerKeyIs(const httplib::Request& req, httplib::Response& res, const char* scheme) {
    if (req.get_header_value("authorization") == std::string(scheme) + " " + _options.providerKey) return true;
    jsonAnswer(res, 401, Json{{"error", Json{{"message", "invalid provider key"}}}});
    return false;
}

void DevBackend::completion(const httplib::Request& req, httplib::Response& res, const Json& body) {
    if (!providerKeyIs(req, res, "Bearer")) return;
    if (!body.is_object() || !body.value("model", Json()).is_string()) {
        jsonAnswer(res, 400, Json{{"error", Json{{"message", "the body must be a JSON object with a model"}}}});
        return;
    }
    const std::string text = answerFor(lastUserText(body.value("messages", Json())));
    jsonAnswer(res, 200,
               Json{{"id", "chatcmpl-devbackend"},
                    {"object", "chat.completion"},
                    {"created", 1700000000},
                    {"model", body["model"]},
                    {"choices", Json::array({Json{{"index", 0},
                                                  {"message", Json{{"role", "assistant"}, {"content", text}}},
                                                  {"finish_reason", "stop"}}})},
                    {"usage", Json{{"prompt_tokens", 100}, {"completion_tokens", 100}, {"total_tokens", 200}}},
                    {"system_fingerprint", "fp_devbackend"}});
}

void DevBackend::whisper(const httplib::Request& req, httplib::Response& res) {
    if (!providerKeyIs(req, res, "Bearer")) return;
    if (!req.has_file("file") || !req.has_file("model") || req.get_file_value("file").content.empty()) {
        jsonAnswer(res, 400,
                   Json{{"error", Json{{"message", "a multipart form with model and a non-empty file is required"}}}});
        return;
    }
    jsonAnswer(res, 200, Json{{"text", transcriptFor(req.get_file_value("file").content.size())}});
}

void DevBackend::deepgram(const httplib::Request& req, httplib::Response& res) {
    if (!providerKeyIs(req, res, "Token")) return;
    if (req.body.empty()) {
        jsonAnswer(res, 400, Json{{"err_msg", "the body must hold the audio"}});
        return;
    }
    const Json alternative{{"transcript", transcriptFor(req.body.size())}, {"confidence", 1.0}};
    jsonAnswer(
        res, 200,
        Json{{"results", Json{{"channels", Json::array({Json{{"alternatives", Json::array({alternative})}}})}}}});
}

void DevBackend::provider(const httplib::Request& req, httplib::Response& res, const Json& body) {
    if (!providerKeyIs(req, res, "Bearer")) return;
    if (!body.is_object() || !body.value("model", Json()).is_string()) {
        jsonAnswer(res, 400, Json{{"error", Json{{"message", "the body must be a JSON object with a model"}}}});
        return;
    }
    const std::string model = body["model"].get<std::string>();
    const StreamFormat format = streamFormatOf(model);
    const auto lines = std::make_shared<std::vector<std::string>>(
        providerStreamLines(format, model, answerFor(lastUserText(body.value("messages", Json())))));
    const auto next = std::make_shared<std::size_t>(0);
    const auto delay = _options.chunkDelay;
    res.status = 200;
    res.set_chunked_content_provider(format == StreamFormat::Gemini ? "application/json" : "text/event-stream",
                                     [lines, next, delay](size_t, httplib::DataSink& sink) {
                                         if (*next >= lines->size()) {
                                             sink.done();
                                             return true;
                                         }
                                         if (delay.count() > 0 && *next > 0) std::this_thread::sleep_for(delay);
                                         const std::string line = (*lines)[(*next)++] + "\n";
                                         return sink.write(line.data(), line.size());
                                     });
}

// --- Sign-in service stand-in ----------------------------------------------

Json DevBackend::account() {
    std::lock_guard lock(_userMutex);
    Json account{
        {"localId", _user["userNo"]}, {"email", _user["userEmail"]}, {"emailVerified", _options.emailVerified}};
    if (_user.value("userName", Json()).is_string()) account["displayName"] = _user["userName"];
    if (_user.value("userPhoto", Json()).is_string() && !_user["userPhoto"].get<std::string>().empty())
        account["photoUrl"] = _user["userPhoto"];
    return account;
}

void DevBackend::answerSession(httplib::Response& res, const Sessions::Issued& issued, bool withAccount) {
    Json answer = withAccount ? account() : Json::object();
    answer["idToken"] = issued.idToken;
    answer["refreshToken"] = issued.refreshToken;
    answer["expiresIn"] = std::to_string(issued.expiresIn);
    jsonAnswer(res, 200, answer);
}

void DevBackend::signInWithCustomToken(const httplib::Request& req, httplib::Response& res, const Json& body) {
    if (req.get_param_value("key") != _options.apiKey) return serviceError(res, 400, "API_KEY_INVALID");
    if (!body.is_object() || body.value("token", Json()) != Json(_options.customToken))
        return serviceError(res, 400, "INVALID_CUSTOM_TOKEN");
    answerSession(res, _sessions.open(account()["localId"].get<std::string>()), false);
}

void DevBackend::signInWithIdp(const httplib::Request& req, httplib::Response& res, const Json& body) {
    if (req.get_param_value("key") != _options.apiKey) return serviceError(res, 400, "API_KEY_INVALID");
    if (!body.is_object() || !body.value("postBody", Json()).is_string() ||
        !body.value("requestUri", Json()).is_string())
        return serviceError(res, 400, "MISSING_REQUEST_URI");
    const auto credential = parseForm(body["postBody"].get<std::string>());
    const auto provider = credential.find("providerId");
    const auto accessToken = credential.find("access_token");
    if (provider == credential.end() || provider->second != "google.com")
        return serviceError(res, 400, "INVALID_PROVIDER_ID");
    if (accessToken == credential.end() || accessToken->second != _options.googleAccessToken)
        return serviceError(res, 400, "INVALID_IDP_RESPONSE");
    answerSession(res, _sessions.open(account()["localId"].get<std::string>()), true);
}

void DevBackend::lookup(const httplib::Request& req, httplib::Response& res, const Json& body) {
    if (req.get_param_value("key") != _options.apiKey) return serviceError(res, 400, "API_KEY_INVALID");
    const Json token = body.is_object() ? body.value("idToken", Json()) : Json();
    if (!token.is_string() || !_sessions.userOf(token.get<std::string>()))
        return serviceError(res, 400, "INVALID_ID_TOKEN");
    jsonAnswer(res, 200, Json{{"users", Json::array({account()})}});
}

void DevBackend::refreshToken(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("key") != _options.apiKey) return serviceError(res, 400, "API_KEY_INVALID");
    if (req.get_param_value("grant_type") != "refresh_token") return serviceError(res, 400, "INVALID_GRANT_TYPE");
    std::string uid;
    const auto issued = _sessions.refresh(req.get_param_value("refresh_token"), &uid);
    if (!issued) return serviceError(res, 400, "INVALID_REFRESH_TOKEN");
    jsonAnswer(res, 200,
               Json{{"expires_in", std::to_string(issued->expiresIn)},
                    {"token_type", "Bearer"},
                    {"refresh_token", issued->refreshToken},
                    {"id_token", issued->idToken},
                    {"user_id", uid},
                    {"project_id", "orvina-dev"}});
}

// --- Account endpoints ------------------------------------------------------

bool DevBackend::authorizeAccount(const httplib::Request& req, httplib::Response& res) {
    const std::string token = bearerToken(req);
    const bool fixed = !_options.idToken.empty() && token == _options.idToken;
    const auto uid = token.empty() ? std::nullopt : _sessions.userOf(token);
    if (!fixed && !uid) {
        jsonAnswer(res, 401, Json{{"error", "missing, unknown or expired ID token"}});
        return false;
    }
    if (!req.has_param("user_no")) {
        jsonAnswer(res, 400, Json{{"error", "user_no is required"}});
        return false;
    }
    if (uid && req.get_param_value("user_no") != *uid) {
        jsonAnswer(res, 403, Json{{"error", "the ID token belongs to another user"}});
        return false;
    }
    return true;
}

void DevBackend::accountSignIn(const httplib::Request& req, httplib::Response& res) {
    if (!authorizeAccount(req, res)) return;
    if (!req.has_param("device_id")) return jsonAnswer(res, 400, Json{{"error", "device_id is required"}});
    std::lock_guard lock(_userMutex);
    jsonAnswer(res, 200, _user);
}

void DevBackend::storeLists(const httplib::Request& req, httplib::Response& res, const char* const* fields,
                            std::size_t count) {
    if (!authorizeAccount(req, res)) return;
    static const std::map<std::string, std::string> recordKey{
        {"user_setting", "userSettings"}, {"user_prompts", "userPrompts"}, {"user_hotkeys", "userHotkeys"}};
    std::vector<std::pair<std::string, Json>> lists;
    for (std::size_t i = 0; i < count; ++i) {
        Json list = readJson(req.get_param_value(fields[i]), fields[i]).value_or(Json());
        if (!req.has_param(fields[i]) || !list.is_array())
            return jsonAnswer(res, 400, Json{{"error", std::string(fields[i]) + " must be a JSON array"}});
        lists.emplace_back(recordKey.at(fields[i]), std::move(list));
    }
    // Kept in the record, so the next sign-in answers with them.
    std::lock_guard lock(_userMutex);
    for (auto& [key, list] : lists) _user[key] = std::move(list);
    jsonAnswer(res, 200, Json{{"result", "stored"}});
}

void DevBackend::feedback(const httplib::Request& req, httplib::Response& res) {
    if (!authorizeAccount(req, res)) return;
    if (!req.has_param("feedback")) return jsonAnswer(res, 400, Json{{"error", "feedback is required"}});
    std::lock_guard lock(_userMutex);
    ++_feedbackCount;
    jsonAnswer(res, 200, Json{{"result", "received"}});
}

Json DevBackend::platformList() {
    // One entry, the default: every key the host requires, as texts (the ID a
    // number equal to the entry's position). The second button dictates.
    Json entry{{"ID", 0},          {"Platform", "Any application"}, {"Type", "desktop"}, {"PlatformId", ">default<"},
               {"WebsiteUrl", ""}, {"Category", "general"},         {"Tags", ""}};
    const std::pair<const char*, std::array<const char*, 3>> buttons[] = {
        {"First", {"Write", "Write with Orvina about the selection", "TextActionWrite"}},
        {"Second", {"Dictate", "Ask about the selection by voice", "OrvinaDictation"}},
        {"Third", {"Prompts", "Run one of your prompts on the selection", "PromptMenu"}},
        {"Forth", {"", "", ""}},
        {"Fifth", {"", "", ""}},
        {"Sixth", {"", "", ""}},
    };
    for (const auto& [stem, values] : buttons) {
        const std::string key = std::string(stem) + "Button";
        entry[key] = values[0];
        entry[key + "Tooltip"] = values[1];
        entry[key + "Action"] = values[2];
        entry[key + "ActionType"] = values[2];
    }
    return Json::array({entry});
}

Json DevBackend::developmentHotkeys() {
    // One per action, each Ctrl+Alt+Shift with a letter: a combination no
    // desktop (GNOME, KDE, Xfce, Cinnamon, MATE) takes by default. Stored
    // with the record's modifier names: "meta" is Ctrl.
    const std::array<std::array<const char*, 3>, 5> keys{{
        {"ovWindowOpen", "keyO", "3f0e2b7c-5d1a-4c8e-9b6f-1a2d3e4f5a60"},
        {"quickChat", "keyQ", "4a1f3c8d-6e2b-4d9f-8c7a-2b3e4f5a6b71"},
        {"quickVoiceChat", "keyV", "5b2a4d9e-7f3c-4e0a-9d8b-3c4f5a6b7c82"},
        {"textAction", "keyT", "6c3b5e0f-8a4d-4f1b-8e9c-4d5a6b7c8d93"},
        {"visionHotkey", "keyC", "7d4c6f1a-9b5e-4a2c-9f0d-5e6b7c8d9ea4"},
    }};
    Json list = Json::array();
    for (const auto& [type, keyCode, identifier] : keys) {
        const Json macro{{"keyCode", keyCode},
                         {"modifiers", Json::array({"meta", "alt", "shift"})},
                         {"identifier", identifier},
                         {"scope", "system"}};
        list.push_back(Json{{"hotkeyType", type}, {"hotkeyMacro", macro.dump()}});
    }
    return list;
}

Json DevBackend::developmentUser() {
    auto setting = [](const char* type, const char* name, Json value) {
        return Json{{"settingType", type}, {"settingName", name}, {"settingValue", std::move(value)}};
    };
    return Json{
        {"userAccountCreatedDate", Json{{"_seconds", 1700000000}, {"_nanoseconds", 0}}},
        {"userAccountIsActive", true},
        {"userEmail", "developer@orvina.invalid"},
        {"userName", "Orvina Developer"},
        {"userNo", "dev-user-1"},
        {"userNotificationToken", ""},
        {"userActionStats", Json{{"DAILY", Json::object()},
                                 {"MONTHLY", Json::object()},
                                 {"YEARLY", Json::object()},
                                 {"TOTAL", Json::object()}}},
        {"userHotkeys", developmentHotkeys()},
        {"userSettings",
         Json::array({setting("bool", "menuBarIcon", true), setting("bool", "startUp", false),
                      setting("aiModel", "aiModel", "claudeHaiku"), setting("aiCreativity", "aiCreativity", "medium"),
                      setting("imageModel", "imageModel", "gpt4v"), setting("windowToOpen", "windowToOpen", "newChat"),
                      setting("themeType", "themeType", "midnight"), setting("bool", "cloudSync", false)})},
        {"userPhoto", ""},
        {"userPrompts", Json::array()},
    };
}

}  // namespace devbackend
