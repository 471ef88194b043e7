#pragma once

// The closed sets of values shared by the records, settings, backend requests,
// the store and the screens. Values are declared in their fixed order (a
// value's position is its index); the stored form of a value is its declared
// name (enumName), read back by the parsers below.

#include "src/model/enums/enum_names.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace orvina {

// Text model of a thread, a prompt or a request ("groqLlma" is the stored name).
enum class AIModel { gpt35, claudeHaiku, gpt4, gemini, groqMixtral, groqLlma, claudeOpus, claudeSonnet };

// Creativity level of a thread or a prompt.
enum class AICreativity { determinist, medium, creative };

// Model that answers questions about an image.
enum class ImageModel { geminiv, gpt4v };

// Kind of value a user setting holds. "bool" and "int" are C++ keywords, so
// those two values carry a trailing underscore; their stored names stay "bool" and "int".
enum class UserSettingType {
    bool_,
    int_,
    string,
    aiCreativity,
    aiModel,
    imageModel,
    windowToOpen,
    autoSwitchInputSource,
    showOrvinaOn,
    themeType,
};

// Colour theme.
enum class ThemeType { sunset, horizon, sunrise, ocean, forest, midnight };

// What the main-window hotkey opens: the most recent chat or a new one.
enum class WindowToOpen { recent, newChat };

// The screen on which the window opens (a setting value kind only).
enum class ShowOrvinaOn { mouseScreen, activeWindow, primaryScreen };

// A setting value kind only.
enum class AutoSwitchInputSource { value1, value2 };

// Category of a saved prompt: built-in, the user's own, search.
enum class PromptCategory { orvina, user, search };

// Who a chat turn or message belongs to; error messages put into a chat belong to system.
enum class MessageOwner { user, bot, system };

// Kind of a message.
enum class MessageType { vision, assistant, transcribe, clipboard, lengthError, generalError };

// Role of a user hotkey.
enum class HotkeyType { ovWindowOpen, quickChat, quickVoiceChat, textAction, inlineWriter, promptHotkey, visionHotkey };

// The parts of a message's contents map (keys: ContentTypesExtension::mapKey).
enum class ContentTypes { message, clipboard, prompt, audio, promptTitle, vision };

// Why a chat request failed.
enum class ApiErrorType { contentLengthExceeded, generalError };

// Speech-to-text service of a dictation.
enum class DictationService { whisper, deepgram };

// The one window on screen.
enum class WindowType {
    listeningWindow,
    queryWindow,
    quickWindowShort,
    quickWindowLong,
    quickWindowResult,
    loginWindow
};

// Analytics events.
enum class AnalyticsEvent {
    openOrvinaWindow,
    openQuickChat,
    openVoiceChat,
    openTextActions,
    openInlineWriter,
    openScreenCapture,
    createPrompt,
    enableStartup,
    enableDockIcon,
};

// Used by the screens only.
// Thread search page: every thread while the search text is empty, or the matches.
enum class SearchCategory { all, search };
// An attachment: a clipboard text or an image path.
enum class SwipableGridItemType { clipboardContent, visionContent };
// Sign-in options: an e-mail sign-in that no screen offers, then the two offered ones.
enum class LoginOptionsEnum { email, google, apple };

