#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "src/model/thread/thread_ids.h"

namespace orvina {

namespace platform {
class Clock;
}
struct MainWindowParts;
class ChatState;
class ClipboardController;
class QueryChatElementController;
class WindowFeaturesController;

// What message rows and bubbles ask of the chat engine. Rows make one of
// their own (MessageRowContext::makeActions); the app's one calls the main
// window's chat actions, thread operations and prompt menu, and runs their
// tasks without waiting for them (failures go to the error guard). done
// callbacks run when the operation has finished.
class MessageActions {
public:
    virtual ~MessageActions() = default;
    virtual void regenerate() = 0;             // a new alternative of the last answer
    virtual void rewrite() = 0;                // start over after an error answer
    virtual void selectAnswer(bool next) = 0;  // page the last answer's alternatives
    virtual void resendEdited(const ItemRefNo& item, const QString& text) = 0;
    virtual void justEdit(const ItemRefNo& item, const QString& text) = 0;
    virtual void deleteAnswer(const ItemRefNo& item, std::function<void()> done) = 0;
    virtual void openAskAi(std::optional<QString> messageValue) = 0;
    virtual void stopStreaming() = 0;  // the main chat's answer
    virtual void stopVoice() = 0;      // the dictated turn being transcribed
    // Whether the record area is in use (a retry is ignored then).
    virtual bool isRecordAreaActive() const = 0;
    virtual void setClipboardText(const QString& text, std::function<void()> done) = 0;
};

using MessageActionsFactory = std::function<std::shared_ptr<MessageActions>()>;

// What a message row and its bubble use of the app: the clock their views
// are timed on, the main window's chat, the window's geometry, the
// clipboard, the shared chat state (asked whether the main chat streams),
// and the maker of the row's actions. The clock and the controllers outlive
// the rows (the composition root owns them).
struct MessageRowContext {
    platform::Clock& clock;
    QueryChatElementController& chat;
    WindowFeaturesController& window;
    ClipboardController& clipboard;
    const ChatState& chatState;
    MessageActionsFactory makeActions;
};

// The rows' context over the main window's parts, with actions that call the
// main window's chat actions, the thread operations and the prompt menu.
MessageRowContext messageRowContext(const MainWindowParts& parts);

// Passes a selection change of a message to the clipboard controller: a
// selection with text stores the text; no selection stores the empty text;
// a selection without text stores the empty text only when the stored one
// is not already empty.
void reportMessageSelection(ClipboardController& clipboard, bool present, const QString& text);

}  // namespace orvina
