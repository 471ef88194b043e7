#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include "src/model/text_editing_controller.h"
#include "src/model/chat/query_chat_element.h"
#include "src/model/chat/starter_elements.h"
#include "src/base/notifier.h"

namespace orvina {

class RandomSource;
namespace platform {
class Clock;
}

// One step of the typing queue: the next character to reveal (empty when
// nothing is pending) and how much faster than the base wait to reveal it.
struct FlowModel {
    QString character;
    double speedFactor;
};

// Takes one step from a typing queue's pending text: its first code point
// (both units of a surrogate pair), which pending loses; speedFactor is the
// length left in UTF-16 units / 100 (0.01 when nothing is left), or 1.0 with
// the empty character when nothing was pending.
FlowModel takeFlowCharacter(QString& pending);

// What the main window's chat shows and edits: the current thread with its
// streaming flag, the chat field and the unsent text of other threads, the
// typing queue's pending text, the voice flag, the number of stored threads
// and the starter questions of an empty chat. One registered instance.
//
// Every change of the current thread makes a new Thread (the old one's
// fields, sharing its turns) and a new QueryChatElement; a screen that holds
// the old element keeps seeing the old state.
class QueryChatElementController : public Notifier {
    Q_OBJECT
public:
    // The views under this id hear the changes of the newest turn: only the
    // newest row listens for it.
    static inline const QString kLastMessageViewId = QStringLiteral("lastMessage");

    // Draws the first starter questions with a manager of its own, using
    // random (or randomSource() when null). clock dates the threads and turns
    // it makes; it must outlive the controller.
    explicit QueryChatElementController(platform::Clock& clock, RandomSource* random = nullptr,
                                        QObject* parent = nullptr);

    const QHash<QString, QString>& threadTextDrafts() const { return _threadTextDrafts; }
    bool isVoiceGenerating() const { return _isVoiceGenerating; }
    const QString& messageFlowText() const { return _messageFlowText; }
    int totalThreadAmount() const { return _totalThreadAmount; }
    // The chat page's input field.
    TextEditingController& chatTextController() { return _chatTextController; }
    // The field text last accepted by the chat page's paste rule, which writes it.
    const QString& lastFieldText() const { return _lastFieldText; }
    void setLastFieldText(const QString& text) { _lastFieldText = text; }
    QueryChatElementPtr queryChatElement() const { return _queryChatElement; }

    // Replacing the current thread. Each announces to all views.
    void streamingStart();
    void streamingStop();
    // Ends streaming as streamingStop does, the answer having come in whole.
    void streamingComplete();
    // Whether streaming last ended with an answer come in whole (not stopped,
    // failed or cut at its length limit).
    bool answerCompleted() const { return _answerCompleted; }
    void titleUpdate(const QString& title);
    void updateThreadEmoji(const QString& emoji);
    void aiModelUpdate(AIModel model);
    void instructionsUpdate(const QString& instructions);
    void aiCreativityUpdate(AICreativity creativity);
    // Clears the field (its text is not kept as a draft) and shows a new,
    // unsaved chat that is not streaming.
    void setNewChat(std::optional<AICreativity> creativity = std::nullopt, std::optional<AIModel> model = std::nullopt);
    // Shows the given thread, keeping the streaming flag. The field's
    // non-blank text becomes the draft of the thread left; the draft of the
    // shown thread goes back into the field (and into lastFieldText). With a
    // focusedViewId only the views under it are told.
    void changeQueryThreadElement(const ThreadPtr& thread, const QString& focusedViewId = {},
                                  std::optional<int> totalThreadAmount = std::nullopt);

    // Turn edits of the current thread. Each makes a new turn list (turns
    // it does not replace stay shared) and a new thread, keeps the streaming
    // flag and announces to all views; the bool ones give false, changing
    // nothing, when the turn they need is not there.

