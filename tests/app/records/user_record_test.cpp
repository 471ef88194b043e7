#include <gtest/gtest.h>

#include <QUuid>

#include <functional>

#include "src/model/orvi_user/orvi_user.h"
#include "tests/support/fakes.h"
#include "src/services/analytics/analytics_api.h"
#include "src/services/relay/assistant_restapi_quota_model.h"
#include "tests/support/hostile_json.h"

using namespace orvina;

namespace {

// A sign-in answer as the backend sends it, already in the writers' key
// order and compact, so reading and writing it back must give the same text.
const char* kAnswer =
    R"({"userAccountCreatedDate":{"_seconds":1700000000,"_nanoseconds":123000000},"userAccountIsActive":true,)"
    R"("userEmail":"ada@example.org","userName":"Ada Ł.","userNo":"AB12_x-9","userNotificationToken":"tok",)"
    R"("userActionStats":{"DAILY":{"2024":{"05":{"17":{"OrvinaAssistant-gpt4":{"apiName":"OrvinaAssistant-gpt4","usedAmount":2,"actionInputToken":10,"actionOutputToken":20}}}}},)"
    R"("MONTHLY":{"2024":{"05":{"OrvinaAssistant-gpt4":{"apiName":"OrvinaAssistant-gpt4","usedAmount":2,"actionInputToken":10,"actionOutputToken":20}}}},)"
    R"("YEARLY":{"2024":{"OrvinaAssistant-gpt4":{"apiName":"OrvinaAssistant-gpt4","usedAmount":2,"actionInputToken":10,"actionOutputToken":20}}},)"
    R"("TOTAL":{"OrvinaAssistant-gpt4":{"apiName":"OrvinaAssistant-gpt4","usedAmount":7,"actionInputToken":10,"actionOutputToken":20},)"
    R"("OrvinaAssistant-claudeHaiku":{"apiName":"OrvinaAssistant-claudeHaiku","usedAmount":5,"actionInputToken":1,"actionOutputToken":2},)"
    R"("OrvinaAssistant-gpt35":{"apiName":"OrvinaAssistant-gpt35","usedAmount":1,"actionInputToken":0,"actionOutputToken":0},)"
    R"("OrvinaAssistant-gpt4v":{"apiName":"OrvinaAssistant-gpt4v","usedAmount":3,"actionInputToken":0,"actionOutputToken":0},)"
    R"("OrvinaAssistant-claudeOpus":{"apiName":"OrvinaAssistant-claudeOpus","usedAmount":4,"actionInputToken":0,"actionOutputToken":0}}},)"
    R"("userHotkeys":[{"hotkeyType":"quickChat","hotkeyMacro":"{\"keyCode\":\"keyQ\",\"modifiers\":[\"meta\",\"shift\"],\"identifier\":\"0b6c1f0e-8a43-4a8e-9a53-4d7e0e0c1b2a\",\"scope\":\"system\"}"}],)"
    R"("userSettings":[{"settingType":"aiModel","settingName":"aiModel","settingValue":"gpt4"},)"
    R"({"settingType":"bool","settingName":"menuBarIcon","settingValue":true},)"
    R"({"settingType":"themeType","settingName":"themeType","settingValue":"ocean"},)"
    R"({"settingType":"int","settingName":"fontSize","settingValue":14}],)"
    R"("userPhoto":"https://example.org/a.png",)"
    R"("userPrompts":[{"promptCategory":"orvina","promptTitle":"Fix grammar","promptText":"Fix the grammar.","promptExample":"",)"
    R"("promptCreativity":"determinist","promptAiModel":"claudeSonnet","promptHotkey":"{\"keyCode\":\"digit1\",\"modifiers\":[\"alt\"],\"identifier\":\"1c9f0a52-3e54-4bd5-8e0e-9d8f3f7f1a11\",\"scope\":\"system\"}",)"
    R"("promptInlineCall":"fix","promptId":"6f1d2c3b-aaaa-4bbb-8ccc-1234567890ab","isPinned":true},)"
    R"({"promptCategory":"user","promptTitle":"Summarise","promptText":"Summarise in 3 bullets.","promptExample":"e.g.",)"
    R"("promptCreativity":"medium","promptAiModel":"gpt35","promptHotkey":"empty","promptInlineCall":"sum","promptId":"7a7a7a7a-bbbb-4ccc-8ddd-000000000001","isPinned":false}]})";

