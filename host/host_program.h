#pragma once

#include <QObject>

#include <memory>

#include "engine/app_loader.h"
#include "engine/engine.h"
#include "host_channels.h"
#include "main_host_window.h"

namespace orvina::host {

// Owns the engine, the main window and the channel holders for the life of
// the process.
class HostProgram : public QObject {
    Q_OBJECT
public:
    HostProgram();
    ~HostProgram() override;

    // Creates the window and the engine and loads the library. False (with a
    // line on standard error) when the library cannot be started.
    bool start();

    MainHostWindow& window() { return *_window; }
    engine::Engine& engine() { return *_engine; }
    HostChannels* channels() { return _channels.get(); }

private:
    void finishLaunching();

    std::unique_ptr<MainHostWindow> _window;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<HostChannels> _channels;
    engine::EngineContext _context;
    engine::AppLoader _loader;
};

}  // namespace orvina::host
