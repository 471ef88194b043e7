#include "src/model/is_logged/is_logged_controller.h"

#include "src/base/host_channels.h"

namespace orvina {

IsLoggedController::IsLoggedController(std::shared_ptr<HostChannels> host) : _host(std::move(host)) {}

void IsLoggedController::updateIsLogged(bool logged) {
    HostChannels& host = *_host;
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
