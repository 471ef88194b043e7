#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "src/model/text_editing_controller.h"
#include "src/model/chat/query_chat_element.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/base/notifier.h"

namespace orvina {

// The quick window's chat: one question and one answer. One registered
// instance.
//
// The quick thread record lives on from one quick chat to the next; each new
// question gives it a new threadNo. Its own threadItems are never used: the
// question and the answer are held as quickUserItem and quickBotItem (one
// message each, replaced on every change), and composeQuickChatElement makes
// a fresh element from the thread's fields and those two items. Title, emoji,
// setQuickThreadItems and updateQuickBotAnswer change the thread in place, so
// elements composed earlier keep the old values.
//
// Every change announces to all views.
class QuickChatElementController : public Notifier {
    Q_OBJECT
public:
    // clock dates the question, the answer and the thread; it must outlive
    // the controller.
    explicit QuickChatElementController(platform::Clock& clock, QObject* parent = nullptr);

    // The quick window's input field.
    TextEditingController& getQuickChatTextEditingController() { return _quickChatTextController; }
    // The field's text, trimmed.
    QString getQuickChatText() const { return _quickChatTextController.text().trimmed(); }

    int resultSectionIndex() const { return _resultSectionIndex; }
    const QString& messageFlowText() const { return _messageFlowText; }
    ThreadItemPtr quickUserItem() const { return _quickUserItem; }
    ThreadItemPtr quickBotItem() const { return _quickBotItem; }
    bool isVoice() const { return _isVoice; }
    // The held element: the quick thread (its own items unused) and the
    // streaming flag. Use composeQuickChatElement for the chat as a whole.
    QueryChatElementPtr heldQuickChatElement() const { return _quickChatElement; }

    // A new element whose thread copies every field of the quick thread,
    // with [quickUserItem, quickBotItem] as its items and the current
    // streaming flag. This is the thread every store write of a quick chat writes.
    QueryChatElementPtr composeQuickChatElement() const;

    // "messageContent" of the selected message of the question / answer;
    // empty when the key is absent.
    QString getUserQuestionText() const;
    QString getBotAnswerText() const;

    // Prepares for a new question: clears the field, gives the thread a new
    // threadNo and the creativity and model, sets isVoice, and makes a new
    // question holding text (its time now - 1 ms) and an empty answer (now).
    // The answer is no longer completed.
    // Title, emoji and the other thread fields stay until new ones arrive.
    void setQuickThreadItems(AICreativity creativity, AIModel model, bool isVoice, const QString& text);
    // Appends text to the question (time now) and clears isVoice.
    void updateQuickUserQuestion(const QString& text);
    // Appends text to the answer (time now) and sets the thread's
    // lastActivityTime. With an error type the message takes that type's
    // message type and the item belongs to system.
    void updateQuickBotAnswer(const QString& text, std::optional<ApiErrorType> errorType = std::nullopt);
    void updateQuickChatTitle(const QString& title);
    void updateQuickChatEmoji(const QString& emoji);

    // Replace the held element by the composed one, streaming or not.
    void streamingStart();
    void streamingStop();
    // Ends streaming as streamingStop does, the answer having come in whole.
    void streamingComplete();
    // Whether streaming last ended with an answer come in whole (not stopped,
    // failed or cut at its length limit). Its last characters may still be
    // on their way to the answer (messageFlowText).
    bool answerCompleted() const { return _answerCompleted; }

    // The result window's selected section, 0..2: up is +1 (2 wraps to 0),
    // down is -1 (0 wraps to 2), reset is 0.
    void updateResultSectionToUp();
    void updateResultSectionToDown();
    void resetResultSectionIndex();

    void startVoiceGenerating();
    void stopVoiceGenerating();

    // The quick answer's text that has arrived and is not revealed yet (not
    // announced); the answer stream takes its steps from it.
    void resetMessageFlow() { _messageFlowText.clear(); }
    void addMessageToFlow(const QString& text) { _messageFlowText += text; }
    QString& messageFlow() { return _messageFlowText; }

private:
    Thread& quickThread() const { return *_quickChatElement->thread; }
    void setStreaming(bool isStreaming);

    platform::Clock& _clock;
    TextEditingController _quickChatTextController;
    int _resultSectionIndex = 0;
    QString _messageFlowText;
    ThreadItemPtr _quickUserItem;
    ThreadItemPtr _quickBotItem;
    bool _isVoice = false;
    bool _answerCompleted = false;
    QueryChatElementPtr _quickChatElement;
};

}  // namespace orvina
