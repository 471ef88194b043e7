#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "src/services/store/vorn_helper.h"

namespace orvina {

// Pairs a change of what the chats show with the store write for the same
// thread. Each object has a VornHelper of its own; the controllers are the
// shared ones of the Registry, and every store call uses the user number of
// the signed-in user's record. Every operation swallows its failures.
class QueryThreadsOperations {
public:
    QueryThreadsOperations();

    // A new title or emoji for a thread. Without a thread number (empty or
    // absent: a quick-window request) it goes to the quick window only.
    // Otherwise the main window's chat takes it when that thread is shown,
    // and the store gets it in any case. After the emoji's store write,
    // finished or failed, the user controller announces an update.
    QCoro::Task<> titleUpdateTargetThread(std::optional<QString> threadNo, QString title);
    QCoro::Task<> updateTargetThreadEmoji(std::optional<QString> threadNo, QString emoji);

private:
    VornHelper _vornHelper;
};

}  // namespace orvina
