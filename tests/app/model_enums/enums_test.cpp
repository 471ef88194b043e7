#include <gtest/gtest.h>

#include <functional>

#include "src/model/enums/enums.h"

using namespace orvina;

namespace {

// One parser seen through names: it reads a text and gives the stored name of
// the value it found.
struct ParserCase {
    const char* parser;
    std::function<QString(const QString&)> parse;
    QStringList declared;  // every value's stored name, in declared order
    QString fallback;
    QString typeName;
};

template <DeclaredEnum E>
ParserCase parserCase(const char* name, E (*parse)(const QString&), E fallback) {
    QStringList declared;
    for (E v : enumValues<E>()) declared << enumName(v);
    return {name, [parse](const QString& text) { return enumName(parse(text)); }, declared, enumName(fallback),
            enumText(fallback).section(u'.', 0, 0)};
}

std::vector<ParserCase> allParsersWithFallback() {
    return {
        parserCase("aiModelEnumFromString", aiModelEnumFromString, AIModel::claudeHaiku),
        parserCase("aiCreativityEnumFromString", aiCreativityEnumFromString, AICreativity::medium),
        parserCase("imageModelEnumFromString", imageModelEnumFromString, ImageModel::gpt4v),
        parserCase("userSettingTypeEnumFromString", userSettingTypeEnumFromString, UserSettingType::string),
        parserCase("themeTypeEnumFromString", themeTypeEnumFromString, ThemeType::sunset),
        parserCase("windowToOpenEnumFromString", windowToOpenEnumFromString, WindowToOpen::newChat),
        parserCase("showOrvinaOnEnumFromString", showOrvinaOnEnumFromString, ShowOrvinaOn::mouseScreen),
        parserCase("autoSwitchInputSourceEnumFromString", autoSwitchInputSourceEnumFromString,
                   AutoSwitchInputSource::value1),
        parserCase("promptCategoryEnumFromString", promptCategoryEnumFromString, PromptCategory::user),
        parserCase("messageOwnerEnumFromString", messageOwnerEnumFromString, MessageOwner::user),
        parserCase("messageTypeEnumFromString", messageTypeEnumFromString, MessageType::generalError),
    };
}

QString mixedCase(const QString& s) {
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = (i % 2) ? out[i].toUpper() : out[i].toLower();
    return out;
}

}  // namespace

TEST(EnumParsers, EveryValueReadsInAnyLetterCaseAndIsWrittenBackAsDeclared) {
    for (const ParserCase& p : allParsersWithFallback()) {
        for (const QString& name : p.declared) {
            for (const QString& text : {name, name.toUpper(), name.toLower(), mixedCase(name)})
                EXPECT_EQ(p.parse(text), name) << p.parser << " of " << text.toStdString();
        }
    }
}

TEST(EnumParsers, UnknownEmptyPaddedOrQualifiedTextsGiveTheFallback) {
    for (const ParserCase& p : allParsersWithFallback()) {
        QStringList texts{"", " ", "unknown", "null"};
        for (const QString& name : p.declared) {
            texts << u' ' + name << name + u' ' << name + u'\n' << u'\t' + name;
            // The text form "Enum.value" is not a stored name.
            texts << p.typeName + u'.' + name;
        }
        for (const QString& text : texts)
            EXPECT_EQ(p.parse(text), p.fallback) << p.parser << " of \"" << text.toStdString() << '"';
    }
}

