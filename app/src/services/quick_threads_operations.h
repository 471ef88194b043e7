#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"
#include "src/model/prompts/prompt_model.h"
#include "src/services/store/vorn_helper.h"

namespace orvina {

class ChatSwipableGridViewController;
class OrviUserController;
class QueryChatElementController;
class QuickChatElementController;
class RecorderController;

// Pairs a change of the quick chat with the store write of its composed
// thread under "quick_threads" for the signed-in user. Holds a VornHelper of
// its own and the controllers the composition root made; made once by the
// root and shared, so detached answers keep it. Every operation swallows
// its failures; the in-memory quick chat keeps its change.
class QuickThreadsOperations {
public:
    QuickThreadsOperations(std::shared_ptr<ChatSwipableGridViewController> swipable,
                           std::shared_ptr<QuickChatElementController> quickChat,
                           std::shared_ptr<QueryChatElementController> queryChat,
                           std::shared_ptr<OrviUserController> users, std::shared_ptr<RecorderController> recorder);

    // Prepares the quick chat for a new question from the quick field (the
    // prompt's model, else the user's; the user's creativity) and stores it.
    QCoro::Task<> setNewChatToQuickThreads(bool isVoice, std::optional<PromptModel> prompt);
    // Appends text to the question, clears isVoice, stores.
    QCoro::Task<> updateQuickUserQuestion(QString text);
    // Appends text to the answer (as the error's message when one is given), stores.
    QCoro::Task<> updateQuickBotAnswer(std::optional<ApiErrorType> errorType, QString text);
    // The main window switches to the composed quick thread (same threadNo),
    // the attachment strip follows it, and it is stored under "query_threads".
    QCoro::Task<> saveMiniThreadToChatThread();

private:
    QCoro::Task<> saveQuickThread();

    VornHelper _vornHelper;
    std::shared_ptr<ChatSwipableGridViewController> _swipable;
    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<RecorderController> _recorder;
};

}  // namespace orvina
