// The program's entry point, "Orvina". A launch that only asks the running
// program for an action ("Orvina --action=NAME", what a desktop's key
// binding starts at every press) is handed over here, before Qt or any other
// library is loaded; every other launch, and one that finds nothing
// listening, becomes the program itself (orvina-program beside this file,
// in this same process).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/single_instance/launch_handover.h"

namespace {

// The action of a command line that asks nothing else ("--action=NAME" or
// "--action NAME"), when NAME is one of the fixed names; null otherwise
// (the program then answers, an unknown name with the usage).
const char* onlyKnownAction(int argc, char** argv) {
    const char* name = nullptr;
    if (argc == 2 && std::strncmp(argv[1], "--action=", 9) == 0) name = argv[1] + 9;
    if (argc == 3 && std::strcmp(argv[1], "--action") == 0) name = argv[2];
    if (!name) return nullptr;
    for (const char* known : orvina::platform::kCommandLineActionNames)
        if (std::strcmp(name, known) == 0) return name;
    return nullptr;
}

std::string programBeside() {
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    // Never a bare name: execv would then take it from the current folder.
    if (n <= 0) return {};
    self.resize(std::size_t(n));
    return self.substr(0, self.rfind('/') + 1) + "orvina-program";
}

}  // namespace

int main(int argc, char** argv) {
    // The running program's socket, as it makes it in $XDG_RUNTIME_DIR (the
    // program itself works out the place when that is unset).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (onlyKnownAction(argc, argv) && runtime && *runtime) {
        // The token the desktop gave this command goes along, so the window
        // the action brings up may take the keyboard.
        const std::vector<std::string> arguments = orvina::platform::withActivationToken(
            {argv, argv + argc}, std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"));
        if (orvina::platform::handOverLaunch(std::string(runtime) + "/orvina.instance", arguments, 1000)) return 0;
    }
    // Starting the program itself: Qt's X11 side takes its first window's
    // startup id from DESKTOP_STARTUP_ID only, so Wayland's token goes there.
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    if (token && !std::getenv("DESKTOP_STARTUP_ID") && orvina::platform::isValidActivationToken(token))
        ::setenv("DESKTOP_STARTUP_ID", token, 0);
    const std::string program = programBeside();
    if (program.empty()) {
        std::fprintf(stderr, "Orvina: cannot find where this program is installed: %s\n", std::strerror(errno));
        return 1;
    }
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "Orvina: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}
