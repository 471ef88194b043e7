#include "src/services/quick_threads_operations.h"

#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/services/store/save_status.h"

namespace orvina {

QuickThreadsOperations::QuickThreadsOperations(std::shared_ptr<ChatSwipableGridViewController> swipable,
                                               std::shared_ptr<QuickChatElementController> quickChat,
                                               std::shared_ptr<QueryChatElementController> queryChat,
                                               std::shared_ptr<OrviUserController> users,
                                               std::shared_ptr<RecorderController> recorder)
    : _swipable(std::move(swipable)),
      _quickChat(std::move(quickChat)),
      _queryChat(std::move(queryChat)),
      _users(std::move(users)),
      _recorder(std::move(recorder)) {}

QCoro::Task<> QuickThreadsOperations::saveQuickThread() {
    try {
        co_await _vornHelper.saveThread(_quickChat->composeQuickChatElement()->thread, VornHelper::kQuickThreads,
                                        _users->getOrviUserNo());
    } catch (...) {
        storeCallFailed(QStringLiteral("saving the quick chat"));
    }
}

QCoro::Task<> QuickThreadsOperations::setNewChatToQuickThreads(bool isVoice, std::optional<PromptModel> prompt) {
    try {
        // A recording in the quick field ends before its question is taken.
        std::shared_ptr<RecorderController> recorder = _recorder;
        if (recorder->isRecordAreaActive()) {
            co_await recorder->audioRecordStop();
            recorder->recordAreaActivityCallBack(false);
        }
        const QString text = _quickChat->getQuickChatText();
        const AICreativity creativity = _users->getAiCreativity();
        const AIModel model = prompt ? prompt->promptAiModel : _users->getAiModel();
        _quickChat->setQuickThreadItems(creativity, model, isVoice, text);
    } catch (...) {
        co_return;
    }
    co_await saveQuickThread();
}

QCoro::Task<> QuickThreadsOperations::updateQuickUserQuestion(QString text) {
    try {
        _quickChat->updateQuickUserQuestion(text);
    } catch (...) {
        co_return;
    }
    co_await saveQuickThread();
}

QCoro::Task<> QuickThreadsOperations::updateQuickBotAnswer(std::optional<ApiErrorType> errorType, QString text) {
    try {
        _quickChat->updateQuickBotAnswer(text, errorType);
    } catch (...) {
        co_return;
    }
    co_await saveQuickThread();
}

QCoro::Task<> QuickThreadsOperations::saveMiniThreadToChatThread() {
    try {
        const ThreadPtr thread = _quickChat->composeQuickChatElement()->thread;
        _queryChat->changeQueryThreadElement(thread);
        _swipable->updateTargetThreadNo(thread->threadNo);
        co_await _vornHelper.saveThread(_queryChat->queryChatElement()->thread, VornHelper::kQueryThreads,
                                        _users->getOrviUserNo());
    } catch (...) {
        storeCallFailed(QStringLiteral("moving the quick chat to the main window"));
    }
}

}  // namespace orvina
