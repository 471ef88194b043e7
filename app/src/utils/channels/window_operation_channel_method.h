#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"

namespace orvina::platform {
class WindowManager;
}

namespace orvina {

class HostChannels;
class HotkeyActions;
class HotkeyOperations;
class InlineWriterController;
class IsLoggedController;
class OrviUserController;
class WindowFeaturesController;

// The library's receiver of the host's calls on "orvina/windowOperation":
// the tray's commands, the captured selection and the hotkey refresh. Every
// call, known or not, is answered with null once its handling has finished.
class WindowOperationChannelMethod {
public:
    // The references must outlive this object; the hotkey actions and
    // operations are shared so that a call being handled keeps them.
    WindowOperationChannelMethod(HostChannels& host, IsLoggedController& isLogged,
                                 WindowFeaturesController& windowFeatures, OrviUserController& users,
                                 InlineWriterController& inlineWriter, std::shared_ptr<HotkeyActions> hotkeyActions,
                                 std::shared_ptr<HotkeyOperations> hotkeyOperations);

    // Installs the handler on the channel, replacing any earlier one. Once
    // this object is gone the handler answers null and does nothing.
    // windowManager must outlive this object.
    void channelMethod(platform::WindowManager& windowManager);

    // Handles one call as the installed handler does (without answering).
    QCoro::Task<> handle(engine::MethodCall call, platform::WindowManager* windowManager);

    // Whether a call of this name does something here; any other call is
    // answered with null and does nothing.
    static bool handles(const QString& method);

private:
    // What one method of the channel does.
    struct Route {
        QLatin1String method;
        QCoro::Task<> (*run)(WindowOperationChannelMethod& self, engine::MethodCall call,
                             platform::WindowManager* windowManager);
    };
    static const Route* routeOf(QStringView method);

    QCoro::Task<> checkForUpdates();

    HostChannels& _host;
    std::shared_ptr<HotkeyActions> _hotkeyActions;
    std::shared_ptr<HotkeyOperations> _hotkeys;
    IsLoggedController& _isLogged;
    WindowFeaturesController& _windowFeatures;
    OrviUserController& _users;
    InlineWriterController& _inlineWriter;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace orvina
