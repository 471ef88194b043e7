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

// One process-wide holder per channel name, reached through shared().
template <class Tag>
class ChannelSingleton : public ChannelHolder {
public:
    static ChannelSingleton& shared() {
        static ChannelSingleton holder;
        return holder;
    }

private:
    ChannelSingleton() = default;
};

using WindowOperationChannelSingleton = ChannelSingleton<struct WindowOperationChannelTag>;
using ButtonActionChannelSingleton = ChannelSingleton<struct ButtonActionChannelTag>;
using AuthChannelSingleton = ChannelSingleton<struct AuthChannelTag>;
using DataTransferChannelSingleton = ChannelSingleton<struct DataTransferChannelTag>;
using PermissionChannelSingleton = ChannelSingleton<struct PermissionChannelTag>;

}  // namespace orvina::host
