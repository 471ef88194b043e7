#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace orvina::test {

// A real HTTP server on 127.0.0.1 and a free port, running on its own thread.
// Register routes on server() before start(); every request is recorded.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string body;
        std::multimap<std::string, std::string> headers;  // names in lower case
        std::multimap<std::string, std::string> params;
        std::string header(const std::string& lowerName) const;
    };

    LoopbackServer();
    ~LoopbackServer();

    httplib::Server& server() { return _server; }
    void start();
    void stop();

    int port() const { return _port; }
    QString baseUrl() const;

    // A route answering with the given lines one by one, each followed by
    // "\n", waiting `delay` before each line (a delay before the head too
    // when headDelay is set).
    void streamLines(const std::string& method, const std::string& path, std::vector<std::string> lines,
                     std::chrono::milliseconds delay, int status = 200,
                     std::string contentType = "text/event-stream",
                     std::chrono::milliseconds headDelay = std::chrono::milliseconds(0));

    std::vector<Request> requests() const;
    std::size_t requestCount() const;

private:
    void record(const httplib::Request& req);

    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::vector<Request> _requests;
};

}  // namespace orvina::test
