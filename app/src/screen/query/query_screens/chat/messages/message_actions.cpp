#include "src/screen/query/query_screens/chat/messages/message_actions.h"

#include <QClipboard>
#include <QGuiApplication>

#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/services/query_threads_operations.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"

namespace orvina {

namespace {

QCoro::Task<> thenCall(QCoro::Task<> task, std::function<void()> done) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (done) done();
        throw;
    }
    if (done) done();
}

class ChatMessageActions final : public MessageActions {
public:
    ChatMessageActions(std::shared_ptr<QueryChatElementController> queryChat,
                       std::shared_ptr<RecorderController> recorder, std::shared_ptr<QueryChatActions> chat,
                       std::shared_ptr<QueryThreadsOperations> threads, std::shared_ptr<MessageMenuActions> menu)
        : _queryChat(std::move(queryChat)),
          _recorder(std::move(recorder)),
          _chat(std::move(chat)),
          _threads(std::move(threads)),
          _menu(std::move(menu)) {}

    void regenerate() override { runDetached(chat().messageRegenerate()); }
    void rewrite() override { runDetached(chat().messageRewrite()); }
    void selectAnswer(bool next) override { runDetached(chat().updateTargetThreadSelectedIndex(next)); }
    void resendEdited(const ItemRefNo& item, const QString& text) override {
        runDetached(chat().resendEditedMessage(item, text));
    }
    void justEdit(const ItemRefNo& item, const QString& text) override {
        runDetached(chat().justEditTargetMessage(item, text));
    }
    void deleteAnswer(const ItemRefNo& item, std::function<void()> done) override {
        runDetached(thenCall(threads().deleteTargetAnswer(item), std::move(done)));
    }
    void openAskAi(std::optional<QString> value) override { _menu->openChatPromptMenu(true, std::move(value)); }
    void stopStreaming() override { _queryChat->streamingStop(); }
    void stopVoice() override {
        // The dictated turn's cancel.
        _queryChat->voiceEscaped();
    }
    bool isRecordAreaActive() const override { return _recorder->isRecordAreaActive(); }
    void setClipboardText(const QString& text, std::function<void()> done) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        if (done) done();
    }

private:
    QueryChatActions& chat() { return *_chat; }
    QueryThreadsOperations& threads() { return *_threads; }

    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<QueryChatActions> _chat;
    std::shared_ptr<QueryThreadsOperations> _threads;
    std::shared_ptr<MessageMenuActions> _menu;
};

}  // namespace

MessageRowContext messageRowContext(const MainWindowParts& parts) {
    return {parts.clock, *parts.queryChat, *parts.windowFeatures, *parts.clipboard, *parts.chatState,
            [chat = parts.queryChat, recorder = parts.recorder, actions = parts.queryChatActions,
             threads = parts.queryThreads, menu = parts.messageMenuActions] {
                return std::make_shared<ChatMessageActions>(chat, recorder, actions, threads, menu);
            }};
}

void reportMessageSelection(ClipboardController& clipboard, bool present, const QString& text) {
    if (present && !text.isEmpty())
        clipboard.updateSelectedText(text);
    else if (!present)
        clipboard.updateSelectedText(QString());
    else if (!clipboard.selectedMessageText.isEmpty())
        clipboard.updateSelectedText(QString());
}

}  // namespace orvina
