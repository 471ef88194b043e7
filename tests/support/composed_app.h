#pragma once

#include <functional>

#include "engine/binary_messenger.h"
#include "main/orvina_app.h"

namespace orvina::test {

// The composition root as the program makes it, for tests that build a
// screen, a component or an action alone, with the library's view 760
// device pixels wide unless told otherwise. messenger must outlive it.
class TestApp : public ComposedApp {
public:
    explicit TestApp(
        engine::BinaryMessenger& messenger, std::function<double()> viewDevicePixelWidth = [] { return 760.0; })
        : ComposedApp(messenger, std::move(viewDevicePixelWidth)) {}
};

}  // namespace orvina::test
