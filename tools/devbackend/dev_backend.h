#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

namespace devbackend {

struct Options {
    int port = 8787;            // 0: any free port
    std::string idToken;        // when set, relay requests must carry exactly this token
    std::string providerKey = "devbackend-provider-key";
    std::chrono::milliseconds chunkDelay{0};
};

// The development backend: the relay endpoint answers with a ready provider
// request pointing back at this server, whose provider endpoint streams an
// answer in the format of the requested model. It listens on 127.0.0.1 only.
class DevBackend {
public:
    explicit DevBackend(Options options);

    // Binds to 127.0.0.1; returns the port, or -1 when it cannot bind.
    int bind();
    // Serves until stop().
    void run();
    void stop();

    std::string baseUrl() const;
    // An environment file whose every endpoint points at this server.
    std::string envText() const;

private:
    void relay(const httplib::Request& req, httplib::Response& res);
    void provider(const httplib::Request& req, httplib::Response& res);

    Options _options;
    httplib::Server _server;
    int _port = 0;
};

}  // namespace devbackend