// clang-format off
template <> struct EnumInfo<AIModel> {
    static constexpr std::string_view kTypeName = "AIModel";
    static constexpr std::array<std::string_view, 8> kNames{
        "gpt35", "claudeHaiku", "gpt4", "gemini", "groqMixtral", "groqLlma", "claudeOpus", "claudeSonnet"};
};
template <> struct EnumInfo<AICreativity> {
    static constexpr std::string_view kTypeName = "AICreativity";
    static constexpr std::array<std::string_view, 3> kNames{"determinist", "medium", "creative"};
};
template <> struct EnumInfo<ImageModel> {
    static constexpr std::string_view kTypeName = "ImageModel";
    static constexpr std::array<std::string_view, 2> kNames{"geminiv", "gpt4v"};
};
template <> struct EnumInfo<UserSettingType> {
    static constexpr std::string_view kTypeName = "UserSettingType";
    static constexpr std::array<std::string_view, 10> kNames{
        "bool", "int", "string", "aiCreativity", "aiModel", "imageModel", "windowToOpen",
        "autoSwitchInputSource", "showOrvinaOn", "themeType"};
};
template <> struct EnumInfo<ThemeType> {
    static constexpr std::string_view kTypeName = "ThemeType";
    static constexpr std::array<std::string_view, 6> kNames{"sunset", "horizon", "sunrise", "ocean", "forest", "midnight"};
};
template <> struct EnumInfo<WindowToOpen> {
    static constexpr std::string_view kTypeName = "WindowToOpen";
    static constexpr std::array<std::string_view, 2> kNames{"recent", "newChat"};
};
template <> struct EnumInfo<ShowOrvinaOn> {
    static constexpr std::string_view kTypeName = "ShowOrvinaOn";
    static constexpr std::array<std::string_view, 3> kNames{"mouseScreen", "activeWindow", "primaryScreen"};
};
template <> struct EnumInfo<AutoSwitchInputSource> {
    static constexpr std::string_view kTypeName = "AutoSwitchInputSource";
    static constexpr std::array<std::string_view, 2> kNames{"value1", "value2"};
};
template <> struct EnumInfo<PromptCategory> {
    static constexpr std::string_view kTypeName = "PromptCategory";
    static constexpr std::array<std::string_view, 3> kNames{"orvina", "user", "search"};
};
template <> struct EnumInfo<MessageOwner> {
    static constexpr std::string_view kTypeName = "MessageOwner";
    static constexpr std::array<std::string_view, 3> kNames{"user", "bot", "system"};
};
template <> struct EnumInfo<MessageType> {
    static constexpr std::string_view kTypeName = "MessageType";
    static constexpr std::array<std::string_view, 6> kNames{
        "vision", "assistant", "transcribe", "clipboard", "lengthError", "generalError"};
};
template <> struct EnumInfo<HotkeyType> {
    static constexpr std::string_view kTypeName = "HotkeyType";
    static constexpr std::array<std::string_view, 7> kNames{
        "ovWindowOpen", "quickChat", "quickVoiceChat", "textAction", "inlineWriter", "promptHotkey", "visionHotkey"};
};
template <> struct EnumInfo<ContentTypes> {
    static constexpr std::string_view kTypeName = "ContentTypes";
    static constexpr std::array<std::string_view, 6> kNames{"message", "clipboard", "prompt", "audio", "promptTitle", "vision"};
};
template <> struct EnumInfo<ApiErrorType> {
    static constexpr std::string_view kTypeName = "ApiErrorType";
    static constexpr std::array<std::string_view, 2> kNames{"contentLengthExceeded", "generalError"};
};
template <> struct EnumInfo<DictationService> {
    static constexpr std::string_view kTypeName = "DictationService";
    static constexpr std::array<std::string_view, 2> kNames{"whisper", "deepgram"};
};
template <> struct EnumInfo<WindowType> {
    static constexpr std::string_view kTypeName = "WindowType";
    static constexpr std::array<std::string_view, 6> kNames{
        "listeningWindow", "queryWindow", "quickWindowShort", "quickWindowLong", "quickWindowResult", "loginWindow"};
};
template <> struct EnumInfo<AnalyticsEvent> {
    static constexpr std::string_view kTypeName = "AnalyticsEvent";
    static constexpr std::array<std::string_view, 9> kNames{
        "openOrvinaWindow", "openQuickChat", "openVoiceChat", "openTextActions", "openInlineWriter",
        "openScreenCapture", "createPrompt", "enableStartup", "enableDockIcon"};
};
template <> struct EnumInfo<SearchCategory> {
    static constexpr std::string_view kTypeName = "SearchCategory";
    static constexpr std::array<std::string_view, 2> kNames{"all", "search"};
};
template <> struct EnumInfo<SwipableGridItemType> {
    static constexpr std::string_view kTypeName = "SwipableGridItemType";
    static constexpr std::array<std::string_view, 2> kNames{"clipboardContent", "visionContent"};
};
template <> struct EnumInfo<LoginOptionsEnum> {
    static constexpr std::string_view kTypeName = "LoginOptionsEnum";
    static constexpr std::array<std::string_view, 3> kNames{"email", "google", "apple"};
};
// clang-format on

// Parsers: a stored name, matched without regard to letter case and never
// trimmed; a text that names no value gives the parser's fixed fallback.
AIModel aiModelEnumFromString(const QString& text);                              // claudeHaiku
AICreativity aiCreativityEnumFromString(const QString& text);                    // medium
ImageModel imageModelEnumFromString(const QString& text);                        // gpt4v
UserSettingType userSettingTypeEnumFromString(const QString& text);              // string
ThemeType themeTypeEnumFromString(const QString& text);                          // sunset
WindowToOpen windowToOpenEnumFromString(const QString& text);                    // newChat
ShowOrvinaOn showOrvinaOnEnumFromString(const QString& text);                    // mouseScreen
AutoSwitchInputSource autoSwitchInputSourceEnumFromString(const QString& text);  // value1
PromptCategory promptCategoryEnumFromString(const QString& text);                // user
MessageOwner messageOwnerEnumFromString(const QString& text);                    // user
MessageType messageTypeEnumFromString(const QString& text);                      // generalError

// The hotkey parser has no fallback: a text that names no HotkeyType throws
// NoSuchElementError, which makes the hotkey (and the user record holding it) unreadable.
class NoSuchElementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
HotkeyType hotkeyEnumFromString(const QString& text);

// Display labels, error texts and per-value tables.
namespace AIModelExtension {
QString longName(AIModel model);  // "GPT-35 Turbo", "Claude Haiku", ...
}
namespace AICreativityExtension {
QString upperCaseName(AICreativity creativity);  // "Determinist", "Medium", "Creative"
}
namespace ImageModelExtension {
QString longName(ImageModel model);  // "Gemini", "GPT-4 Visual"
}
namespace WindowToOpenExtension {
QString longName(WindowToOpen value);  // "Recent", "New Chat"
}
namespace ContentTypesExtension {
// Key of the part in a message's contents map ("messageContent", ...).
QString mapKey(ContentTypes type);
}  // namespace ContentTypesExtension
namespace ApiErrorTypeExtension {
MessageOwner messageOwner(ApiErrorType error);  // always system
MessageType messageType(ApiErrorType error);    // lengthError / generalError
QString errorText(ApiErrorType error);          // the text of the error message put into the chat
}  // namespace ApiErrorTypeExtension
namespace MessageTypeExtension {
bool isErrorType(MessageType type);  // lengthError and generalError
}
namespace DictationServiceExtension {
QString serviceName(DictationService service);  // "whisper", "deepgram"
}

// Model groups; each call gives a new list in this order.
QList<AIModel> getBasicModels();      // gpt35, claudeHaiku
QList<AIModel> getPremiumModels();    // gpt4, gemini, groqMixtral, groqLlma, claudeOpus, claudeSonnet
QList<ImageModel> getVisionModels();  // gpt4v, geminiv (not the declared order)

}  // namespace orvina
