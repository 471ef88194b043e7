#pragma once

#include <functional>

#include "engine/binary_messenger.h"
#include "src/base/app_controllers.h"

namespace orvina {

// The composition root: makes the library's side of the host channels and
// every shared controller once, in dependency order (see AppControllers),
// and puts each of them, and the set itself, in the Registry for the code
// that is reached by type (channel handlers, hotkey actions, services).
// viewDevicePixelWidth gives the width of the library's view in device
// pixels. The returned set lives until Registry::clear().
const AppControllers& composeApp(engine::BinaryMessenger& messenger, std::function<double()> viewDevicePixelWidth = {});

}  // namespace orvina
