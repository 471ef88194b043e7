#pragma once

#include <functional>

#include "engine/binary_messenger.h"
#include "src/base/app_controllers.h"

namespace orvina {

// The composition root: makes the library's side of the host channels and
// every shared controller once, in dependency order (see AppControllers),
// handing each what it uses of those made before it, and owns them; they go
// with it, the newest first. viewDevicePixelWidth gives the width of the
// library's view in device pixels. messenger must outlive it.
class ComposedApp {
public:
    explicit ComposedApp(engine::BinaryMessenger& messenger, std::function<double()> viewDevicePixelWidth = {});
    ComposedApp(const ComposedApp&) = delete;
    ComposedApp& operator=(const ComposedApp&) = delete;

    const AppControllers& controllers() const { return _controllers; }
    const AppControllers* operator->() const { return &_controllers; }
    operator const AppControllers&() const { return _controllers; }

private:
    AppControllers _controllers;
};

}  // namespace orvina
