#pragma once

#include <functional>

#include "engine/binary_messenger.h"
#include "main/orvina_app.h"
#include "src/base/app_controllers.h"
#include "src/base/registry.h"

namespace orvina::test {

// The objects the composition root makes, made by the root itself, for
// tests that build a screen, a component or an action alone; they go again
// when this does. messenger must outlive it.
class ComposedApp {
public:
    explicit ComposedApp(
        engine::BinaryMessenger& messenger, std::function<double()> viewDevicePixelWidth = [] { return 760.0; })
        : _controllers(composeApp(messenger, std::move(viewDevicePixelWidth))) {}
    ~ComposedApp() { Registry::instance().clear(); }
    ComposedApp(const ComposedApp&) = delete;
    ComposedApp& operator=(const ComposedApp&) = delete;

    const AppControllers& controllers() const { return _controllers; }
    const AppControllers* operator->() const { return &_controllers; }
    operator const AppControllers&() const { return _controllers; }

private:
    const AppControllers& _controllers;
};

}  // namespace orvina::test
