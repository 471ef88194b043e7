#include "src/model/formatter/formatter_functions.h"

#include "src/model/thread/basic_thread_functions.h"

namespace orvina::FormatterFunctions {

MessageContents messageContentBuilder(const QString& message, const MessageContentParts& parts) {
    MessageContents contents;
    contents.set(ContentTypesExtension::mapKey(ContentTypes::message), message);
    if (parts.prompt) {
        contents.set(ContentTypesExtension::mapKey(ContentTypes::prompt), parts.prompt->promptText);
        contents.set(ContentTypesExtension::mapKey(ContentTypes::promptTitle), parts.prompt->promptTitle);
    }
    if (parts.visionContent) {
        Json paths = Json::array();
        for (const QString& path : *parts.visionContent) paths.push_back(jsonString(path));
        contents.set(ContentTypesExtension::mapKey(ContentTypes::vision), compactJsonText(paths));
    }
    if (parts.audioContentPath)
        contents.set(ContentTypesExtension::mapKey(ContentTypes::audio), *parts.audioContentPath);
    if (parts.clipboardContents && !parts.clipboardContents->isEmpty()) {
        const int count = int(parts.clipboardContents->size());
        QString blocks;
        for (int i = 0; i < count; ++i)
            blocks += clipboardTextFormatter(parts.clipboardContents->at(i), i + 1, message, count);
        contents.set(ContentTypesExtension::mapKey(ContentTypes::clipboard), blocks);
    }
    return contents;
}

QString clipboardTextFormatter(const QString& text, int number, const QString& message, int count) {
    QString block =
        message.trimmed().isEmpty() ? QStringLiteral("\n#Clipboard Text ") : QStringLiteral("\n#Supporting Text ");
    if (count >= 2) block += QString::number(number);
    block += QStringLiteral("\n'''\n");
    block += text;
    block += QStringLiteral("\n'''");
    return block;
}

bool isTrashMessage(const MessageModel& message) {
    const MessageContents& contents = message.messageContents;
    if (contents.isEmpty()) return true;
    const QString* text = contents.get(ContentTypesExtension::mapKey(ContentTypes::message));
    if (!text || contents.size() > 1) return false;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() || trimmed == kGeneratingCancelledText || trimmed == kVoiceTranscriptionErrorText ||
           trimmed == BasicThreadFunctions::kStoppedText;
}

}  // namespace orvina::FormatterFunctions