    // Appends a user turn with contents (type transcribe, else clipboard when
    // it holds a clipboard text, else assistant; time now - 2) and an empty
    // answer turn (time now), first dropping a last turn whose shown message
    // is a placeholder. lastActivityTime becomes now, the thread shows in the
    // side bar again and lastFieldText is emptied.
    void sendAssistantMessage(bool isTranscribe, const MessageContents& contents);
    // A new empty alternative appended to the last bot turn (changed in
    // place) and selected; lastActivityTime now.
    bool regenerateTargetMessage();
    // Removes every bot and user turn and puts the last question's text
    // (message text, then its clipboard text) into the field; lastActivityTime now.
    bool rewriteTargetMessage();
    // The turn with messagesRefNo gets one message: its shown message's
    // owner, image, type, number and time with contents of text alone.
    bool justEditTargetMessage(const QString& messagesRefNo, const QString& text);
    // Removes the first turn with messagesRefNo and every turn whose shown
    // message is newer than that turn's shown message.
    bool resendEditedMessage(const QString& messagesRefNo);
    // Removes every turn with messagesRefNo.
    bool deleteTargetMessage(const QString& messagesRefNo);
    // Pages the last bot turn (changed in place); false at either end.
    bool increaseThreadSelectedIndex();
    bool decreaseThreadSelectedIndex();

    // Announces without changing anything (to the views under viewId, or all).
    void notChanged(const QString& viewId = {});
    void updateStarterElements(const StarterElements& elements);

    // The voice-transcription flag. Each announces to all views.
    void startVoiceGenerating();
    void stopVoiceGenerating();
    // Stops a voice turn (Escape, or the transcribing bubble's Stop): ends
    // streaming and the transcribing state; the last dictated question of
    // the current thread reads "Generating cancelled!" (type assistant) and,
    // when some answer holds text, the blank answers go. In memory only.
    void voiceEscaped();

    // The answer's text that has arrived and is not revealed yet (not
    // announced); the answer stream takes its steps from it.
    void resetMessageFlow() { _messageFlowText.clear(); }
    void addMessageToFlow(const QString& text) { _messageFlowText += text; }
    QString& messageFlow() { return _messageFlowText; }

    // The field's text, trimmed.
    QString getQueryChatText() const;
    // Getters of the last turns of the current thread; none when the thread
    // has no turn of that owner (or the turn holds no message).
    // The contents of the last alternative (not the selected one) of the last bot turn.
    std::optional<MessageContents> getQueryThreadLastMessageText() const;
    std::optional<QString> getQueryThreadLastBotThreadItemRefNo() const;
    // messageSubRefNo of the selected message of the last bot turn.
    std::optional<QString> getQueryLastBotItemSubMessageRefNo() const;
    std::optional<QString> getQueryThreadLastOrviThreadItemRefNo() const;
    std::optional<QString> getQueryLastOrviItemSubMessageRefNo() const;
    const StarterElements& getStarterElements() const { return _starterElements; }

    // A new-chat thread: "New Chat", a new version-4 UUID, no turns, now,
    // the given creativity and model (else medium and claudeHaiku), no
    // instructions, shown in the side bar, emoji 💬.
    static ThreadPtr newChatThread(platform::Clock& clock, std::optional<AICreativity> creativity = std::nullopt,
                                   std::optional<AIModel> model = std::nullopt);

private:
    // Makes the new element from thread and announces.
    void replace(ThreadPtr thread, bool isStreaming, const QStringList& ids = {});
    // A new Thread with the current one's fields, changed by edit.
    template <class Edit>
    void replaceField(Edit edit);
    ThreadItemPtr lastItemOf(MessageOwner owner) const;
    std::optional<QString> lastRefNoOf(MessageOwner owner) const;
    std::optional<QString> lastSelectedSubRefNoOf(MessageOwner owner) const;

    platform::Clock& _clock;
    QHash<QString, QString> _threadTextDrafts;
    bool _isVoiceGenerating = false;
    QString _messageFlowText;
    int _totalThreadAmount = 0;
    StarterElements _starterElements;
    TextEditingController _chatTextController;
    QString _lastFieldText;
    QueryChatElementPtr _queryChatElement;
    bool _answerCompleted = false;
};

}  // namespace orvina
