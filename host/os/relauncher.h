#pragma once

namespace orvina::host {

// Starts a new instance of the program and ends this one.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual void relaunch() = 0;
};

}  // namespace orvina::host
