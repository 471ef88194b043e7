#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "main/root_parts.h"

namespace vorn {
class VornImpl;
}

namespace orvina {

// The sequence every launch runs before any window content is shown:
// removes every hotkey, signs the user in again with the backend, opens the
// local store, prepares the window manager, reads the permissions and the
// saved window geometry, and shapes the window for the signed-in state
// (signed in, the main window is shown on its chat page). Completes with
// true; a step that fails ends it with that step's exception.
//
// parts: the root's, which outlive the sequence. storeEngine: the box engine
// to open the store on; the process's own when not given. networkDeadlineMs: when the start-up's network part must be
// done (milliseconds on the runtime's clock); kStartupNetworkLimit from now
// when not given.
QCoro::Task<bool> init(StartupParts parts, vorn::VornImpl* storeEngine = nullptr,
                       std::optional<qint64> networkDeadlineMs = std::nullopt);

// How long the start-up's network part may take in all: restoring the kept
// session (a token exchange and an account lookup), a token refresh and the
// sign-in request. Past it the request under way fails as timed out, and the
// start-up goes on the way that step's failure takes (signed out on the
// sign-in window, or the start-up error for a failed token refresh).
inline constexpr std::chrono::milliseconds kStartupNetworkLimit{20'000};

// Sets the sign-in service's request deadline for its lifetime, and lifts it
// when it goes (also when the start-up fails on the way). auth must outlive it.
class StartupNetworkDeadline {
public:
    StartupNetworkDeadline(platform::AuthService& auth, qint64 deadlineMs);
    ~StartupNetworkDeadline();
    StartupNetworkDeadline(const StartupNetworkDeadline&) = delete;
    StartupNetworkDeadline& operator=(const StartupNetworkDeadline&) = delete;

private:
    platform::AuthService& _auth;
};

}  // namespace orvina
