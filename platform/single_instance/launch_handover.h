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

// What a launch sends: the frame's length, the tag and the arguments (UTF-8
// in, as the running program reads them).
std::string launchMessage(const std::vector<std::string>& arguments);

// Hands the arguments to the program listening at socketPath; true when it
// acknowledged within timeoutMs, false when none listens or it did not
// answer.
bool handOverLaunch(const std::string& socketPath, const std::vector<std::string>& arguments, int timeoutMs);

}  // namespace orvina::platform
