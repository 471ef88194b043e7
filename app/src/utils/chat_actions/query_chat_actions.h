#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/http/http_client.h"
#include "src/model/chat/starter_elements.h"
#include "src/model/prompts/prompt_model.h"
#include "src/model/thread/thread.h"
#include "src/model/thread/thread_ids.h"

namespace orvina {

namespace platform {
class Clock;
}
class IdTokenProvider;
class AskAiController;
struct AskAiMenuHost;
class ChatState;
class NewestAnswers;
class ChatSwipableGridViewController;
class OrviUserController;
class QueryChatElementController;
class QueryThreadsOperations;
class RecorderController;
class WindowFeaturesController;

// What became of a dictated recording: its transcript, the user's stop
// while it was transcribed, or a failure (no transcript came).
struct Transcription {
    enum class Outcome { transcript, cancelled, failed };
    Outcome outcome = Outcome::failed;
    QString text;  // the transcript, when there is one
};

// The main window's chat actions: sending a question (the send router and
// the text turn), the request, starting the answer's stream (an
// AnswerStream, the quick chat's too, into a MainChatAnswer), the error
// write, and the thread operations with their streaming guard.
//
// The composition root makes the one instance the main window's screens
// share; it holds no state of a screen's own. The answer's stream runs
// detached and keeps what it uses alive, so it outlives the instance that
// started it.
class QueryChatActions {
public:
    QueryChatActions(platform::Clock& clock, IdTokenProvider& idTokens, std::shared_ptr<QueryChatElementController> queryChat,
                     std::shared_ptr<RecorderController> recorder,
                     std::shared_ptr<WindowFeaturesController> windowFeatures,
                     std::shared_ptr<ChatSwipableGridViewController> swipable,
                     std::shared_ptr<OrviUserController> users, std::shared_ptr<AskAiController> askAi,
                     std::shared_ptr<AskAiMenuHost> askAiMenu,
                     std::shared_ptr<QueryThreadsOperations> threadsOperations,
                     std::shared_ptr<NewestAnswers> newestAnswers, std::shared_ptr<const ChatState> chatState);
    virtual ~QueryChatActions();
    QueryChatActions(const QueryChatActions&) = delete;
    QueryChatActions& operator=(const QueryChatActions&) = delete;

    // The window's page switch after an answer starts.
    static constexpr std::chrono::milliseconds kPageSwitchDelay{500};

    // ---- sending ----

    // The one send entry of the main window. Ignored while the chat streams
    // or a dictated turn is transcribed; hides the search bar; closes an open
    // Ask-AI list (reading its state first); then the image turn when the
    // thread has images attached, else the voice turn for isAudioMessage, else
    // the text turn. Completes when listening has begun or the error is written.
    QCoro::Task<> messageTypeRouter(std::optional<PromptModel> prompt = std::nullopt, bool isAudioMessage = false);
    // Return in the chat field, whichever road the press took (the in-app
    // Return key on the chat pages, or the field itself when no key service
    // took it): the open Ask-AI list's prompt; else the field's recording,
    // stopped and sent as a voice question (nothing while either chat
    // streams); else the typed question.
    QCoro::Task<> sendFromChatField();
    // The text turn. fromMessage false: the field's text with the current
    // thread's clipboard attachments (nothing happens when both are empty).
    // fromMessage true: the Ask-AI message text, else the last answer's text.
    QCoro::Task<> sendAssistantMessageToQueryChat(bool fromMessage, std::optional<PromptModel> prompt = std::nullopt);
    // Removes the current thread's attachments and clears the field.
    void resetMessageObjects();
    // New starter questions and a new unsaved chat shown on page 1.
    void addNewChat(std::optional<AICreativity> creativity = std::nullopt, std::optional<AIModel> model = std::nullopt);

    // ---- one answer ----

    // The shown thread's newest answer message, when there is one.
    std::optional<MessagePlace> lastAnswerPlace() const;
    // Starts streaming and sends the chat request for the answer message;
    // a prompt's model and creativity replace the thread's.
    QCoro::Task<> assistantRequest(MessagePlace answer, std::optional<PromptModel> prompt = std::nullopt);
    // Writes the error's message into the answer (owner system) and ends streaming.
    QCoro::Task<> streamError(MessagePlace answer, ApiErrorType error);
    // Streams a provider's answer into the answer message (not waited for);
    // the page switch follows after kPageSwitchDelay. Exactly one usage
    // report goes out per answer.
    void queryAssistantAnswerListenOperation(qint64 tokenCount, std::optional<AIModel> resultModel,
                                             AIModel requestedModel,
                                             std::shared_ptr<platform::http::StreamedReply> response,
                                             MessagePlace answer, std::optional<ImageModel> imageModel = std::nullopt);

