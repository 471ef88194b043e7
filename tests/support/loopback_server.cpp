#include "tests/support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvina::test {

std::string LoopbackServer::Request::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
    // After routing the body has been read, and the response is not yet sent,
    // so a client that got its answer finds its request recorded.
    _server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) { record(req); });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("loopback server: cannot bind");
    _thread = std::thread([this]() { _server.listen_after_bind(); });
    while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
    if (_thread.joinable()) {
        _server.stop();
        _thread.join();
    }
}

QString LoopbackServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

void LoopbackServer::record(const httplib::Request& req) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    for (const auto& [k, v] : req.headers) {
        std::string lower = k;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        r.headers.emplace(lower, v);
    }
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    std::lock_guard lock(_mutex);
    _requests.push_back(std::move(r));
}

void LoopbackServer::streamLines(const std::string& method, const std::string& path, std::vector<std::string> lines,
                                 std::chrono::milliseconds delay, int status, std::string contentType,
                                 std::chrono::milliseconds headDelay) {
    auto handler = [lines = std::move(lines), delay, status, contentType, headDelay](const httplib::Request&,
                                                                                    httplib::Response& res) {
        if (headDelay.count() > 0) std::this_thread::sleep_for(headDelay);
        res.status = status;
        auto shared = std::make_shared<std::vector<std::string>>(lines);
        auto next = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(contentType, [shared, next, delay](size_t, httplib::DataSink& sink) {
            if (*next >= shared->size()) {
                sink.done();
                return true;
            }
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            const std::string line = (*shared)[(*next)++] + "\n";
            return sink.write(line.data(), line.size());
        });
    };
    if (method == "GET")
        _server.Get(path, handler);
    else if (method == "PUT")
        _server.Put(path, handler);
    else
        _server.Post(path, handler);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(_mutex);
    return _requests.size();
}

}  // namespace orvina::test
