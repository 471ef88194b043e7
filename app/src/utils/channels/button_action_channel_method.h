#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"

namespace orvina {

class AccessesController;
class ClipboardController;
class HostChannels;
class InlineWriterController;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class QuickChatActions;
class QuickChatElementController;
class RecorderController;
class WindowFeaturesController;

// The library's receiver of the host's calls on "orvina/buttonAction": the
// selection bar's buttons and the prompt menu's choice. Each call carries
// five texts, the fifth the selected text; it is answered with null once
// handled, or with an error when its arguments are unusable. One object,
// made by the composition root; a call being handled keeps what it uses
// until its flow ends, even past this object.
class ButtonActionChannelMethod {
public:
    ButtonActionChannelMethod(std::shared_ptr<HostChannels> host, std::shared_ptr<AccessesController> accesses,
                              std::shared_ptr<ClipboardController> clipboard,
                              std::shared_ptr<InlineWriterController> inlineWriter,
                              std::shared_ptr<OrviUserController> users, std::shared_ptr<RecorderController> recorder,
                              std::shared_ptr<WindowFeaturesController> windowFeatures,
                              std::shared_ptr<QueryChatElementController> queryChat,
                              std::shared_ptr<QuickChatElementController> quickChat,
                              std::shared_ptr<QueryChatActions> queryChatActions,
                              std::shared_ptr<QuickChatActions> quickChatActions);

    // Installs this object's handler on the channel, replacing any earlier
    // one. Once this object is gone the handler answers null and does nothing.
    void channelMethod() const;

    // Whether a call of this name starts a flow; any other call only puts
    // the selection on the clipboard and closes the selection bar.
    static bool handles(const QString& method);

    // What the flows use; a call being handled holds a copy until its flow ends.
    struct Uses {
        std::shared_ptr<HostChannels> host;
        std::shared_ptr<AccessesController> accesses;
        std::shared_ptr<ClipboardController> clipboard;
        std::shared_ptr<InlineWriterController> inlineWriter;
        std::shared_ptr<OrviUserController> users;
        std::shared_ptr<RecorderController> recorder;
        std::shared_ptr<WindowFeaturesController> windowFeatures;
        std::shared_ptr<QueryChatElementController> queryChat;
        std::shared_ptr<QuickChatElementController> quickChat;
        std::shared_ptr<QueryChatActions> queryChatActions;
        std::shared_ptr<QuickChatActions> quickChatActions;
    };

private:
    Uses _uses;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace orvina
