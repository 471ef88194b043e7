#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/http/http_client.h"
#include "src/model/enums/enums.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina {

namespace platform {
class Clock;
}
class IdTokenProvider;
class ChatState;
class ClipboardController;
class HostChannels;
class InlineWriterController;
class NewestAnswers;
class NewestAnswers;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class QueryThreadsOperations;
class QuickChatElementController;
class QuickThreadsOperations;
class RecorderController;
class WindowFeaturesController;

// The quick window's chat actions: starting a quick chat, its request,
// starting the answer's stream (the main chat's AnswerStream, revealing into
// the quick answer in memory only), the error write, continuing in the main
// window, the prompt hotkey on the quick window, and the listening window's
// clipboard actions.
//
// Made once by the composition root and shared by the views, the keys and
// the handlers, on the root's controllers and the quick chat's one thread
// operations. The answer's stream runs detached and holds what it uses, so
// it outlives the instance.
class QuickChatActions {
public:
    QuickChatActions(platform::Clock& clock, IdTokenProvider& idTokens, std::shared_ptr<ClipboardController> clipboard,
                     std::shared_ptr<InlineWriterController> inlineWriter, std::shared_ptr<HostChannels> host,
                     std::shared_ptr<WindowFeaturesController> windowFeatures,
                     std::shared_ptr<RecorderController> recorder,
                     std::shared_ptr<QuickChatElementController> quickChat,
                     std::shared_ptr<QuickThreadsOperations> quickThreads,
                     std::shared_ptr<QueryThreadsOperations> queryThreads,
                     std::shared_ptr<QueryChatActions> queryChatActions,
                     std::shared_ptr<QueryChatElementController> queryChat, std::shared_ptr<OrviUserController> users,
                     std::shared_ptr<const ChatState> chatState, std::shared_ptr<NewestAnswers> newestAnswers);
    virtual ~QuickChatActions();
    QuickChatActions(const QuickChatActions&) = delete;
    QuickChatActions& operator=(const QuickChatActions&) = delete;

    // Starts a quick chat from the quick field (or, with isVoice, from a
    // dictated question; without it the record area decides). Nothing
    // happens when there is neither a voice question nor typed text.
    // Otherwise stores the new quick thread, shows the long window and sends.
    // A quick chat that asks about a text action's capture (fromCapture)
    // keeps it for its answer; any other drops it, here and in the host, so
    // its answer is never written into that old field.
    QCoro::Task<> addNewQuickChat(std::optional<bool> isVoice = std::nullopt,
                                  std::optional<PromptModel> prompt = std::nullopt, bool fromCapture = false);
    // Sends the question alone (no thread history) unless the quick chat
    // streams; the prompt's model and creativity, else the quick thread's
    // model and the main window's creativity. Completes when listening has
    // begun or the error is written.
    QCoro::Task<> sendAssistantMessage(std::optional<PromptModel> prompt = std::nullopt);
    // Listens to a provider's answer (not waited for) and starts the typing
    // loop. Lines are parsed with relayModel when given, else requestedModel;
    // the typing pace is requestedModel's. One usage report per answer.
    void quickAssistantAnswerListenOperation(qint64 tokenCount, std::optional<AIModel> relayModel,
                                             AIModel requestedModel,
                                             std::shared_ptr<platform::http::StreamedReply> response);
    // Ends streaming and writes the error's text into the answer (stored).
    void usageLimitAlert(ApiErrorType error);

    // The dictated question: stops the recording and sends the transcript
    // as the question; without one the question stays waiting (isVoice).
    virtual QCoro::Task<> sendVoiceMessage();

    // The quick thread becomes the main window's current thread (same
    // threadNo, also stored under "query_threads"); the main window opens on
    // the chat page.
    QCoro::Task<> continueInQueryChat();
    // A prompt hotkey while a quick window is up: stops both chats' streams;
    // then, on the long or result window with no dictated question pending,
    // continues in the main window with the quick answer and the prompt.
    QCoro::Task<> quickChatPromptHotkeyFunction(PromptModel prompt);
    // A new main-window chat on the prompt's model, the quick answer as its
    // question with the prompt attached, its answer requested.
    QCoro::Task<> continueInQueryChatWithPrompt(PromptModel prompt);

    // The listening window's copy: for a text action the transcript is run
    // as a prompt on the captured selection and the answer copied, else the
    // transcript itself is copied.
    QCoro::Task<> listeningScreenClipboardOperation();
    QCoro::Task<> voiceToClipboard();
    QCoro::Task<> voiceToAiThenClipboard();
    // Plays the completion sound; the player goes 2 s later.
    void gongSound();

protected:
    // The transcript of the last recording, or none.
    virtual QCoro::Task<std::optional<QString>> transcribeLastRecording();

private:
    // Stops the recording and hides the window; then the transcript, or none
    // while the quick chat streams or when nothing was understood.
    QCoro::Task<std::optional<QString>> dictateToClipboardStart();

    platform::Clock& _clock;
    IdTokenProvider& _idTokens;
    std::shared_ptr<ClipboardController> _clipboard;
    std::shared_ptr<InlineWriterController> _inlineWriter;
    std::shared_ptr<HostChannels> _host;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<QuickThreadsOperations> _quickThreadsOperations;
    std::shared_ptr<QueryThreadsOperations> _queryThreadsOperations;
    std::shared_ptr<QueryChatActions> _queryChatActions;
    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<const ChatState> _chatState;
    std::shared_ptr<NewestAnswers> _newestAnswers;
};

}  // namespace orvina
