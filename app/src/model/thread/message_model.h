#pragma once

#include <QString>

#include <memory>

#include "src/model/enums/enums.h"
#include "src/model/json_text.h"
#include "src/model/ordered_map.h"

namespace orvina {

// A message's parts under the content keys ("messageContent",
// "clipboardContent", ...), in the order they were added.
using MessageContents = InsertionOrderedMap<QString, QString>;

// One message of a turn. Plain mutable record with identity equality: it is
// shared with the store's index, so it is handled through MessageModelPtr.
struct MessageModel {
    MessageOwner messageOwner;
    QString networkItemUrl;
    MessageType messageType;
    MessageContents messageContents;
    QString messageSubRefNo;
    qint64 messageTime;

    Json toJson() const;
};
using MessageModelPtr = std::shared_ptr<MessageModel>;

}  // namespace orvina
