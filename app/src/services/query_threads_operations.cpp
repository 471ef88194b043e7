#include "src/services/query_threads_operations.h"

#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/utils/registry.h"

namespace orvina {

namespace {

bool isQuickRequest(const std::optional<QString>& threadNo) { return !threadNo || threadNo->isEmpty(); }

// The main window's chat when it shows that thread.
std::shared_ptr<QueryChatElementController> chatShowing(const QString& threadNo) {
    auto chat = Registry::instance().findShared<QueryChatElementController>();
    if (!chat || !chat->queryChatElement() || !chat->queryChatElement()->thread) return nullptr;
    return chat->queryChatElement()->thread->threadNo == threadNo ? chat : nullptr;
}

QString signedInUserNo() { return Registry::instance().find<OrviUserController>().getOrviUserNo(); }

}  // namespace

QueryThreadsOperations::QueryThreadsOperations() = default;

QCoro::Task<> QueryThreadsOperations::titleUpdateTargetThread(std::optional<QString> threadNo, QString title) {
    try {
        if (isQuickRequest(threadNo)) {
            Registry::instance().find<QuickChatElementController>().updateQuickChatTitle(title);
            co_return;
        }
        if (auto chat = chatShowing(*threadNo)) chat->titleUpdate(title);
        auto writing = _vornHelper.updateThreadTitle(*threadNo, title, signedInUserNo());
        co_await writing;
    } catch (...) {
    }
}

QCoro::Task<> QueryThreadsOperations::updateTargetThreadEmoji(std::optional<QString> threadNo, QString emoji) {
    try {
        if (isQuickRequest(threadNo)) {
            Registry::instance().find<QuickChatElementController>().updateQuickChatEmoji(emoji);
            co_return;
        }
        if (auto chat = chatShowing(*threadNo)) chat->updateThreadEmoji(emoji);
        try {
            auto writing = _vornHelper.updateEmoji(emoji, *threadNo, signedInUserNo());
            co_await writing;
        } catch (...) {
        }
        if (auto users = Registry::instance().findShared<OrviUserController>()) users->notify();
    } catch (...) {
    }
}

}  // namespace orvina
