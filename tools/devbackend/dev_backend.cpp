#include "dev_backend.h"

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

void jsonAnswer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

std::string bearerToken(const httplib::Request& req) {
    const std::string value = req.get_header_value("authorization");
    const std::string prefix = "Bearer ";
    return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
}

// The text of the newest user message of an OpenAI-style or Gemini-style list.
std::string lastUserText(const Json& messages) {
    if (!messages.is_array()) return {};
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!it->is_object() || it->value("role", "") != "user") continue;
        if (it->contains("content") && (*it)["content"].is_string()) return (*it)["content"].get<std::string>();
        if (it->contains("parts") && (*it)["parts"].is_array() && !(*it)["parts"].empty() &&
            (*it)["parts"][0].is_object() && (*it)["parts"][0].value("text", Json()).is_string())
            return (*it)["parts"][0]["text"].get<std::string>();
    }
    return {};
}

}  // namespace

DevBackend::DevBackend(Options options) : _options(std::move(options)) {
    _server.Put(kEndpoints[7].second, [this](const httplib::Request& req, httplib::Response& res) { relay(req, res); });
    _server.Post(kProviderPath, [this](const httplib::Request& req, httplib::Response& res) { provider(req, res); });
}

int DevBackend::bind() {
    _port = _options.port == 0 ? _server.bind_to_any_port("127.0.0.1") : (_server.bind_to_port("127.0.0.1", _options.port) ? _options.port : -1);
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
    return text;
}

void DevBackend::relay(const httplib::Request& req, httplib::Response& res) {
    const std::string token = bearerToken(req);
    if (token.empty() || (!_options.idToken.empty() && token != _options.idToken)) {
        jsonAnswer(res, 401, Json{{"error", "missing or wrong ID token"}});
        return;
    }
    if (!req.has_param("api_type") || !req.has_param("messages")) {
        jsonAnswer(res, 400, Json{{"error", "api_type and messages are required"}});
        return;
    }
    const std::string model = req.get_param_value("api_type");
    Json messages = Json::parse(req.get_param_value("messages"), nullptr, /*allow_exceptions=*/false);
    if (messages.is_discarded()) {
        jsonAnswer(res, 400, Json{{"error", "messages is not JSON"}});
        return;
    }
    Json payload{{"model", model}, {"stream", true}, {"messages", std::move(messages)}};
    if (req.has_param("api_creativity")) payload["creativity"] = req.get_param_value("api_creativity");
    Json answer;
    answer["headers"] = Json{{"Authorization", "Bearer " + _options.providerKey}, {"Content-Type", "application/json"}};
    answer["payload"] = payload.dump();
    answer["endpoint"] = baseUrl() + kProviderPath;
    answer["aiModel"] = model;
    jsonAnswer(res, 200, answer);
}

void DevBackend::provider(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("authorization") != "Bearer " + _options.providerKey) {
        jsonAnswer(res, 401, Json{{"error", Json{{"message", "invalid provider key"}}}});
        return;
    }
    const Json body = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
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

}  // namespace devbackend
