#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace orvina::host {

// A session bus of the program's own for a session that has none. Without
// one, the first D-Bus use would make the bus library start a session bus
// (and the accessibility bus launcher with it) that stays behind after the
// program ends; this one is ended with the program.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Whether the session already has a bus: DBUS_SESSION_BUS_ADDRESS is set,
    // or the runtime folder holds the user's bus socket.
    static bool sessionHasBus();

    // Starts a bus and points DBUS_SESSION_BUS_ADDRESS at it, unless the
    // session has one. False when one was needed and could not be started
    // (the program then goes on without D-Bus services).
    bool startIfMissing();
    bool isRunning() const;

private:
    std::unique_ptr<QProcess> _daemon;
};

}  // namespace orvina::host
