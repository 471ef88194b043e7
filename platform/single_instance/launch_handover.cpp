#include "platform/single_instance/launch_handover.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvina::platform {

namespace {

// As SingleInstance frames it (QDataStream, big-endian).
constexpr std::uint32_t kTag = 0x4f52564e;  // "ORVN"
constexpr char kAck = 1;

void putU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

void putU16(std::string& out, std::uint32_t v) {
    out.push_back(char((v >> 8) & 0xff));
    out.push_back(char(v & 0xff));
}

// A QString as QDataStream writes it: its byte length, then UTF-16BE. Bytes
// that are not UTF-8 become U+FFFD, as QString::fromUtf8 makes them.
std::string qStringBytes(const std::string& utf8) {
    std::string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        std::uint32_t cp = 0xfffd;
        std::size_t length = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 || (c >> 4) == 0xe || (c >> 3) == 0x1e) {
            length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : 4;
            std::uint32_t v = c & (0x7f >> length);
            bool valid = i + length <= utf8.size();
            for (std::size_t k = 1; valid && k < length; ++k) {
                const unsigned char n = utf8[i + k];
                valid = (n >> 6) == 0x2;
                v = (v << 6) | (n & 0x3f);
            }
            static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && v >= kLeast[length] && v <= 0x10ffff && (v < 0xd800 || v > 0xdfff))
                cp = v;
            else
                length = 1;
        }
        if (cp >= 0x10000) {
            putU16(units, 0xd800 + ((cp - 0x10000) >> 10));
            putU16(units, 0xdc00 + ((cp - 0x10000) & 0x3ff));
        } else {
            putU16(units, cp);
        }
        i += length;
    }
    std::string out;
    putU32(out, std::uint32_t(units.size()));
    return out + units;
}

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

SocketPathAlias::SocketPathAlias(const std::string& path) {
    // Qt's local sockets keep room for two NULs (an abstract name's leading one).
    if (path.size() + 2 <= sizeof(sockaddr_un::sun_path)) {
        _path = path;
        return;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    _folder = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (_folder < 0) return;
    _path = "/proc/self/fd/" + std::to_string(_folder) + path.substr(slash);
    if (_path.size() >= sizeof(sockaddr_un::sun_path)) _path.clear();
}

SocketPathAlias::~SocketPathAlias() {
    if (_folder >= 0) ::close(_folder);
}

bool isValidActivationToken(const std::string& token) {
    constexpr std::size_t kMost = 512;
    if (token.empty() || token.size() > kMost) return false;
    for (const char c : token)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

std::vector<std::string> withActivationToken(std::vector<std::string> arguments, const char* xdgToken,
                                             const char* startupId) {
    for (const char* given : {xdgToken, startupId}) {
        if (!given || !isValidActivationToken(given)) continue;
        arguments.push_back(std::string(kActivationTokenOption) + given);
        break;
    }
    return arguments;
}

std::string launchMessage(const std::vector<std::string>& arguments) {
    std::string body;
    putU32(body, kTag);
    putU32(body, std::uint32_t(arguments.size()));
    for (const std::string& a : arguments) body += qStringBytes(a);
    std::string framed;
    putU32(framed, std::uint32_t(body.size()));
    return framed + body;
}

bool handOverLaunch(const std::string& socketPath, const std::vector<std::string>& arguments, int timeoutMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const SocketPathAlias alias(socketPath);
    const std::string& reachable = alias.path();
    if (reachable.empty() || reachable.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, reachable.data(), reachable.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool acknowledged = false;
    // A local connect either succeeds or fails at once (no listener).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string message = launchMessage(arguments);
        std::size_t sent = 0;
        while (sent < message.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, msLeft(end)) <= 0) break;
            const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR && errno != EAGAIN) break;
            if (n > 0) sent += std::size_t(n);
        }
        if (sent == message.size()) {
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                const int ready = ::poll(&p, 1, msLeft(end));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                char answer = 0;
                const ssize_t n = ::recv(fd, &answer, 1, 0);
                if (n < 0 && errno == EINTR) continue;
                acknowledged = n == 1 && answer == kAck;
                break;
            }
        }
    }
    ::close(fd);
    return acknowledged;
}

}  // namespace orvina::platform
