#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvina {

class ClipboardController;

// What message rows and bubbles ask of the chat engine. Rows make one of
// their own (messageActionsFactory()); the default one calls the main
// window's chat actions, thread operations and prompt menu, created on first
// use, and runs their tasks without waiting for them (failures go to the
// error guard). done callbacks run when the operation has finished.
class MessageActions {
public:
    virtual ~MessageActions() = default;
    virtual void regenerate() = 0;             // a new alternative of the last answer
    virtual void rewrite() = 0;                // start over after an error answer
    virtual void selectAnswer(bool next) = 0;  // page the last answer's alternatives
    virtual void resendEdited(const QString& messagesRefNo, const QString& text) = 0;
    virtual void justEdit(const QString& messagesRefNo, const QString& text) = 0;
    virtual void deleteAnswer(const QString& messagesRefNo, std::function<void()> done) = 0;
    virtual void openAskAi(std::optional<QString> messageValue) = 0;
    virtual void stopStreaming() = 0;  // the main chat's answer
    virtual void stopVoice() = 0;      // the dictated turn being transcribed
    // Whether the record area is in use (a retry is ignored then).
    virtual bool isRecordAreaActive() const = 0;
    virtual void setClipboardText(const QString& text, std::function<void()> done) = 0;
};

using MessageActionsFactory = std::function<std::shared_ptr<MessageActions>()>;
// Makes the actions of a new row; tests install another factory.
std::shared_ptr<MessageActions> makeMessageActions();
void setMessageActionsFactory(MessageActionsFactory factory);

// Passes a selection change of a message to the clipboard controller: a
// selection with text stores the text; no selection stores the empty text;
// a selection without text stores the empty text only when the stored one
// is not already empty.
void reportMessageSelection(ClipboardController& clipboard, bool present, const QString& text);

}  // namespace orvina
