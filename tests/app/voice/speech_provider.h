#pragma once

// A stand-in for the two speech-to-text services on a loopback server: each
// upload to /whisper or /deepgram is recorded and answered with the next
// entry of answers (the last one serves every later upload); an entry may be
// held until release(n) is called for that upload's number (from 0).

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"

namespace orvina::test {

class SpeechProvider {
public:
    struct Answer {
        int status = 200;
        std::string body = R"({"text":"hello there"})";
        bool held = false;
    };

    SpeechProvider() {
        // The server would parse a multipart body into parts; renamed here, before
        // the body is read, its type keeps the body whole, so an upload is seen
        // byte for byte. The request object is the server's own, not const.
        _server.server().set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            auto& headers = const_cast<httplib::Request&>(req).headers;
            auto it = headers.find("Content-Type");
            if (it != headers.end() && it->second.rfind("multipart/", 0) == 0) it->second = "raw+" + it->second;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            Upload upload{req.path, req.body, {}};
            for (const auto& [k, v] : req.headers) {
                std::string lower = k;
                for (char& c : lower) c = char(std::tolower((unsigned char)c));
                upload.headers.emplace(lower, v.rfind("raw+", 0) == 0 ? v.substr(4) : v);
            }
            Answer a;
            {
                std::unique_lock lock(_mutex);
                _seen.push_back(upload);
                const int index = _uploads++;
                a = answers[std::min<std::size_t>(std::size_t(index), answers.size() - 1)];
                if (a.held) _cv.wait(lock, [&] { return _closing || _released.count(index); });
            }
            res.status = a.status;
            res.set_content(a.body, "application/json");
        };
        _server.server().Post("/whisper", answer);
        _server.server().Post("/deepgram", answer);
        _server.start();
    }
    ~SpeechProvider() {
        {
            std::lock_guard lock(_mutex);
            _closing = true;
        }
        _cv.notify_all();
        _server.stop();
    }
    void release(int upload) {
        {
            std::lock_guard lock(_mutex);
            _released.insert(upload);
        }
        _cv.notify_all();
    }
    // The dictation relay's answer naming this server's service.
    std::string relayAnswer(const std::string& service, const std::string& key = "sk-1",
                            const std::string& model = "whisper-1") const {
        return nlohmann::json{
            {"apiKey", key}, {"model", model}, {"endpoint", _server.baseUrl().toStdString() + "/" + service}}
            .dump();
    }
    struct Upload {
        std::string path;
        std::string body;
        std::multimap<std::string, std::string> headers;  // names in lower case
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };
    std::vector<Upload> uploads() const {
        std::lock_guard lock(_mutex);
        return _seen;
    }
    std::size_t uploadCount() const {
        std::lock_guard lock(_mutex);
        return _seen.size();
    }

    std::vector<Answer> answers{Answer{}};

private:
    LoopbackServer _server;
    mutable std::mutex _mutex;
    std::vector<Upload> _seen;
    std::condition_variable _cv;
    std::set<int> _released;
    int _uploads = 0;
    bool _closing = false;
};

}  // namespace orvina::test
