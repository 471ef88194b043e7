#include "host_program.h"

#include <QTimer>

#include <cstdio>

namespace orvina::host {

HostProgram::HostProgram() = default;
HostProgram::~HostProgram() = default;

bool HostProgram::start() {
    _window = std::make_unique<MainHostWindow>();
    _engine = std::make_unique<engine::Engine>();
    _context.messenger = &_engine->appMessenger();
    _context.view = _window->contentView();
    _context.hostWindow = static_cast<quintptr>(_window->winId());

    const engine::AppLoadResult loaded = _loader.load(_context);
    if (!loaded.ok) {
        std::fprintf(stderr, "Orvina: %s\n", loaded.error.toLocal8Bit().constData());
        return false;
    }
    // The window stays hidden; launching finishes once the event loop runs.
    QTimer::singleShot(0, this, &HostProgram::finishLaunching);
    return true;
}

void HostProgram::finishLaunching() {
    _channels = std::make_unique<HostChannels>(_engine->hostMessenger());
    // Calls the library made during launch are delivered from here on, in order.
    _engine->hostLaunchFinished();
}

}  // namespace orvina::host
