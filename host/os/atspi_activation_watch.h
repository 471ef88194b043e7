#pragma once

#include <QObject>

#include <sys/types.h>

#include <memory>

namespace orvina::host {

class AtspiThread;

// Tells when a window of another program becomes active, from AT-SPI's
// window:activate events: on a Wayland session the one sign that the user
// moved to another program (X11 sees no click on a Wayland window). Events
// of this process are not reported. Listens only between start and stop;
// the listener lives on the AT-SPI thread, which forwards each event here,
// on the window's thread. `atspi` must outlive the watch.
class AtspiActivationWatch final : public QObject {
    Q_OBJECT
public:
    explicit AtspiActivationWatch(AtspiThread& atspi);
    ~AtspiActivationWatch() override;
    void start();
    void stop();
    bool isListening() const { return _relay != nullptr; }

    // Called for each event; reports it unless it is this process's own.
    void reportActivation(pid_t pid);

signals:
    void otherProgramActivated(pid_t pid);

private:
    struct Relay;
    AtspiThread& _atspi;
    std::shared_ptr<Relay> _relay;
};

}  // namespace orvina::host