    // The image turn of the router: the question with the current thread's
    // attached images (nothing happens without one), its clipboard texts,
    // the field's text and the prompt, stored like a text turn plus the
    // image paths and sent through the vision request; with isAudioMessage
    // the dictated recording is transcribed first and added to it.
    virtual QCoro::Task<> sendVisionMessageToQueryChat(bool isAudioMessage, std::optional<PromptModel> prompt);
    // Starts streaming and sends the vision request for the answer message;
    // the user's image model chooses the provider and the parser, the shown
    // thread's model the pace.
    QCoro::Task<> visionRequest(MessagePlace answer, QList<ThreadItemPtr> visionHistory);
    // The dictated part of an image turn sent with a recording.
    virtual QCoro::Task<Transcription> visionVoiceTranscription();
    // The voice turn of the router: the turn is stored as a dictated
    // question (type transcribe) with the last recording, transcribed, the
    // transcript appended to the question and the answer requested. A
    // cancel while transcribing, or a failed transcription, ends the turn
    // as cancelled with no request.
    virtual QCoro::Task<> sendVoiceMessageToQueryChat(std::optional<PromptModel> prompt);
    // The last recording transcribed; cancelled when the user stopped the
    // transcribing state meanwhile, failed when no transcript came. Every
    // outcome leaves the transcribing state ended.
    QCoro::Task<Transcription> voiceTranscription();

    // ---- thread operations; the first five do nothing while streaming ----

    // A new empty alternative of the last answer, selected, then its request.
    QCoro::Task<> messageRegenerate();
    // Starts over after an error: the last question's text into the field,
    // the user and bot turns removed; no request.
    QCoro::Task<> messageRewrite();
    // Replaces the shown message of the turn with the text alone; no request.
    QCoro::Task<> justEditTargetMessage(ItemRefNo item, QString text);
    // Replaces the question and what followed it, then requests the answer.
    QCoro::Task<> resendEditedMessage(ItemRefNo item, QString text);
    // Pages the last answer's alternatives (next or previous, held at the
    // ends) and saves the thread.
    QCoro::Task<> updateTargetThreadSelectedIndex(bool next);

    QCoro::Task<> deleteTargetQueryThread(ThreadNo threadNo);
    QCoro::Task<> deleteSelectedThreadsFromQueryThreads(QList<ThreadPtr> threads);
    // Clears the user's whole thread box, the quick-window threads included.
    QCoro::Task<> deleteAllQueryThreads();
    // The most recently active stored thread, or nullptr.
    QCoro::Task<ThreadPtr> getFirstThreadFromQueryThreads();
    // A stored deep copy under a new threadNo, or nullptr.
    QCoro::Task<ThreadPtr> duplicateTargetThread(ThreadNo threadNo);

    QueryThreadsOperations& threadsOperations() { return *_threadsOperations; }

private:
    bool isStreaming() const;
    // The shown thread's newest question message, when there is one.
    std::optional<MessagePlace> lastQuestionPlace() const;
    // The text turn with the Ask-AI message text read by the caller.
    QCoro::Task<> sendTextTurn(bool fromMessage, std::optional<PromptModel> prompt,
                               std::optional<QString> askAiMessage);
    // A typed (or dictated) question's contents: the text with the strip's
    // clipboard attachments, the recording and the prompt.
    MessageContents typedQuestionContents(const QString& text, const std::optional<PromptModel>& prompt) const;

    platform::Clock& _clock;
    IdTokenProvider& _idTokens;
    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<ChatSwipableGridViewController> _swipable;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<AskAiController> _askAi;
    std::shared_ptr<AskAiMenuHost> _askAiMenu;
    std::shared_ptr<QueryThreadsOperations> _threadsOperations;
    std::shared_ptr<NewestAnswers> _newestAnswers;
    std::shared_ptr<const ChatState> _chatState;
    StarterElementsManager _starters;
};

}  // namespace orvina
