#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "src/model/prompts/prompt_model.h"
#include "src/model/thread/message_model.h"

namespace orvina {

// Building and reading the contents map of a message.
namespace FormatterFunctions {

// Texts a message holds while it has no real content: an answer that was
// cancelled or whose transcription failed. "...Stopped!" is the third
// (BasicThreadFunctions::kStoppedText).
inline const QString kGeneratingCancelledText = QStringLiteral("Generating cancelled!");
inline const QString kVoiceTranscriptionErrorText = QStringLiteral("Voice Transcription Error");

// The optional parts of a message; a part that is not given is left out.
struct MessageContentParts {
    std::optional<QStringList> clipboardContents = std::nullopt;  // attached texts; an empty list counts as none
    std::optional<QString> audioContentPath = std::nullopt;       // put in whenever given, even empty
    std::optional<PromptModel> prompt = std::nullopt;
    std::optional<QStringList> visionContent = std::nullopt;  // image paths; put in whenever given
};

// The contents map of a message, keys always in this order, each only when
// present: "messageContent", "promptContent", "promptTitle", "visionContent"
// (a compact JSON array text of the paths), "audioContentPath",
// "clipboardContent" (the blocks of clipboardTextFormatter, concatenated).
// The message text is used unchanged.
MessageContents messageContentBuilder(const QString& message, const MessageContentParts& parts = {});

// One block of attached text: "\n#Supporting Text " (a message that is not
// blank) or "\n#Clipboard Text ", the number only when there are two or
// more blocks, then "\n'''\n", the text unchanged and "\n'''".
QString clipboardTextFormatter(const QString& text, int number, const QString& message, int count);

// True for an empty or placeholder message: no contents at all, or only a
// "messageContent" that, trimmed, is empty or one of the three placeholder texts.
bool isTrashMessage(const MessageModel& message);

}  // namespace FormatterFunctions
}  // namespace orvina
