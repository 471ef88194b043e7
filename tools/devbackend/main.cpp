// orvina-devbackend: a local development backend for Orvina. It stands in
// for the maker's backend and the model providers in tests and demo runs;
// it is not the real service, holds no real keys and listens on 127.0.0.1 only.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <pthread.h>

#include "dev_backend.h"

namespace {

void usage() {
    std::cerr << "usage: orvina-devbackend [--port N] [--env-out FILE] [--id-token TOKEN] [--chunk-delay-ms N]\n"
                 "  --port N           port on 127.0.0.1 (default 8787; 0 picks a free one)\n"
                 "  --env-out FILE     write an environment file pointing at this backend\n"
                 "  --id-token TOKEN   accept relay requests only with this ID token (default: any)\n"
                 "  --chunk-delay-ms N pause between streamed lines (default 0)\n";
}

bool writeFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    devbackend::Options options;
    std::string envOut;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (arg == "--port" && hasValue) {
                options.port = std::stoi(argv[++i]);
            } else if (arg == "--env-out" && hasValue) {
                envOut = argv[++i];
            } else if (arg == "--id-token" && hasValue) {
                options.idToken = argv[++i];
            } else if (arg == "--chunk-delay-ms" && hasValue) {
                options.chunkDelay = std::chrono::milliseconds(std::stoi(argv[++i]));
            } else {
                usage();
                return arg == "--help" ? 0 : 2;
            }
        } catch (const std::exception&) {
            usage();
            return 2;
        }
    }
    if (options.port < 0 || options.port > 65535) {
        usage();
        return 2;
    }

    // SIGINT and SIGTERM are taken by a thread of their own that stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devbackend::DevBackend backend(options);
    if (backend.bind() <= 0) {
        std::cerr << "orvina-devbackend: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    if (!envOut.empty() && !writeFile(envOut, backend.envText())) {
        std::cerr << "orvina-devbackend: cannot write " << envOut << "\n";
        return 1;
    }
    std::thread stopper([&backend, stopSignals]() {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        backend.stop();
    });
    std::cerr << "Orvina development backend: a local stand-in for tests and demos, not the real service.\n";
    std::cout << "listening on " << backend.baseUrl() << std::endl;
    backend.run();
    // The server ended on its own: wake the stopper so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
