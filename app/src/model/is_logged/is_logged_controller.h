#pragma once

#include "src/base/notifier.h"

namespace orvina {

// Whether a user is signed in. Each change is told to the host, which sets
// its menu for the state.
class IsLoggedController : public Notifier {
    Q_OBJECT
public:
    bool isLogged = false;

    // Sends "/auth/authTrue" (or "/auth/authFalse") twice on "orvina/auth"
    // without waiting, then stores the flag and announces.
    void updateIsLogged(bool logged);
};

}  // namespace orvina
