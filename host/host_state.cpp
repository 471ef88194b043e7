#include "host_state.h"

namespace orvina::host {

HostState& HostState::shared() {
    static HostState state;
    return state;
}

GlobalUserAuth& GlobalUserAuth::shared() {
    static GlobalUserAuth auth;
    return auth;
}

void GlobalUserAuth::setUserAuth(bool value) {
    _userAuth = value;
    emit userAuthChanged(value);
}

}  // namespace orvina::host