Json answer() { return Json::parse(kAnswer); }
OrviUserPtr read(const Json& j) { return orviUserFromJson(compactJsonText(j)); }

}  // namespace

TEST(UserRecord, RealisticAnswerReadsAndWritesBackInKeyOrder) {
    auto user = orviUserFromJson(QString::fromUtf8(kAnswer));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userNo, "AB12_x-9");
    EXPECT_EQ(user->userName, QString::fromUtf8("Ada Ł."));
    EXPECT_EQ(user->userAccountCreatedDate, (UserTimestamp{1700000000, 123000000}));
    ASSERT_EQ(user->userSettings.size(), 4);
    ASSERT_TRUE(user->userSettings[0].valueAs<AIModel>());
    EXPECT_EQ(*user->userSettings[0].valueAs<AIModel>(), AIModel::gpt4);
    EXPECT_EQ(user->userSettings[1].boolValue(), true);
    EXPECT_EQ(*user->userSettings[2].valueAs<ThemeType>(), ThemeType::ocean);
    EXPECT_EQ(user->userSettings[3].valueAs<Json>()->get<int>(), 14);
    ASSERT_EQ(user->userHotkeys.size(), 1);
    EXPECT_EQ(user->userHotkeys[0].hotkeyType, HotkeyType::quickChat);
    ASSERT_EQ(user->userPrompts.size(), 2);
    EXPECT_EQ(user->userPrompts[0].promptAiModel, AIModel::claudeSonnet);
    EXPECT_EQ(user->userPrompts[0].isPinned, true);
    EXPECT_EQ(user->userActionStats.daily.size(), 1);

    EXPECT_EQ(compactJsonText(user->toJson()), QString::fromUtf8(kAnswer));
    EXPECT_EQ(userSettingsToJson(user->userSettings), compactJsonText(answer()["userSettings"]));
    EXPECT_EQ(userHotkeysToJson(user->userHotkeys), compactJsonText(answer()["userHotkeys"]));
    EXPECT_EQ(promptModelsToJson(user->userPrompts), compactJsonText(answer()["userPrompts"]));
}

TEST(UserRecord, UsageSumsAddTheModelGroupsOfTotal) {
    auto user = orviUserFromJson(QString::fromUtf8(kAnswer));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userActionStats.basicUsage(), 5 + 1);  // claudeHaiku, gpt35
    EXPECT_EQ(user->userActionStats.proUsage(), 7 + 4);    // gpt4, claudeOpus
    EXPECT_EQ(user->userActionStats.visionUsage(), 3);     // gpt4v; geminiv absent
    UserActionStat empty;
    EXPECT_EQ(empty.basicUsage() + empty.proUsage() + empty.visionUsage(), 0);
}

