#pragma once

#include <memory>

#include "src/base/notifier.h"

namespace orvina {

class HostChannels;

// Whether a user is signed in. Each change is told to the host, which sets
// its menu for the state.
class IsLoggedController : public Notifier {
    Q_OBJECT
public:
    explicit IsLoggedController(std::shared_ptr<HostChannels> host);

    bool isLogged = false;
    // Signed out for now only because the account service could not be
    // reached: the kept session stays and is tried again.
    bool accountUnreachable = false;

    // Sends "/auth/authTrue" (or "/auth/authFalse") twice on "orvina/auth"
    // without waiting, then stores the flag and announces.
    void updateIsLogged(bool logged);
    // Stores the flag and announces (the host is not told: it shows the
    // signed-out menu meanwhile).
    void updateAccountUnreachable(bool unreachable);

private:
    std::shared_ptr<HostChannels> _host;
};

}  // namespace orvina