TEST(EnumParsers, CasesNamedForParticularParsers) {
    for (const char* text : {"GPT35", "gpt35", "Gpt35"}) EXPECT_EQ(aiModelEnumFromString(text), AIModel::gpt35);
    EXPECT_EQ(aiModelEnumFromString(" gpt35"), AIModel::claudeHaiku);
    EXPECT_EQ(aiModelEnumFromString("AIModel.gpt35"), AIModel::claudeHaiku);
    EXPECT_EQ(aiCreativityEnumFromString("AICreativity.creative"), AICreativity::medium);
    EXPECT_EQ(themeTypeEnumFromString("dusk"), ThemeType::sunset);
    EXPECT_EQ(userSettingTypeEnumFromString("float"), UserSettingType::string);
    EXPECT_EQ(userSettingTypeEnumFromString("BOOL"), UserSettingType::bool_);
    EXPECT_EQ(userSettingTypeEnumFromString("Int"), UserSettingType::int_);
    EXPECT_EQ(enumName(aiModelEnumFromString("CLAUDEHAIKU")), "claudeHaiku");
    EXPECT_EQ(enumName(aiModelEnumFromString("groqllma")), "groqLlma");
}

TEST(EnumParsers, LetterCaseIsFoldedByUnicodeUpperCasing) {
    // Dotless i and long s upper-case to I and S, so they match.
    EXPECT_EQ(hotkeyEnumFromString(QString::fromUtf8("qu\u0131ckChat")), HotkeyType::quickChat);
    EXPECT_EQ(promptCategoryEnumFromString(QString::fromUtf8("\u017Fearch")), PromptCategory::search);
    EXPECT_EQ(aiModelEnumFromString(QString::fromUtf8("gem\u0131n\u0131")), AIModel::gemini);
    // The Kelvin sign and the dotted capital I are upper case already and stay
    // unlike K and I; only lower-casing would have matched them.
    EXPECT_THROW(hotkeyEnumFromString(QString::fromUtf8("quic\u212AChat")), NoSuchElementError);
    EXPECT_EQ(aiModelEnumFromString(QString::fromUtf8("gem\u0130n\u0130")), AIModel::claudeHaiku);
    // Full-width letters are other characters altogether.
    EXPECT_EQ(themeTypeEnumFromString(QString::fromUtf8("\uFF4F\uFF43\uFF45\uFF41\uFF4E")), ThemeType::sunset);
}

TEST(EnumParsers, HotkeyParserHasNoFallback) {
    for (HotkeyType v : enumValues<HotkeyType>()) {
        EXPECT_EQ(hotkeyEnumFromString(enumName(v)), v);
        EXPECT_EQ(hotkeyEnumFromString(enumName(v).toUpper()), v);
    }
    for (const char* text : {"", " quickChat", "HotkeyType.quickChat", "screenCapture"})
        EXPECT_THROW(hotkeyEnumFromString(text), NoSuchElementError) << text;
}

TEST(EnumNames, DeclaredOrderTextFormAndPositions) {
    EXPECT_EQ(enumText(AIModel::gpt35), "AIModel.gpt35");
    EXPECT_EQ(enumText(UserSettingType::bool_), "UserSettingType.bool");
    EXPECT_EQ(enumNameStd(UserSettingType::int_), "int");
    EXPECT_EQ(enumIndex(AIModel::claudeSonnet), 7);
    EXPECT_EQ(enumFromIndex<ThemeType>(5), ThemeType::midnight);
    EXPECT_EQ(enumFromIndex<ThemeType>(6), std::nullopt);
    EXPECT_EQ(enumFromIndex<ThemeType>(-1), std::nullopt);

    auto names = [](auto values) {
        QStringList out;
        for (auto v : values) out << enumName(v);
        return out.join(u',');
    };
    EXPECT_EQ(names(enumValues<AIModel>()),
              "gpt35,claudeHaiku,gpt4,gemini,groqMixtral,groqLlma,claudeOpus,claudeSonnet");
    EXPECT_EQ(names(enumValues<MessageType>()), "vision,assistant,transcribe,clipboard,lengthError,generalError");
    EXPECT_EQ(
        names(enumValues<UserSettingType>()),
        "bool,int,string,aiCreativity,aiModel,imageModel,windowToOpen,autoSwitchInputSource,showOrvinaOn,themeType");
    EXPECT_EQ(names(enumValues<WindowType>()),
              "listeningWindow,queryWindow,quickWindowShort,quickWindowLong,quickWindowResult,loginWindow");
    EXPECT_EQ(names(enumValues<AnalyticsEvent>()),
              "openOrvinaWindow,openQuickChat,openVoiceChat,openTextActions,openInlineWriter,openScreenCapture,"
              "createPrompt,enableStartup,enableDockIcon");
    EXPECT_EQ(names(enumValues<LoginOptionsEnum>()).section(u',', 1), "google,apple");
}

