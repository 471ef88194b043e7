#include "src/model/is_logged/is_logged_controller.h"

#include "src/base/host_channels.h"
#include "src/base/registry.h"

namespace orvina {

void IsLoggedController::updateIsLogged(bool logged) {
    auto& host = Registry::instance().find<HostChannels>();
    // Twice: the host rebuilds its menu on each, and the second leaves it right.
    for (int i = 0; i < 2; ++i) logged ? host.authTrue() : host.authFalse();
    isLogged = logged;
    if (logged) accountUnreachable = false;
    notify();
}

void IsLoggedController::updateAccountUnreachable(bool unreachable) {
    if (accountUnreachable == unreachable) return;
    accountUnreachable = unreachable;
    notify();
}

}  // namespace orvina
