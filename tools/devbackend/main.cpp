// orvina-devbackend: a local development backend for Orvina. It stands in
// for the maker's backend and the model providers in tests and demo runs;
// it is not the real service, holds no real keys and listens on 127.0.0.1 only.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dev_backend.h"

namespace {

void usage() {
    std::cerr << "usage: orvina-devbackend [options]\n"
                 "  --port N                 port on 127.0.0.1 (default 8787; 0 picks a free one)\n"
                 "  --env-out FILE           write an environment file pointing at this backend, with this\n"
                 "                           run's random sign-in tokens (mode 0600)\n"
                 "  --id-token TOKEN         accept this ID token besides the ones issued here; without it\n"
                 "                           the relay takes any token, the account endpoints only issued ones\n"
                 "  --chunk-delay-ms N       pause between streamed lines (default 0)\n"
                 "  --user FILE              answer sign-ins with this user record (JSON; default: a built-in user)\n"
                 "  --email-unverified       the account's e-mail address counts as not verified\n"
                 "  --api-key KEY            the API key the sign-in endpoints expect (default dev-api-key)\n"
                 "  --id-token-lifetime-s N  lifetime of the ID tokens it issues (default 3600)\n";
}

// Written to a fresh file of mode 0600 beside it, then moved into place: the
// file holds the development keys.
bool writeFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;  // whatever the umask
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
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
            } else if (arg == "--user" && hasValue) {
                std::ifstream in(argv[++i], std::ios::binary);
                if (!in) {
                    std::cerr << "orvina-devbackend: cannot read " << argv[i] << "\n";
                    return 2;
                }
                options.userJson.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } else if (arg == "--email-unverified") {
                options.emailVerified = false;
            } else if (arg == "--api-key" && hasValue) {
                options.apiKey = argv[++i];
            } else if (arg == "--id-token-lifetime-s" && hasValue) {
                options.idTokenLifetime = std::chrono::seconds(std::stoi(argv[++i]));
                if (options.idTokenLifetime.count() <= 0) throw std::invalid_argument("lifetime");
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

    std::unique_ptr<devbackend::DevBackend> made;
    try {
        made = std::make_unique<devbackend::DevBackend>(options);
    } catch (const std::invalid_argument& e) {
        std::cerr << "orvina-devbackend: " << e.what() << "\n";
        return 2;
    }
    devbackend::DevBackend& backend = *made;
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
