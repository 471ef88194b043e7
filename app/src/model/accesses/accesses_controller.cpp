#include "src/model/accesses/accesses_controller.h"

#include "src/base/host_channels.h"
#include "src/base/registry.h"

namespace orvina {

namespace {
HostChannels& host() { return Registry::instance().find<HostChannels>(); }
}  // namespace

QCoro::Task<> AccessesController::initAllAccess() {
    auto microphone = host().checkMicrophonePermission();
    isMicrophoneGranted = co_await microphone;
    auto accessibility = host().checkAccessibilityPermission();
    isAccessibilityGranted = co_await accessibility;
    notify();
}

QCoro::Task<> AccessesController::sendMicrophonePermission() {
    auto asking = askUnlessGranted(&isMicrophoneGranted, &HostChannels::checkMicrophonePermission,
                                   &HostChannels::requestMicrophonePermission);
    co_await asking;
}

QCoro::Task<> AccessesController::sendAccessibilityPermission() {
    auto asking = askUnlessGranted(&isAccessibilityGranted, &HostChannels::checkAccessibilityPermission,
                                   &HostChannels::requestAccessibilityPermission);
    co_await asking;
}

QCoro::Task<> AccessesController::askUnlessGranted(bool* flag, HostQuery check, HostQuery request) {
    auto checking = (host().*check)();
    *flag = co_await checking;
    if (!*flag) {
        auto requesting = (host().*request)();
        *flag = co_await requesting;
    }
    notify();
}

platform::WindowOptions AccessesController::getWindowOptions(bool isLogged) {
    const QSizeF size = isLogged ? QSizeF(760, 480) : QSizeF(484, 472);
    platform::WindowOptions options;
    options.size = size;
    options.minimumSize = size;
    options.maximumSize = size;
    options.center = true;
    options.alwaysOnTop = true;
    options.titleBarStyle = platform::TitleBarStyle::hidden;
    options.windowButtonVisibility = false;
    return options;
}

}  // namespace orvina
