#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

#include "os/global_mouse_monitor.h"

namespace orvina::host {

// Watches XInput2 raw button and motion events on the root window over a
// connection of its own. Raw events arrive wherever the pointer is, so a
// press, drag or scroll over one of this program's own windows is dropped.
class Xi2MouseMonitor final : public QObject, public GlobalMouseMonitor {
public:
    Xi2MouseMonitor();
    ~Xi2MouseMonitor() override;

    bool install(std::function<void(GlobalMouseEvent)> handler) override;

private:
    void readEvents();
    static bool overOwnWindow();

    void* _display = nullptr;  // Display*
    int _opcode = 0;
    bool _leftDown = false;
    bool _dragIsOurs = false;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::function<void(GlobalMouseEvent)> _handler;
};

}  // namespace orvina::host
