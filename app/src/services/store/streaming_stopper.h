#pragma once

namespace orvina {

// The one operation the store needs of the main-window chat: end its
// streaming state when an answer's target message has gone. The composition
// root makes one over the main-window chat and hands it to the store's users.
class StreamingStopper {
public:
    virtual ~StreamingStopper() = default;
    virtual void streamingStop() = 0;
};

}  // namespace orvina