TEST(UserRecord, FailuresGiveNoRecord) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
    };
    const std::vector<Case> cases = {
        {"created date missing", [](Json& j) { j.erase("userAccountCreatedDate"); }},
        {"created date null", [](Json& j) { j["userAccountCreatedDate"] = nullptr; }},
        {"seconds a float", [](Json& j) { j["userAccountCreatedDate"]["_seconds"] = 1700000000.0; }},
        {"nanoseconds 1e9", [](Json& j) { j["userAccountCreatedDate"]["_nanoseconds"] = 1000000000; }},
        {"nanoseconds negative", [](Json& j) { j["userAccountCreatedDate"]["_nanoseconds"] = -1; }},
        {"seconds before year 1", [](Json& j) { j["userAccountCreatedDate"]["_seconds"] = -62135596801LL; }},
        {"seconds at year 10000", [](Json& j) { j["userAccountCreatedDate"]["_seconds"] = 253402300800LL; }},
        {"active flag a text", [](Json& j) { j["userAccountIsActive"] = "true"; }},
        {"email missing", [](Json& j) { j.erase("userEmail"); }},
        {"name null", [](Json& j) { j["userName"] = nullptr; }},
        {"user number a number", [](Json& j) { j["userNo"] = 12; }},
        {"token missing", [](Json& j) { j.erase("userNotificationToken"); }},
        {"hotkeys missing", [](Json& j) { j.erase("userHotkeys"); }},
        {"hotkeys an object", [](Json& j) { j["userHotkeys"] = Json::object(); }},
        {"hotkey not an object", [](Json& j) { j["userHotkeys"].push_back("quickChat"); }},
        {"hotkey type missing", [](Json& j) { j["userHotkeys"][0].erase("hotkeyType"); }},
        {"hotkey type a number", [](Json& j) { j["userHotkeys"][0]["hotkeyType"] = 3; }},
        {"hotkey macro missing", [](Json& j) { j["userHotkeys"][0].erase("hotkeyMacro"); }},
        {"unknown hotkey's macro missing",
         [](Json& j) { j["userHotkeys"].push_back(Json::parse(R"({"hotkeyType":"screenRecording"})")); }},
        {"settings element null", [](Json& j) { j["userSettings"].push_back(nullptr); }},
        {"setting name missing", [](Json& j) { j["userSettings"][0].erase("settingName"); }},
        {"enum setting value not text", [](Json& j) { j["userSettings"][0]["settingValue"] = 3; }},
        {"theme setting value null", [](Json& j) { j["userSettings"][2]["settingValue"] = nullptr; }},
        {"photo missing", [](Json& j) { j.erase("userPhoto"); }},
        {"prompts missing", [](Json& j) { j.erase("userPrompts"); }},
        {"prompt text missing", [](Json& j) { j["userPrompts"][1].erase("promptText"); }},
        {"prompt model null", [](Json& j) { j["userPrompts"][1]["promptAiModel"] = nullptr; }},
        {"prompt pinned a text", [](Json& j) { j["userPrompts"][1]["isPinned"] = "yes"; }},
    };
    for (const auto& c : cases) {
        Json j = answer();
        c.edit(j);
        EXPECT_FALSE(read(j)) << c.name;
    }
    for (const char* text : {"", "not json", "[1,2]", "null", "\"user\"", "{\"userNo\":\"x\""}) {
        QString error;
        EXPECT_FALSE(orviUserFromJson(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// A backend that adds hotkey (or setting) types this version does not know
// still signs the user in: the unknown hotkeys are left out of what is acted
// on, kept as they came and sent back after the known ones; one console line
// names them, with the backend's text escaped.
TEST(UserRecord, UnknownHotkeyTypesAreKeptAsTheyCameAndNotActedOn) {
    const Json recording = Json::parse(R"({"hotkeyType":"screenRecording","hotkeyMacro":"{\"keyCode\":\"keyR\"}","x":1})");
    const Json empty = Json::parse(R"({"hotkeyType":"","hotkeyMacro":"empty"})");
    const Json escaped = Json::parse(R"({"hotkeyType":"a\u001b[2Jb","hotkeyMacro":""})");
    Json j = answer();
    j["userHotkeys"].insert(j["userHotkeys"].begin(), recording);
    j["userHotkeys"].push_back(empty);
    j["userHotkeys"].push_back(escaped);
    j["userSettings"].push_back(Json::parse(R"({"settingType":"fontSize","settingName":"size","settingValue":3})"));
    j["userSettings"][2]["settingValue"] = "neon";
    for (auto& p : j["userPrompts"]) p["promptAiModel"] = "gpt9";  // named once for both

    test::ConsoleCapture console;
    const OrviUserPtr u = read(j);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->userHotkeys.size(), 1);
    EXPECT_EQ(u->userHotkeys[0].hotkeyType, HotkeyType::quickChat);
    ASSERT_EQ(u->unknownHotkeys.size(), 3);
    EXPECT_EQ(u->unknownHotkeys[0], recording);
    EXPECT_EQ(u->unknownHotkeys[1], empty);
    EXPECT_EQ(u->unknownHotkeys[2], escaped);
    EXPECT_EQ(console.lines,
              QStringList{QString::fromUtf8(
                  "The user record holds what this version does not know, kept as it came (hotkeys of unknown "
                  "types unused, other values read as their defaults): hotkey type \"screenRecording\", hotkey "
                  "type \"\", hotkey type \"a\\u001b[2Jb\", value \"neon\" of setting \"themeType\", "
                  "setting type \"fontSize\", promptAiModel \"gpt9\" of a prompt.")})
        << console.lines.join('\n').toStdString();

    // Written back: the known hotkeys first, then the kept ones unchanged.
    const QString sentBack = userHotkeysToJson(u->userHotkeys, u->unknownHotkeys);
    EXPECT_EQ(sentBack, compactJsonText(Json::array({answer()["userHotkeys"][0], recording, empty, escaped})));
    EXPECT_EQ(compactJsonText(u->toJson()["userHotkeys"]), sentBack);
    EXPECT_EQ(compactJsonText(u->userSettings.back().toJson()),
              R"({"settingType":"fontSize","settingName":"size","settingValue":3})");

    // A record with nothing unknown says nothing.
    console.lines.clear();
    ASSERT_TRUE(read(answer()));
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST(UserRecord, ToleratedValuesReadWithTheirFallbacks) {
    {
        Json j = answer();
        j["userActionStats"] = nullptr;
        auto u = read(j);
        ASSERT_TRUE(u);
        EXPECT_TRUE(u->userActionStats.total.isEmpty() && u->userActionStats.daily.isEmpty());
        EXPECT_EQ(u->userActionStats.proUsage(), 0);
        EXPECT_EQ(compactJsonText(u->toJson()["userActionStats"]),
                  R"({"DAILY":{},"MONTHLY":{},"YEARLY":{},"TOTAL":{}})");
    }
    for (auto edit : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j["userActionStats"]["TOTAL"]["OrvinaAssistant-gpt4"].erase("usedAmount"); },
             [](Json& j) { j["userActionStats"].erase("DAILY"); },
             [](Json& j) { j["userActionStats"]["YEARLY"]["2024"] = 5; },
             [](Json& j) { j.erase("userActionStats"); },
         }) {
        Json j = answer();
        edit(j);
        auto u = read(j);
        ASSERT_TRUE(u);
        EXPECT_TRUE(u->userActionStats.total.isEmpty() && u->userActionStats.monthly.isEmpty());
    }
    {
        Json j = answer();
        auto& leaf = j["userActionStats"]["TOTAL"]["OrvinaAssistant-gpt4"];
        leaf.erase("actionInputToken");
        leaf["actionOutputToken"] = nullptr;
        auto u = read(j);
        ASSERT_TRUE(u);
        const OrviStatsData* d = u->userActionStats.total.get("OrvinaAssistant-gpt4");
        ASSERT_TRUE(d);
        EXPECT_EQ(d->actionInputToken, 0);
        EXPECT_EQ(compactJsonText(d->toJson()),
                  R"({"apiName":"OrvinaAssistant-gpt4","usedAmount":7,"actionInputToken":0,"actionOutputToken":0})");
    }
    {
        Json j = answer();
        j["userSettings"][0] =
            Json::parse(R"({"settingType":"AIMODEL","settingName":"aiModel","settingValue":"GPT4"})");
        j["userSettings"][3] = Json::parse(R"({"settingType":"float","settingName":"zoom","settingValue":1.5})");
        j["userHotkeys"][0]["hotkeyType"] = "quickchat";
        j["userPrompts"][1].erase("isPinned");
        j["userPrompts"][1]["promptAiModel"] = "gpt5";
        j["userPrompts"][1]["promptCategory"] = "nobody";
        j["userPrompts"][1]["unknownKey"] = 1;
        auto u = read(j);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->userHotkeys[0].hotkeyType, HotkeyType::quickChat);
        EXPECT_EQ(compactJsonText(u->userSettings[0].toJson()),
                  R"({"settingType":"aiModel","settingName":"aiModel","settingValue":"gpt4"})");
        EXPECT_EQ(u->userSettings[3].settingType, UserSettingType::string);
        // Read as a plain setting; the type goes back to the backend as it came.
        EXPECT_EQ(compactJsonText(u->userSettings[3].toJson()),
                  R"({"settingType":"float","settingName":"zoom","settingValue":1.5})");
        const PromptModel& p = u->userPrompts[1];
        EXPECT_FALSE(p.isPinned.has_value());
        EXPECT_EQ(p.promptAiModel, AIModel::claudeHaiku);
        EXPECT_EQ(p.promptCategory, PromptCategory::user);
        const Json written = p.toJson();
        EXPECT_EQ(written["isPinned"], false);
        EXPECT_EQ(written["promptAiModel"], "claudeHaiku");
        // What this version does not know goes back to the backend as it came.
        const Json sentBack = p.toBackendJson();
        EXPECT_EQ(sentBack["promptAiModel"], "gpt5");
        EXPECT_EQ(sentBack["promptCategory"], "nobody");
        EXPECT_EQ(sentBack.begin().key(), "promptCategory");
        EXPECT_FALSE(written.contains("unknownKey"));
        EXPECT_EQ(written.begin().key(), "promptCategory");
        EXPECT_EQ((--written.end()).key(), "isPinned");
    }
}

TEST(HotkeyJson, RoundTripKeepsKeyOrderAndNormalises) {
    const QString text =
        R"({"keyCode":"arrowRight","modifiers":["control","alt"],"identifier":"0b6c1f0e-8a43-4a8e-9a53-4d7e0e0c1b2a","scope":"inapp"})";
    auto m = HotkeyMacro::fromText(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->keyCode, "arrowRight");
    EXPECT_EQ(m->modifiers, (QStringList{"control", "alt"}));
    EXPECT_EQ(m->toText(), text);

    // Keys in another order are written back in the fixed order; an unknown
    // scope reads as "system"; a missing identifier gets a fresh UUID.
    auto other = HotkeyMacro::fromText(R"({"scope":"global","modifiers":[],"keyCode":"space"})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->scope, "system");
    const QUuid id(other->identifier);
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(id.version(), QUuid::Random);
    EXPECT_EQ(other->toText(),
              QStringLiteral(R"({"keyCode":"space","modifiers":[],"identifier":"%1","scope":"system"})")
                  .arg(other->identifier));

    for (const char* bad : {"", "empty", "[]", R"({"modifiers":[]})", R"({"keyCode":"keyA"})",
                            R"({"keyCode":"keyA","modifiers":["hyperdrive"]})", R"({"keyCode":1,"modifiers":[]})"})
        EXPECT_FALSE(HotkeyMacro::fromText(QString::fromUtf8(bad))) << bad;
}

TEST(JsonText, LoneSurrogateIsWrittenAsReplacementCharacter) {
    QString broken = QStringLiteral("a");
    broken.append(QChar(0xD800));
    broken.append(QStringLiteral("b"));
    broken.append(QChar(0xDC00));                           // a low surrogate with no high one before it
    QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // a valid pair stays

    auto user = orviUserFromJson(QString::fromUtf8(kAnswer));
    ASSERT_TRUE(user);
    user->userName = broken + emoji;
    user->userPrompts[0].promptTitle = broken;
    QString written;
    ASSERT_NO_THROW(written = compactJsonText(user->toJson()));
    EXPECT_TRUE(
        written.contains(QString::fromUtf8("\"userName\":\"a\xEF\xBF\xBD"
                                           "b\xEF\xBF\xBD\xF0\x9F\x98\x80\"")));
    ASSERT_NO_THROW(written = promptModelsToJson(user->userPrompts));
    EXPECT_TRUE(
        written.contains(QString::fromUtf8("\"promptTitle\":\"a\xEF\xBF\xBD"
                                           "b\xEF\xBF\xBD\"")));
    EXPECT_EQ(jsonString(broken),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(OutsideJson, EveryReaderRefusesHostileInputWithAClearError) {
    using Reader = std::function<QString(const std::string&)>;  // why the input was refused, empty if read
    auto refusal = [](auto read) -> QString {
        try {
            read();
            return {};
        } catch (const JsonRecordError& e) {
            return QString::fromUtf8(e.what());
        }
    };
    const std::vector<std::pair<const char*, Reader>> readers{
        {"user record (bytes)",
         [](const std::string& b) {
             QString why;
             return orviUserFromJson(std::string_view(b), &why) ? QString() : why;
         }},
        {"user record (text)",
         [](const std::string& b) {
             QString why;
             return orviUserFromJson(QString::fromStdString(b), &why) ? QString() : why;
         }},
        {"stored hotkey",
         [](const std::string& b) {
             return HotkeyMacro::fromText(QString::fromStdString(b)) ? QString() : QStringLiteral("refused");
         }},
        {"relay answer",
         [&](const std::string& b) {
             return refusal([&] { assistantRestapiQuotaModelFromJson(QString::fromStdString(b)); });
         }},
        {"analytics answer",
         [](const std::string& b) {
             return AnalyticsApiModel::fromJson(QByteArray::fromStdString(b)) ? QString() : QStringLiteral("refused");
         }},
    };
    for (const auto& input : test::hostileJsonInputs()) {
        for (const auto& [name, read] : readers) {
            SCOPED_TRACE(std::string(input.name) + " / " + name);
            EXPECT_FALSE(read(input.bytes).isEmpty());
        }
        // Where the reason reaches the console, it says what was wrong. (The
        // text readers get the answer already decoded, so bad bytes are
        // U+FFFD there and the record is refused for its content.)
        QString why;
        EXPECT_EQ(orviUserFromJson(std::string_view(input.bytes), &why), nullptr);
        EXPECT_TRUE(why.contains(QLatin1String(input.why))) << why.toStdString();
    }
}
