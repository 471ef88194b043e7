#include "tests/support/loopback_server.h"

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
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

namespace orvina::test {

RawServer::RawServer(Responder responder) : _responder(std::move(responder)) {
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_listenFd < 0 || ::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(_listenFd, 16) != 0)
        throw std::runtime_error("raw server: cannot listen");
    socklen_t length = sizeof addr;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &length);
    _port = ntohs(addr.sin_port);
    _acceptThread = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (int fd : _fds) ::shutdown(fd, SHUT_RDWR);
    }
    _stopped.notify_all();
    ::shutdown(_listenFd, SHUT_RDWR);
    _acceptThread.join();
    for (auto& t : _threads) t.join();
    for (int fd : _fds) ::close(fd);
    ::close(_listenFd);
}

QString RawServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

void RawServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(_mutex);
        if (_stopping) {
            ::close(fd);
            return;
        }
        ++_accepted;
        _fds.push_back(fd);
        _threads.emplace_back([this, fd] { serve(fd); });
    }
}

void RawServer::serve(int fd) {
    Connection c(fd, *this);
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    while (headEnd == std::string::npos || c._request.size() < headEnd + bodyLength) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        c._request.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = c._request.find("\r\n\r\n")) != std::string::npos) {
            headEnd += 4;
            std::string head = c._request.substr(0, headEnd);
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
            const std::size_t at = head.find("\r\ncontent-length:");
            if (at != std::string::npos) bodyLength = std::stoul(head.substr(at + 17));
        }
    }
    _responder(c);
    ::shutdown(fd, SHUT_WR);
}

bool RawServer::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (_server._stopping) return false;
        // A client that shut its side down counts as gone, even while its
        // receive buffer is full.
        pollfd p{_fd, static_cast<short>(POLLOUT | POLLRDHUP), 0};
        if (::poll(&p, 1, 50) < 0) return false;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
        if (!(p.revents & POLLOUT)) continue;
        const ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawServer::Connection::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(_server._mutex);
    return !_server._stopped.wait_for(lock, time, [this] { return _server._stopping.load(); });
}

}  // namespace orvina::test
