#pragma once

#include <memory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace orvina::host {

// The host's five channel holders, one per name, used for its outgoing calls
// and for installing its handlers.
struct HostChannels {
    explicit HostChannels(engine::BinaryMessenger& messenger);

    engine::MethodChannel windowOperation;
    engine::MethodChannel buttonAction;
    engine::MethodChannel dataTransfer;
    engine::MethodChannel permission;
    engine::MethodChannel auth;
};

}  // namespace orvina::host
