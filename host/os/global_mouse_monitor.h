#pragma once

#include <functional>

namespace orvina::host {

enum class GlobalMouseEvent { LeftMouseDown, LeftMouseDragged, ScrollWheel };

// Reports mouse presses, drags and scrolls addressed to other applications;
// events inside this program's own windows are not reported.
class GlobalMouseMonitor {
public:
    virtual ~GlobalMouseMonitor() = default;
    // False when the display offers no way to watch the pointer.
    virtual bool install(std::function<void(GlobalMouseEvent)> handler) = 0;
};

}  // namespace orvina::host
