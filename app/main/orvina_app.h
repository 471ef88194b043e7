#pragma once

#include <functional>

#include "engine/binary_messenger.h"

namespace orvina {

// Puts the library's side of the host channels and the shared controllers
// in the Registry, in their fixed order: accesses, signed-in state,
// clipboard, main-window chat (also as the store's streaming stopper),
// window features, quick chat, attachment strip, user, inline writer. viewDevicePixelWidth
// gives the width of the library's view in device pixels.
void registerControllers(engine::BinaryMessenger& messenger, std::function<double()> viewDevicePixelWidth = {});

}  // namespace orvina
