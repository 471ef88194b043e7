#include "src/model/enums/enums.h"

namespace orvina {

namespace {
template <DeclaredEnum E>
E parseOr(const QString& text, E fallback) {
    return enumFromName<E>(text).value_or(fallback);
}
}  // namespace

AIModel aiModelEnumFromString(const QString& text) { return parseOr(text, AIModel::claudeHaiku); }
AICreativity aiCreativityEnumFromString(const QString& text) { return parseOr(text, AICreativity::medium); }
ImageModel imageModelEnumFromString(const QString& text) { return parseOr(text, ImageModel::gpt4v); }
UserSettingType userSettingTypeEnumFromString(const QString& text) { return parseOr(text, UserSettingType::string); }
ThemeType themeTypeEnumFromString(const QString& text) { return parseOr(text, ThemeType::sunset); }
WindowToOpen windowToOpenEnumFromString(const QString& text) { return parseOr(text, WindowToOpen::newChat); }
ShowOrvinaOn showOrvinaOnEnumFromString(const QString& text) { return parseOr(text, ShowOrvinaOn::mouseScreen); }
AutoSwitchInputSource autoSwitchInputSourceEnumFromString(const QString& text) {
    return parseOr(text, AutoSwitchInputSource::value1);
}
PromptCategory promptCategoryEnumFromString(const QString& text) { return parseOr(text, PromptCategory::user); }
MessageOwner messageOwnerEnumFromString(const QString& text) { return parseOr(text, MessageOwner::user); }
MessageType messageTypeEnumFromString(const QString& text) { return parseOr(text, MessageType::generalError); }

HotkeyType hotkeyEnumFromString(const QString& text) {
    if (auto value = enumFromName<HotkeyType>(text)) return *value;
    throw NoSuchElementError("No element");
}

namespace AIModelExtension {
QString longName(AIModel model) {
    switch (model) {
    case AIModel::gpt35: return QStringLiteral("GPT-35 Turbo");
    case AIModel::claudeHaiku: return QStringLiteral("Claude Haiku");
    case AIModel::gpt4: return QStringLiteral("GPT-4o");
    case AIModel::gemini: return QStringLiteral("Gemini 1.5 Pro");
    case AIModel::groqMixtral: return QStringLiteral("Groq Mixtral 8x7B");
    case AIModel::groqLlma: return QStringLiteral("Groq LLaMA3 70B");
    case AIModel::claudeOpus: return QStringLiteral("Claude Opus");
    case AIModel::claudeSonnet: return QStringLiteral("Claude Sonnet");
    }
    return {};
}
}  // namespace AIModelExtension

namespace AICreativityExtension {
QString upperCaseName(AICreativity creativity) {
    switch (creativity) {
    case AICreativity::determinist: return QStringLiteral("Determinist");
    case AICreativity::medium: return QStringLiteral("Medium");
    case AICreativity::creative: return QStringLiteral("Creative");
    }
    return {};
}
}  // namespace AICreativityExtension

namespace ImageModelExtension {
QString longName(ImageModel model) {
    switch (model) {
    case ImageModel::geminiv: return QStringLiteral("Gemini");
    case ImageModel::gpt4v: return QStringLiteral("GPT-4 Visual");
    }
    return {};
}
}  // namespace ImageModelExtension

namespace WindowToOpenExtension {
QString longName(WindowToOpen value) {
    switch (value) {
    case WindowToOpen::recent: return QStringLiteral("Recent");
    case WindowToOpen::newChat: return QStringLiteral("New Chat");
    }
    return {};
}
}  // namespace WindowToOpenExtension

namespace ContentTypesExtension {
QString mapKey(ContentTypes type) {
    switch (type) {
    case ContentTypes::message: return QStringLiteral("messageContent");
    case ContentTypes::clipboard: return QStringLiteral("clipboardContent");
    case ContentTypes::prompt: return QStringLiteral("promptContent");
    case ContentTypes::audio: return QStringLiteral("audioContentPath");
    case ContentTypes::promptTitle: return QStringLiteral("promptTitle");
    case ContentTypes::vision: return QStringLiteral("visionContent");
    }
    return {};
}
}  // namespace ContentTypesExtension

namespace ApiErrorTypeExtension {
MessageOwner messageOwner(ApiErrorType) { return MessageOwner::system; }

MessageType messageType(ApiErrorType error) {
    return error == ApiErrorType::contentLengthExceeded ? MessageType::lengthError : MessageType::generalError;
}

QString errorText(ApiErrorType error) {
    if (error == ApiErrorType::contentLengthExceeded)
        return QStringLiteral(
            "The message you submitted was too long, please reload the conversation and submit something shorter.");
    return QStringLiteral("There was an error generating a response");
}
}  // namespace ApiErrorTypeExtension

namespace MessageTypeExtension {
bool isErrorType(MessageType type) { return type == MessageType::lengthError || type == MessageType::generalError; }
}  // namespace MessageTypeExtension

namespace DictationServiceExtension {
QString serviceName(DictationService service) {
    return service == DictationService::whisper ? QStringLiteral("whisper") : QStringLiteral("deepgram");
}
}  // namespace DictationServiceExtension

QList<AIModel> getBasicModels() { return {AIModel::gpt35, AIModel::claudeHaiku}; }

QList<AIModel> getPremiumModels() {
    return {AIModel::gpt4,     AIModel::gemini,     AIModel::groqMixtral,
            AIModel::groqLlma, AIModel::claudeOpus, AIModel::claudeSonnet};
}

QList<ImageModel> getVisionModels() { return {ImageModel::gpt4v, ImageModel::geminiv}; }

}  // namespace orvina
