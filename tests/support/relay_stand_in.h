#pragma once

// Header only, for tests that link app_core: a stand-in for the backend's AI relay and
// for the model providers it names, on one loopback server. The relay
// answers every form PUT with a ready provider request pointing back at this
// server; the chat provider's answers can be held back per attempt, so a
// test on virtual time decides when each attempt's head goes out.

#include <QString>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QUrl>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/env/env_file.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/loopback_server.h"

namespace orvina::test {

using FormList = std::vector<std::pair<QString, QString>>;

// An URL-encoded form body decoded into its fields, in order.
FormList decodeForm(const std::string& body);  // defined below

class RelayStandIn {
public:
    // How the chat provider answers one attempt (the last entry serves every later one).
    struct Attempt {
        bool held = false;  // waits for release(attempt) before answering
        int status = 200;
        std::vector<std::string> lines = {"data: {\"ok\":true}"};
    };
    // One request as it arrived, in arrival order over every route.
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::string authorization;
        std::multimap<std::string, std::string> headers;  // names in lower case
        FormList form() const { return decodeForm(body); }
    };

    // Starts the server and points the relay, usage, completions and vision
    // addresses of the environment at it.
    RelayStandIn();
    ~RelayStandIn();

    // Lets a held attempt (counted from 0) answer.
    void release(int attempt);
    // Requests seen on a path (all paths when empty), in arrival order.
    std::vector<Seen> seen(const std::string& path = {}) const;
    std::size_t count(const std::string& path) const;
    QString baseUrl() const { return _server.baseUrl(); }

    // Set before the requests go out.
    int relayStatus = 200;
    std::string relayModel = "\"gpt4\"";  // JSON text of "aiModel", or empty to leave the key out
    std::string chatEndpoint;             // defaults to this server's /provider
    // JSON text of the ready request's "headers" object.
    std::string relayHeaders = R"({"x-provider-key":"pk-123","Content-Type":"application/json"})";
    std::vector<Attempt> attempts{Attempt{}};
    std::vector<std::string> titleLines;  // the title provider's answer lines
    std::vector<std::string> emojiLines;  // the emoji provider's answer lines
    int completionStatus = 200;
    std::string completionBody;  // the completions provider's body
    int quotaStatus = 200;
    // The dictation relay's status and body.
    int dictationStatus = 200;
    std::string dictationAnswer = "{}";
    // The completions provider waits (up to 2 s) until a usage report has arrived.
    bool holdCompletionUntilQuota = false;

    // The lines of an OpenAI-style stream whose chunks carry these texts.
    static std::vector<std::string> gptStream(const std::vector<std::string>& pieces);
    // Gemini's streamed array with elements carrying these texts,
    // pretty-printed one member per line, elements separated by a line
    // holding only a comma.
    static std::vector<std::string> geminiStream(const std::vector<std::string>& pieces);

private:
    void log(const httplib::Request& req);
    std::string relayAnswer(const std::string& endpoint) const;

    LoopbackServer _server;
    mutable std::mutex _mutex;
    std::condition_variable _released;
    std::set<int> _releasedAttempts;
    bool _closing = false;
    int _chatAttempts = 0;
    std::vector<Seen> _seen;
};

// ---- definitions ----

inline FormList decodeForm(const std::string& body) {
    FormList fields;
    const QByteArray bytes = QByteArray::fromStdString(body);
    for (const QByteArray& pair : bytes.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray part) { return QUrl::fromPercentEncoding(part.replace('+', ' ')); };
        fields.emplace_back(decode(pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1)));
    }
    return fields;
}

inline std::vector<std::string> RelayStandIn::gptStream(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    for (const auto& p : pieces) {
        const nlohmann::json chunk = {
            {"id", "c1"},
            {"object", "chat.completion.chunk"},
            {"created", 1700000000},
            {"model", "gpt-3.5-turbo"},
            {"choices", {{{"index", 0}, {"delta", {{"content", p}}}, {"finish_reason", nullptr}}}}};
        lines.push_back("data: " + chunk.dump());
        lines.push_back("");
    }
    lines.push_back("data: [DONE]");
    return lines;
}

inline std::vector<std::string> RelayStandIn::geminiStream(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const nlohmann::json element = {
            {"candidates", {{{"content", {{"parts", {{{"text", pieces[i]}}}}, {"role", "model"}}}, {"index", 0}}}}};
        std::istringstream pretty(element.dump(2));
        bool first = true;
        for (std::string line; std::getline(pretty, line); first = false)
            lines.push_back(first && i == 0 ? "[" + line : line);
        lines.emplace_back(i + 1 == pieces.size() ? "]" : ",");
    }
    return lines;
}

