#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "src/model/thread/thread_item.h"

namespace orvina {

// A chat thread and its turns, oldest first.
struct Thread {
    QString threadTitle;
    QString threadNo;
    QList<ThreadItemPtr> threadItems;
    qint64 lastActivityTime;
    QString targetPlatform;
    AICreativity threadAICreativity;
    AIModel threadAIModel;
    QString threadInstructions;
    bool threadSideVisibility;
    QString threadEmoji;

    Json toJson() const;
};
using ThreadPtr = std::shared_ptr<Thread>;

}  // namespace orvina
