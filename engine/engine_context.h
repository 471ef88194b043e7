#pragma once

#include <QRect>
#include <QWidget>

#include <functional>

#include "engine/binary_messenger.h"

namespace orvina::engine {

// What the engine hands the application library's entry.
struct EngineContext {
    int version = 1;
    BinaryMessenger* messenger = nullptr;  // the library's side of the channels
    QWidget* view = nullptr;               // the view the library builds into
    quintptr hostWindow = 0;               // native handle of the host's main window
    // Where the host's tray icon is now (global, logical coordinates; empty
    // while there is none), for the library's windows placed at a screen's
    // edge. Valid while the view lives.
    std::function<QRect()> trayIconArea;
};

}  // namespace orvina::engine

// The one symbol the application library exports. Returns 0 when it started.
extern "C" {
typedef int (*OrvinaAppEntry)(orvina::engine::EngineContext* context);
}
#define ORVINA_APP_ENTRY_NAME "orvina_app_main"