inline RelayStandIn::RelayStandIn() {
    auto& s = _server.server();
    // Read through a content reader: the server's own reading refuses a form
    // over 8 KiB, and a real relay takes the history of a long conversation.
    auto relay = [this](const httplib::Request& received, httplib::Response& res, const httplib::ContentReader& read) {
        httplib::Request req = received;
        read([&](const char* data, size_t size) {
            req.body.append(data, size);
            return true;
        });
        log(req);
        const std::string base = _server.baseUrl().toStdString();
        std::string endpoint = chatEndpoint.empty() ? base + "/provider" : chatEndpoint;
        if (req.path == "/completions") {
            endpoint = base + "/completion-provider";
        } else {
            for (const auto& [k, v] : decodeForm(req.body)) {
                if (k != "messages") continue;
                if (v.contains("Title Generator")) endpoint = base + "/title-provider";
                if (v.contains("Prompt for Emoji")) endpoint = base + "/emoji-provider";
            }
        }
        res.status = relayStatus;
        res.set_content(relayAnswer(endpoint), "application/json");
    };
    s.Put("/relay", relay);
    s.Put("/completions", relay);
    s.Put("/vision", relay);
    s.Put("/dictation", [this](const httplib::Request& req, httplib::Response& res) {
        log(req);
        res.status = dictationStatus;
        res.set_content(dictationAnswer, "application/json");
    });
    s.Put("/quota", [this](const httplib::Request& req, httplib::Response& res) {
        log(req);
        res.status = quotaStatus;
        res.set_content("{}", "application/json");
    });
    s.Post("/provider", [this](const httplib::Request& req, httplib::Response& res) {
        int index;
        {
            std::lock_guard lock(_mutex);
            index = _chatAttempts++;
        }
        log(req);
        const Attempt attempt = attempts[std::min<std::size_t>(index, attempts.size() - 1)];
        if (attempt.held) {
            std::unique_lock lock(_mutex);
            _released.wait(lock, [&] { return _closing || _releasedAttempts.count(index); });
        }
        res.status = attempt.status;
        std::string body;
        for (const auto& l : attempt.lines) body += l + "\n";
        res.set_content(body, "text/event-stream");
    });
    auto lines = [this](std::vector<std::string> RelayStandIn::*which) {
        return [this, which](const httplib::Request& req, httplib::Response& res) {
            log(req);
            std::string body;
            for (const auto& l : this->*which) body += l + "\n";
            res.set_content(body, "text/event-stream");
        };
    };
    s.Post("/title-provider", lines(&RelayStandIn::titleLines));
    s.Post("/emoji-provider", lines(&RelayStandIn::emojiLines));
    s.Post("/completion-provider", [this](const httplib::Request& req, httplib::Response& res) {
        if (holdCompletionUntilQuota) {
            std::unique_lock lock(_mutex);
            _released.wait_for(lock, std::chrono::seconds(2), [&] {
                return _closing ||
                       std::any_of(_seen.begin(), _seen.end(), [](const Seen& s) { return s.path == "/quota"; });
            });
        }
        log(req);
        res.status = completionStatus;
        res.set_content(completionBody, "application/json");
    });
    _server.start();

    const QString base = _server.baseUrl();
    platform::Env::loadFromMap({{"OV_ASSISTANT_API_URL", base + "/relay"},
                                {"OV_ASSISTANT_COMPLETIONS_API_URL", base + "/completions"},
                                {"OV_ASSISTANT_QUOTA_API_URL", base + "/quota"},
                                {"OV_VISION_API_URL", base + "/vision"},
                                {"OV_DICTATION_API_URL", base + "/dictation"}});
    RestApiConstants::resetCache();
}

inline RelayStandIn::~RelayStandIn() {
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _released.notify_all();
    _server.stop();
    RestApiConstants::resetCache();
    platform::Env::unload();
}

inline void RelayStandIn::release(int attempt) {
    {
        std::lock_guard lock(_mutex);
        _releasedAttempts.insert(attempt);
    }
    _released.notify_all();
}

inline std::string RelayStandIn::relayAnswer(const std::string& endpoint) const {
    std::string answer = R"({"headers":)" + relayHeaders +
                         R"(,"payload":"{\"model\":\"m\",\"note\":\"ünï\"}","endpoint":")" +
                         endpoint + "\"";
    if (!relayModel.empty()) answer += ",\"aiModel\":" + relayModel;
    return answer + "}";
}

inline void RelayStandIn::log(const httplib::Request& req) {
    Seen s{req.method, req.path, req.body, {}, {}};
    for (const auto& [k, v] : req.headers) {
        std::string lower = k;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "authorization") s.authorization = v;
        s.headers.emplace(lower, v);
    }
    {
        std::lock_guard lock(_mutex);
        _seen.push_back(std::move(s));
    }
    _released.notify_all();
}

inline std::vector<RelayStandIn::Seen> RelayStandIn::seen(const std::string& path) const {
    std::lock_guard lock(_mutex);
    std::vector<Seen> out;
    for (const auto& s : _seen)
        if (path.empty() || s.path == path) out.push_back(s);
    return out;
}

inline std::size_t RelayStandIn::count(const std::string& path) const { return seen(path).size(); }

}  // namespace orvina::test
