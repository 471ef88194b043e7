#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "platform/window_manager/window_manager.h"
#include "src/base/notifier.h"

namespace orvina {

class HostChannels;

// The microphone and accessibility permission flags, as the host reports
// them over "orvina/permission". Every call to the host is waited for; an
// answer that is not a boolean fails the operation with ChannelError and
// leaves the flags as they were set up to then.
class AccessesController : public Notifier {
    Q_OBJECT
public:
    explicit AccessesController(std::shared_ptr<HostChannels> host);

    bool isMicrophoneGranted = false;
    bool isAccessibilityGranted = false;

    // Reads both flags, microphone first, then announces.
    QCoro::Task<> initAllAccess();
    // Reads the flag; when it is not granted, asks the user, and the answer
    // becomes the flag. Announces at the end.
    QCoro::Task<> sendMicrophonePermission();
    QCoro::Task<> sendAccessibilityPermission();

    // The window options start-up shows the window with: 760 x 480 signed
    // in, 484 x 472 signed out, fixed at that size, centred, on top, with a
    // hidden title bar and no window buttons.
    static platform::WindowOptions getWindowOptions(bool isLogged);

private:
    using HostQuery = QCoro::Task<bool> (HostChannels::*)();
    QCoro::Task<> askUnlessGranted(bool* flag, HostQuery check, HostQuery request);

    std::shared_ptr<HostChannels> _host;
};

}  // namespace orvina
