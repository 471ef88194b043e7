#include "src/model/accesses/accesses_controller.h"

#include "src/base/host_channels.h"

namespace orvina {

AccessesController::AccessesController(std::shared_ptr<HostChannels> host) : _host(std::move(host)) {}

QCoro::Task<> AccessesController::initAllAccess() {
    auto microphone = _host->checkMicrophonePermission();
    isMicrophoneGranted = co_await microphone;
    auto accessibility = _host->checkAccessibilityPermission();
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
    auto checking = ((*_host).*check)();
    *flag = co_await checking;
    if (!*flag) {
        auto requesting = ((*_host).*request)();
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
