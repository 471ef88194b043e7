#include "host_state.h"

namespace orvina::host {

void GlobalUserAuth::setUserAuth(bool value) {
    _userAuth = value;
    emit userAuthChanged(value);
}

}  // namespace orvina::host
