#include "host_channels.h"

#include "channel_names.h"

namespace orvina::host {

HostChannels::HostChannels(engine::BinaryMessenger& messenger)
    : windowOperation(messenger, kWindowOperationChannel),
      buttonAction(messenger, kButtonActionChannel),
      dataTransfer(messenger, kDataTransferChannel),
      permission(messenger, kPermissionChannel),
      auth(messenger, kAuthChannel) {}

}  // namespace orvina::host
