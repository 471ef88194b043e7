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
#include "src/base/app_controllers.h"
#include "src/base/registry.h"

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
    void regenerate() override { runDetached(chat().messageRegenerate()); }
    void rewrite() override { runDetached(chat().messageRewrite()); }
    void selectAnswer(bool next) override { runDetached(chat().updateTargetThreadSelectedIndex(next)); }
    void resendEdited(const QString& refNo, const QString& text) override {
        runDetached(chat().resendEditedMessage(refNo, text));
    }
    void justEdit(const QString& refNo, const QString& text) override {
        runDetached(chat().justEditTargetMessage(refNo, text));
    }
    void deleteAnswer(const QString& refNo, std::function<void()> done) override {
        runDetached(thenCall(threads().deleteTargetAnswer(refNo), std::move(done)));
    }
    void openAskAi(std::optional<QString> value) override {
        if (!_menu) _menu = std::make_unique<MessageMenuActions>(composedControllers());
        _menu->openChatPromptMenu(true, std::move(value));
    }
    void stopStreaming() override { Registry::instance().find<QueryChatElementController>().streamingStop(); }
    void stopVoice() override {
        // The dictated turn's cancel.
        Registry::instance().find<QueryChatElementController>().voiceEscaped();
    }
    bool isRecordAreaActive() const override {
        auto recorder = Registry::instance().findShared<RecorderController>();
        return recorder && recorder->isRecordAreaActive();
    }
    void setClipboardText(const QString& text, std::function<void()> done) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        if (done) done();
    }

private:
    // The root's chat actions, taken on first use: rows are made before
    // and outside the chat page too.
    QueryChatActions& chat() {
        if (!_chat) _chat = composedControllers().queryChatActions;
        return *_chat;
    }
    QueryThreadsOperations& threads() {
        if (!_threads) _threads = std::make_unique<QueryThreadsOperations>();
        return *_threads;
    }
    std::shared_ptr<QueryChatActions> _chat;
    std::unique_ptr<QueryThreadsOperations> _threads;
    std::unique_ptr<MessageMenuActions> _menu;
};

MessageActionsFactory& factory() {
    static MessageActionsFactory f;
    return f;
}

}  // namespace

std::shared_ptr<MessageActions> makeMessageActions() {
    if (factory()) return factory()();
    return std::make_shared<ChatMessageActions>();
}

void setMessageActionsFactory(MessageActionsFactory f) { factory() = std::move(f); }

void reportMessageSelection(ClipboardController& clipboard, bool present, const QString& text) {
    if (present && !text.isEmpty())
        clipboard.updateSelectedText(text);
    else if (!present)
        clipboard.updateSelectedText(QString());
    else if (!clipboard.selectedMessageText.isEmpty())
        clipboard.updateSelectedText(QString());
}

}  // namespace orvina
