#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
                     std::chrono::milliseconds delay, int status = 200, std::string contentType = "text/event-stream",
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

namespace orvina::test {

// A TCP server on 127.0.0.1 and a free port that answers each connection
// with whatever bytes the test's responder writes, for answers HTTP servers
// do not send (endless or trickling heads, silence). The responder runs on a
// thread of its own per connection, after the request (head and a body of
// Content-Length bytes) has been read.
class RawServer {
public:
    class Connection {
    public:
        // False once the client closed or shut down the connection, or the server stops.
        bool send(std::string_view bytes);
        // Waits, unless the server stops first (then false).
        bool pause(std::chrono::milliseconds time);
        const std::string& request() const { return _request; }

    private:
        friend class RawServer;
        Connection(int fd, RawServer& server) : _fd(fd), _server(server) {}
        int _fd;
        RawServer& _server;
        std::string _request;
    };
    using Responder = std::function<void(Connection&)>;

    explicit RawServer(Responder responder);
    ~RawServer();
    int port() const { return _port; }
    QString baseUrl() const;
    std::size_t connections() const { return _accepted; }

private:
    void acceptLoop();
    void serve(int fd);

    Responder _responder;
    int _listenFd = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<std::size_t> _accepted{0};
    std::mutex _mutex;
    std::condition_variable _stopped;
    std::vector<int> _fds;
    std::vector<std::thread> _threads;
    std::thread _acceptThread;
};

}  // namespace orvina::test
