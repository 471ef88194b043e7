#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "src/model/thread/message_model.h"

namespace orvina {

// One turn of a thread: a user or bot item with its alternative messages.
struct ThreadItem {
    QString messagesRefNo;
    QList<MessageModelPtr> messages;
    MessageOwner messageOwner;
    qint64 selectedMessageIndex;

    Json toJson() const;
};
using ThreadItemPtr = std::shared_ptr<ThreadItem>;

}  // namespace orvina
