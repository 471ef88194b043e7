#pragma once

// A later launch's hand-over to the running program, without Qt: the
// program's entry point calls it before any library is loaded, so a
// desktop key bound to "Orvina --action=NAME" costs no more than a small
// socket client. The bytes are those SingleInstance reads.

#include <string>
#include <vector>

namespace orvina::platform {

// The names of the command-line actions ("Orvina --action=NAME").
inline constexpr const char* kCommandLineActionNames[] = {"main-window", "quick-chat", "quick-voice", "text-action",
                                                          "screen-capture"};

// The option a launch hands over the desktop's activation token with
// ("--activation-token=TOKEN"), for the running program's next window.
inline constexpr char kActivationTokenOption[] = "--activation-token=";
// Whether a token may be handed on: 1 to 512 bytes of printable ASCII
// (no blank, no control character), as the desktops make them.
bool isValidActivationToken(const std::string& token);
// The arguments with the activation token the desktop gave this launch
// appended: xdgToken (XDG_ACTIVATION_TOKEN, Wayland) or else startupId
// (DESKTOP_STARTUP_ID, X11 and XWayland); none when neither is set or
// valid. Either may be null.
std::vector<std::string> withActivationToken(std::vector<std::string> arguments, const char* xdgToken,
                                             const char* startupId);

// A path a socket can be made or reached at: the path itself when it fits
// a socket address as Qt makes one (106 bytes at most), else the same file reached through
// an open descriptor of its folder ("/proc/self/fd/N/NAME"), so a runtime
// folder of any length works. The socket stays in its folder, with the
// folder's protection. Empty when the folder cannot be opened. The
// descriptor stays open while this lives; not copyable.
class SocketPathAlias {
public:
    explicit SocketPathAlias(const std::string& path);
    ~SocketPathAlias();
    SocketPathAlias(const SocketPathAlias&) = delete;
    SocketPathAlias& operator=(const SocketPathAlias&) = delete;
    // Valid while this object lives.
    const std::string& path() const { return _path; }

private:
    int _folder = -1;
    std::string _path;
};

// What a launch sends: the frame's length, the tag and the arguments (UTF-8
// in, as the running program reads them).
std::string launchMessage(const std::vector<std::string>& arguments);

// Hands the arguments to the program listening at socketPath (of any
// length); true when it acknowledged within timeoutMs, false when none
// listens or it did not answer.
bool handOverLaunch(const std::string& socketPath, const std::vector<std::string>& arguments, int timeoutMs);

}  // namespace orvina::platform
