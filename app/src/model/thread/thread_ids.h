#pragma once

#include "src/model/text_id.h"

namespace orvina {

// A thread's number (Thread::threadNo).
using ThreadNo = TextId<struct ThreadNoTag>;
// A turn's reference within its thread (ThreadItem::messagesRefNo).
using ItemRefNo = TextId<struct ItemRefNoTag>;
// A message's reference within its turn (MessageModel::messageSubRefNo).
using MessageRefNo = TextId<struct MessageRefNoTag>;

// Where one message stands: its thread, its turn and the message itself.
struct MessagePlace {
    ThreadNo thread;
    ItemRefNo item;
    MessageRefNo message;
};

}  // namespace orvina
