#pragma once

#include <QString>

#include <optional>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

namespace orvina::host {

// Holds the method channel the host uses for its outgoing calls on one name.
// It starts unbound; launching binds it to the engine's messenger.
class ChannelHolder {
public:
    void bind(engine::BinaryMessenger& messenger, const QString& name) { _channel.emplace(messenger, name); }
    void unbind() { _channel.reset(); }
    bool isBound() const { return _channel.has_value(); }
    engine::MethodChannel* channel() { return _channel ? &*_channel : nullptr; }

    // Sends a call and ignores whatever comes back; nothing is sent while unbound.
    void invokeMethod(const QString& method, const engine::Value& arguments = {}) {
        if (_channel) _channel->invokeMethod(method, arguments);
    }

private:
    std::optional<engine::MethodChannel> _channel;
};

// The holder of one channel name; the tag keeps the five apart as types.
// One of each is made, by the host's root (HostChannels).
template <class Tag>
class ChannelSingleton : public ChannelHolder {};

using WindowOperationChannelSingleton = ChannelSingleton<struct WindowOperationChannelTag>;
using ButtonActionChannelSingleton = ChannelSingleton<struct ButtonActionChannelTag>;
using AuthChannelSingleton = ChannelSingleton<struct AuthChannelTag>;
using DataTransferChannelSingleton = ChannelSingleton<struct DataTransferChannelTag>;
using PermissionChannelSingleton = ChannelSingleton<struct PermissionChannelTag>;

// The five holders of the host's outgoing calls. They start unbound; the
// delegate binds them at launch and unbinds them before the messenger goes.
struct HostChannels {
    WindowOperationChannelSingleton windowOperation;
    ButtonActionChannelSingleton buttonAction;
    AuthChannelSingleton auth;
    DataTransferChannelSingleton dataTransfer;
    PermissionChannelSingleton permission;

    void unbindAll() {
        buttonAction.unbind();
        permission.unbind();
        windowOperation.unbind();
        auth.unbind();
        dataTransfer.unbind();
    }
};

}  // namespace orvina::host
