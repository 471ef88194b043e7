#pragma once

#include <qcoro/qcorotask.h>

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
// storeEngine: the box engine to open the store on; the process's own when
// not given.
QCoro::Task<bool> init(vorn::VornImpl* storeEngine = nullptr);

}  // namespace orvina
