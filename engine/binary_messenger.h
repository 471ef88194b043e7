#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "engine/export.h"

namespace orvina::engine {

// Sends a reply back to the caller. Empty bytes mean not-implemented. A reply
// runs at most once; a handler that never calls it leaves the caller unanswered.
using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One side's view of the channels: it sends to the other side and receives
// what the other side sends. Delivery is always queued on the event loop.
class ORVINA_ENGINE_API BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // onReply may be empty when the caller does not care about the answer.
    virtual void send(const QString& channel, const QByteArray& message, BinaryReply onReply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace orvina::engine
