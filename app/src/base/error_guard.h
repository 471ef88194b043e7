#pragma once

// The failure guards live beside the crash reporter, so that the host program
// uses the same ones; the library names them in its own namespace.
#include "platform/core/error_guard.h"

namespace orvina {

using platform::errorText;
using platform::logFailure;
using platform::reportUnhandled;
using platform::runDetached;
using platform::runGuarded;

}  // namespace orvina
