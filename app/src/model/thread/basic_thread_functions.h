#pragma once

#include <QString>

#include <optional>

#include "src/model/thread/thread.h"
#include "src/model/thread/thread_ids.h"

namespace orvina {

// The two ways new text goes into one message of a thread. Both change the
// given thread in place and return it, or return nullptr when the turn
// (last item whose messagesRefNo matches) or the message (last one in it
// whose messageSubRefNo matches) is not there.
class BasicThreadFunctions {
public:
    // The text a stopped, still empty answer receives; it removes the message.
    static inline const QString kStoppedText = QStringLiteral("...Stopped!");

    // With an owner: replaces the text and sets owner and type (a type not
    // given keeps the message's own). Without an owner: appends the text.
    ThreadPtr threadMessageTextUpdater(const ThreadPtr& thread, qint64 messageTime, std::optional<MessageOwner> owner,
                                       std::optional<MessageType> type, const ItemRefNo& item,
                                       const MessageRefNo& message, const QString& text) const;

    // Replaces the text with the whole text revealed so far; a given aiModel
    // becomes the thread's model.
    ThreadPtr threadMessageTextSetter(const ThreadPtr& thread, qint64 messageTime, const ItemRefNo& item,
                                      const MessageRefNo& message, const QString& text,
                                      std::optional<AIModel> aiModel = std::nullopt) const;
};

}  // namespace orvina
