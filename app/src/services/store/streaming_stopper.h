#pragma once

namespace orvina {

// The one operation the store needs of the main-window chat: end its
// streaming state when an answer's target message has gone. The chat
// controller registers itself under this interface in the Registry.
class StreamingStopper {
public:
    virtual ~StreamingStopper() = default;
    virtual void streamingStop() = 0;
};

}  // namespace orvina