TEST(EnumLabels, LabelsAndTablesByValue) {
    QStringList models;
    for (AIModel m : enumValues<AIModel>()) models << AIModelExtension::longName(m);
    EXPECT_EQ(models, QStringList({"GPT-35 Turbo", "Claude Haiku", "GPT-4o", "Gemini 1.5 Pro", "Groq Mixtral 8x7B",
                                   "Groq LLaMA3 70B", "Claude Opus", "Claude Sonnet"}));
    QStringList creativity;
    for (AICreativity c : enumValues<AICreativity>()) creativity << AICreativityExtension::upperCaseName(c);
    EXPECT_EQ(creativity, QStringList({"Determinist", "Medium", "Creative"}));
    EXPECT_EQ(ImageModelExtension::longName(ImageModel::geminiv), "Gemini");
    EXPECT_EQ(ImageModelExtension::longName(ImageModel::gpt4v), "GPT-4 Visual");
    EXPECT_EQ(WindowToOpenExtension::longName(WindowToOpen::recent), "Recent");
    EXPECT_EQ(WindowToOpenExtension::longName(WindowToOpen::newChat), "New Chat");

    QStringList keys;
    for (ContentTypes t : enumValues<ContentTypes>()) keys << ContentTypesExtension::mapKey(t);
    EXPECT_EQ(keys, QStringList({"messageContent", "clipboardContent", "promptContent", "audioContentPath",
                                 "promptTitle", "visionContent"}));

    EXPECT_EQ(DictationServiceExtension::serviceName(DictationService::whisper), "whisper");
    EXPECT_EQ(DictationServiceExtension::serviceName(DictationService::deepgram), "deepgram");

    for (MessageType t : enumValues<MessageType>())
        EXPECT_EQ(MessageTypeExtension::isErrorType(t), t == MessageType::lengthError || t == MessageType::generalError)
            << enumName(t).toStdString();
}

TEST(EnumLabels, ApiErrorsBecomeSystemErrorMessages) {
    using namespace ApiErrorTypeExtension;
    EXPECT_EQ(messageOwner(ApiErrorType::contentLengthExceeded), MessageOwner::system);
    EXPECT_EQ(messageOwner(ApiErrorType::generalError), MessageOwner::system);
    EXPECT_EQ(messageType(ApiErrorType::contentLengthExceeded), MessageType::lengthError);
    EXPECT_EQ(messageType(ApiErrorType::generalError), MessageType::generalError);
    EXPECT_EQ(errorText(ApiErrorType::contentLengthExceeded),
              "The message you submitted was too long, please reload the conversation and submit something shorter.");
    EXPECT_EQ(errorText(ApiErrorType::generalError), "There was an error generating a response");
}

TEST(EnumGroups, GroupsInTheirOwnOrderAndFreshEachCall) {
    EXPECT_EQ(getBasicModels(), QList<AIModel>({AIModel::gpt35, AIModel::claudeHaiku}));
    EXPECT_EQ(getPremiumModels(), QList<AIModel>({AIModel::gpt4, AIModel::gemini, AIModel::groqMixtral,
                                                  AIModel::groqLlma, AIModel::claudeOpus, AIModel::claudeSonnet}));
    EXPECT_EQ(getVisionModels(), QList<ImageModel>({ImageModel::gpt4v, ImageModel::geminiv}));
    // Basic and premium together cover every text model once.
    EXPECT_EQ(getBasicModels().size() + getPremiumModels().size(), qsizetype(enumCount<AIModel>()));
    QList<AIModel> mine = getBasicModels();
    mine.clear();
    EXPECT_EQ(getBasicModels().size(), 2);
}
