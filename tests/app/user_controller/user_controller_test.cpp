#include <gtest/gtest.h>

#include "engine/engine.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/base/host_channels.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/user_builders.h"

using namespace orvina;
using namespace orvina::test;
using engine::Value;
using engine::ValueMap;

namespace {

QString hk(const QString& key, const QStringList& modifiers, const QString& id) {
    return HotkeyMacro{key, modifiers, id, "system"}.toText();
}

UserSetting boolSetting(const QString& name, bool value) { return {UserSettingType::bool_, name, Json(value)}; }

PromptModel prompt(const QString& id, std::optional<bool> pinned = {}, const QString& hotkey = "empty") {
    PromptModel p = makePrompt(id, "title " + id, hotkey, pinned);
    p.promptText = "text " + id;
    p.promptCreativity = AICreativity::creative;
    return p;
}

OrviUserPtr makeUser(QList<UserSetting> settings = {boolSetting("menuBarIcon", true)}, QList<UserHotkey> hotkeys = {},
                     QList<PromptModel> prompts = {}) {
    auto u = signedInUserPtr("A1", std::move(settings));
    u->userHotkeys = std::move(hotkeys);
    u->userPrompts = std::move(prompts);
    return u;
}

QStringList ids(const QList<PromptModel>& prompts) {
    QStringList out;
    for (const auto& p : prompts) out << p.promptId;
    return out;
}

class UserControllerTest : public ::testing::Test {
protected:
    UserControllerTest() : peer(engine.hostMessenger()) {
        peer.listen(channels::kWindowOperation);
        peer.listen(channels::kDataTransfer);
        peer.listen(channels::kAuth);
        engine.hostLaunchFinished();
        c.listen(&ctx, [this] { ++notifications; });
    }

    // Installs a record and forgets what that sent and announced.
    void install(OrviUserPtr user) {
        c.changeUser(std::move(user));
        test::drainEvents();
        peer.clear();
        notifications = 0;
    }

    engine::Engine engine;
    test::RecordingPeer peer;
    OrviUserController c{std::make_shared<HostChannels>(engine.appMessenger())};
    QObject ctx;
    int notifications = 0;
};

}  // namespace

TEST_F(UserControllerTest, SettingAUserSendsTheMenuBarLabelsThenTheDockIconCall) {
    const QList<UserHotkey> hotkeys = {
        {HotkeyType::ovWindowOpen, hk("keyO", {"meta", "shift"}, "a")},
        {HotkeyType::quickVoiceChat, hk("enter", {"alt"}, "b")},
        {HotkeyType::textAction, hk("keyT", {"alt"}, "c")},
    };
    struct Case {
        bool menuBarIcon;
        QString dockCall;
    };
    for (const auto& [menuBarIcon, dockCall] :
         {Case{true, "setDockIconVisible"}, Case{false, "setDockIconUnvisible"}}) {
        SCOPED_TRACE(dockCall.toStdString());
        peer.clear();
        c.changeUser(makeUser({boolSetting("menuBarIcon", menuBarIcon)}, hotkeys));
        ASSERT_TRUE(test::waitUntil([&] { return peer.calls().size() >= 2; }));
        test::drainEvents();
        ASSERT_EQ(peer.calls().size(), 2u);
        EXPECT_EQ(peer.calls()[0].channel, channels::kDataTransfer);
        EXPECT_EQ(peer.calls()[0].method, "sendMenuBarDatas");
        // Blanks removed and lower-cased; the quick-chat placeholder comes from "  Record Hotkey  ".
        EXPECT_EQ(peer.calls()[0].arguments, Value(ValueMap{{"openOrvina", "⌘⇧o"},
                                                            {"quickChat", "recordhotkey"},
                                                            {"quickVoice", QString::fromUtf16(u"⌥\u21A9\uFE0E")}}));
        EXPECT_EQ(peer.calls()[1].channel, channels::kWindowOperation);
        EXPECT_EQ(peer.calls()[1].method, dockCall);
        EXPECT_EQ(peer.calls()[1].arguments, Value());
    }
    EXPECT_EQ(notifications, 2);
}

TEST_F(UserControllerTest, SettingAUserAddsTheModelSettingOnlyWhenMissing) {
    auto user = makeUser({boolSetting("menuBarIcon", true), {UserSettingType::int_, "fontSize", Json(14)}});
    c.changeUser(user);
    EXPECT_EQ(c.orviUser(), user);
    ASSERT_EQ(user->userSettings.size(), 3);
    EXPECT_EQ(user->userSettings[2].settingType, UserSettingType::aiModel);
    EXPECT_EQ(user->userSettings[2].settingName, "aiModel");
    EXPECT_EQ(*user->userSettings[2].valueAs<AIModel>(), AIModel::claudeHaiku);
    EXPECT_EQ(c.getAiModel(), AIModel::claudeHaiku);

    // A model setting under another name counts: nothing is added, and it serves the getter.
    auto other =
        makeUser({{UserSettingType::aiModel, "preferredModel", AIModel::gpt4}, boolSetting("menuBarIcon", true)});
    c.changeUser(other);
    EXPECT_EQ(other->userSettings.size(), 2);
    EXPECT_EQ(c.getAiModel(), AIModel::gpt4);
}

TEST_F(UserControllerTest, AUserWithoutABoolDockSettingIsRefusedAfterTheLabelsWereSent) {
    auto first = makeUser();
    install(first);
    struct Case {
        const char* name;
        QList<UserSetting> settings;
    };
    const std::vector<Case> cases = {
        {"no setting", {}},
        {"a text value", {{UserSettingType::bool_, "menuBarIcon", Json("true")}}},
        {"another kind", {{UserSettingType::string, "menuBarIcon", Json(true)}}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        peer.clear();
        auto refused = makeUser(cs.settings);
        EXPECT_ANY_THROW(c.changeUser(refused));
        test::drainEvents();
        EXPECT_EQ(peer.methods(), std::vector<QString>{"sendMenuBarDatas"});
        EXPECT_EQ(refused->userSettings.last().settingName, "aiModel");
        EXPECT_EQ(c.orviUser(), first);
        EXPECT_EQ(notifications, 0);
    }
}

TEST_F(UserControllerTest, GettersAndTheirFallbacks) {
    // Before any record, every operation but changeUser fails.
    EXPECT_THROW(c.getAiModel(), OrviUserError);
    EXPECT_THROW(c.getUserPrompts(), OrviUserError);
    EXPECT_THROW(c.changeSetting(boolSetting("cloudSync", true)), OrviUserError);
    EXPECT_EQ(c.themeColor(), AppColors::instance().midnightThemeColor);

    install(makeUser());
    EXPECT_EQ(c.getAiModel(), AIModel::claudeHaiku);
    EXPECT_EQ(c.getAiCreativity(), AICreativity::medium);
    EXPECT_EQ(c.getImageModel(), ImageModel::gpt4v);
    EXPECT_EQ(c.getWindowToOpen(), WindowToOpen::newChat);
    EXPECT_EQ(c.getThemeType(), ThemeType::midnight);
    EXPECT_FALSE(c.getIsCloudSync());
    EXPECT_EQ(c.getUserEmail(), "ada@example.org");
    EXPECT_EQ(c.getOrviUserNo(), "A1");

    install(makeUser({boolSetting("menuBarIcon", false),
                      {UserSettingType::aiCreativity, "x", AICreativity::determinist},
                      {UserSettingType::aiCreativity, "aiCreativity", AICreativity::creative},
                      {UserSettingType::imageModel, "imageModel", ImageModel::geminiv},
                      {UserSettingType::windowToOpen, "windowToOpen", WindowToOpen::recent},
                      {UserSettingType::themeType, "themeType", ThemeType::forest},
                      {UserSettingType::string, "cloudSync", Json(true)},  // not a bool setting
                      boolSetting("cloudSync", true)}));
    EXPECT_EQ(c.getAiCreativity(), AICreativity::determinist);  // the first of its kind
    EXPECT_EQ(c.getImageModel(), ImageModel::geminiv);
    EXPECT_EQ(c.getWindowToOpen(), WindowToOpen::recent);
    EXPECT_EQ(c.getThemeType(), ThemeType::forest);
    EXPECT_EQ(c.themeColor(), AppColors::instance().forestThemeColor);
    EXPECT_TRUE(c.getIsCloudSync());
    // The record's own list, not a copy.
    EXPECT_EQ(&c.getUserPrompts(), &c.orviUser()->userPrompts);

    install(makeUser({boolSetting("menuBarIcon", false), {UserSettingType::bool_, "cloudSync", Json(1)}}));
    EXPECT_THROW(c.getIsCloudSync(), OrviUserError);
}

TEST_F(UserControllerTest, ThemeColoursPerTheme) {
    struct Case {
        ThemeType theme;
        int a, r, g, b;
    };
    const std::vector<Case> cases = {
        {ThemeType::sunset, 3, 236, 56, 136},  {ThemeType::horizon, 2, 13, 13, 13},
        {ThemeType::sunrise, 3, 238, 182, 37}, {ThemeType::ocean, 3, 53, 104, 228},
        {ThemeType::forest, 3, 48, 178, 190},  {ThemeType::midnight, 3, 130, 67, 230},
    };
    install(makeUser());
    for (const auto& cs : cases) {
        SCOPED_TRACE(enumNameStd(cs.theme));
        c.changeSetting({UserSettingType::themeType, "themeType", cs.theme});
        EXPECT_EQ(c.themeColor(), qRgba(cs.r, cs.g, cs.b, cs.a));
        EXPECT_EQ(static_cast<const ThemeColorSource&>(c).themeColor(), c.themeColorReturn());
    }
}

TEST_F(UserControllerTest, ChangeSettingReplacesByNameOrAppends) {
    install(makeUser({boolSetting("menuBarIcon", true), {UserSettingType::themeType, "themeType", ThemeType::ocean}}));
    EXPECT_EQ(c.themeColor(), AppColors::instance().oceanThemeColor);

    c.changeSetting({UserSettingType::themeType, "themeType", ThemeType::sunset});
    EXPECT_EQ(c.themeColor(), AppColors::instance().sunsetThemeColor);
    EXPECT_EQ(notifications, 1);

    // Matched by name alone: the stored kind and name stay.
    c.changeSetting({UserSettingType::string, "menuBarIcon", Json(false)});
    const auto& settings = c.orviUser()->userSettings;
    EXPECT_EQ(settings[0].settingType, UserSettingType::bool_);
    EXPECT_EQ(settings[0].boolValue(), false);

    c.changeSetting(boolSetting("startUp", true));
    ASSERT_EQ(settings.size(), 4);  // menuBarIcon, themeType, aiModel, startUp
    EXPECT_EQ(settings[3].settingName, "startUp");
    EXPECT_EQ(notifications, 3);
    // Nothing but the record changed hands: no channel call.
    test::drainEvents();
    EXPECT_TRUE(peer.calls().empty());
}

TEST_F(UserControllerTest, PlainPromptsArePutPinnedFirst) {
    struct Case {
        const char* name;
        PromptModel saved;
        QStringList after;
    };
    PromptModel pinnedU2 = prompt("U2", true);
    pinnedU2.promptTitle = "pinned copy";
    const std::vector<Case> cases = {
        {"new unpinned", prompt("N"), {"P1", "U1", "U2", "N"}},
        {"new pinned", prompt("N", true), {"P1", "N", "U1", "U2"}},
        {"U2 replaced by a pinned copy", pinnedU2, {"P1", "U2", "U1"}},
        {"P1 unpinned in place", prompt("P1", false), {"P1", "U1", "U2"}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        install(
            makeUser({boolSetting("menuBarIcon", true)}, {}, {prompt("P1", true), prompt("U1"), prompt("U2", false)}));
        c.changePrompts(cs.saved);
        EXPECT_EQ(ids(c.getUserPrompts()), cs.after);
        EXPECT_EQ(notifications, 1);
    }
    install(makeUser({boolSetting("menuBarIcon", true)}, {}, {prompt("P1", true), prompt("U1"), prompt("U2")}));
    c.changePrompts(pinnedU2);
    EXPECT_EQ(c.getUserPrompts()[1].promptTitle, "pinned copy");
}

TEST_F(UserControllerTest, APromptWithAHotkeyGoesThroughTheChecker) {
    const QString userKey = hk("keyJ", {"alt"}, "user");
    const QString promptKey = hk("keyJ", {"alt"}, "prompt");
    install(makeUser({boolSetting("menuBarIcon", true)},
                     {{HotkeyType::quickChat, userKey}, {HotkeyType::ovWindowOpen, hk("keyO", {"alt"}, "o")}},
                     {prompt("U1"), prompt("P1", true)}));
    c.changePrompts(prompt("N", true, promptKey));
    // The clashing user hotkey is gone, and the order the checker gives is kept (no pinned-first sort).
    ASSERT_EQ(c.orviUser()->userHotkeys.size(), 1);
    EXPECT_EQ(c.orviUser()->userHotkeys[0].hotkeyType, HotkeyType::ovWindowOpen);
    EXPECT_EQ(ids(c.getUserPrompts()), QStringList({"U1", "P1", "N"}));
    EXPECT_EQ(c.getUserPrompts()[2].promptHotkey, promptKey);
    EXPECT_EQ(notifications, 1);
}

TEST_F(UserControllerTest, PromptLookupAndTheAdHocPrompt) {
    install(makeUser({boolSetting("menuBarIcon", true), {UserSettingType::aiModel, "aiModel", AIModel::gemini}}, {},
                     {prompt("customPrompt"), prompt("a")}));
    for (const QString& id : {QString("customPrompt"), QString("unknown")}) {
        SCOPED_TRACE(id.toStdString());
        const PromptModel p = c.getPromptFromPromptId(PromptId(id), "typed text");
        EXPECT_EQ(p.promptCategory, PromptCategory::user);
        EXPECT_EQ(p.promptTitle, "Custom Prompt");
        EXPECT_EQ(p.promptText, "typed text");
        EXPECT_EQ(p.promptExample, "");
        EXPECT_EQ(p.promptCreativity, AICreativity::medium);
        EXPECT_EQ(p.promptAiModel, AIModel::gemini);
        EXPECT_EQ(p.promptHotkey, "");
        EXPECT_EQ(p.promptInlineCall, "");
        EXPECT_EQ(p.promptId, "customPrompt");
        EXPECT_FALSE(p.isPinned.has_value());
    }
    EXPECT_EQ(c.getPromptFromPromptId(PromptId("a"), "typed").promptText, "text a");
    EXPECT_EQ(c.getUserPrompts().size(), 2);
    EXPECT_EQ(notifications, 0);
}

TEST_F(UserControllerTest, PromptFieldUpdates) {
    install(makeUser({boolSetting("menuBarIcon", true)}, {}, {prompt("a"), prompt("b", true), prompt("a")}));
    c.updatePromptTitle(PromptId("a"), "T");
    c.updatePromptText(PromptId("a"), "X");
    c.updatePromptAiModel(PromptId("a"), AIModel::claudeOpus);
    c.updatePromptCreativity(PromptId("a"), AICreativity::determinist);
    c.updatePromptHotkey(PromptId("a"), hk("keyZ", {"alt"}, "z"));
    c.updatePromptPinnedValue(PromptId("a"), true);  // not reordered
    const auto& prompts = c.getUserPrompts();
    EXPECT_EQ(prompts[0].promptTitle, "T");
    EXPECT_EQ(prompts[0].promptText, "X");
    EXPECT_EQ(prompts[0].promptAiModel, AIModel::claudeOpus);
    EXPECT_EQ(prompts[0].promptCreativity, AICreativity::determinist);
    EXPECT_EQ(prompts[0].promptHotkey, hk("keyZ", {"alt"}, "z"));
    EXPECT_EQ(prompts[0].isPinned, std::optional<bool>(true));
    EXPECT_EQ(prompts[2].promptTitle, "title a");  // only the first with the id
    EXPECT_EQ(ids(prompts), QStringList({"a", "b", "a"}));
    EXPECT_EQ(notifications, 6);

    c.updatePromptPinnedValue(PromptId("b"), std::nullopt);
    EXPECT_FALSE(prompts[1].isPinned.has_value());

    notifications = 0;
    c.updatePromptPinnedValue(PromptId("none"), true);
    EXPECT_THROW(c.updatePromptTitle(PromptId("none"), "T"), NoSuchElementError);
    EXPECT_THROW(c.updatePromptText(PromptId("none"), "T"), NoSuchElementError);
    EXPECT_THROW(c.updatePromptAiModel(PromptId("none"), AIModel::gpt4), NoSuchElementError);
    EXPECT_THROW(c.updatePromptCreativity(PromptId("none"), AICreativity::medium), NoSuchElementError);
    EXPECT_THROW(c.updatePromptHotkey(PromptId("none"), "empty"), NoSuchElementError);
    EXPECT_EQ(notifications, 0);

    c.removePrompt(PromptId("a"));
    EXPECT_EQ(ids(prompts), QStringList({"b"}));
    c.removePrompt(PromptId("none"));
    EXPECT_EQ(ids(prompts), QStringList({"b"}));
    EXPECT_EQ(notifications, 2);
}

TEST_F(UserControllerTest, UserHotkeyChangesDoNotResendTheMenuBarLabels) {
    const QString ov = hk("keyO", {"alt"}, "o");
    const QString clash = hk("keyO", {"alt"}, "new");
    install(makeUser({boolSetting("menuBarIcon", true)}, {{HotkeyType::ovWindowOpen, ov}},
                     {prompt("p", {}, hk("keyO", {"alt"}, "p"))}));
    c.changeHotkeys({HotkeyType::quickChat, clash});
    const auto& u = *c.orviUser();
    ASSERT_EQ(u.userHotkeys.size(), 1);
    EXPECT_EQ(u.userHotkeys[0].hotkeyType, HotkeyType::quickChat);
    EXPECT_EQ(u.userPrompts[0].promptHotkey, "empty");

    // Exact text only: the same combination under another identifier stays.
    c.deleteHotkeyFromUserHotkeys({HotkeyType::quickChat, ov});
    EXPECT_EQ(u.userHotkeys.size(), 1);
    c.deleteHotkeyFromUserHotkeys({HotkeyType::visionHotkey, clash});
    EXPECT_TRUE(u.userHotkeys.isEmpty());
    EXPECT_EQ(notifications, 3);
    test::drainEvents();
    EXPECT_TRUE(peer.calls().empty());

    // Without a record both are ignored.
    OrviUserController empty{std::make_shared<HostChannels>(engine.appMessenger())};
    empty.changeHotkeys({HotkeyType::quickChat, clash});
    empty.deleteHotkeyFromUserHotkeys({HotkeyType::quickChat, clash});
    EXPECT_EQ(empty.orviUser(), nullptr);
}

// Values from the backend that this version does not know act as their
// fallbacks here but go back as they came, until the user changes them.
TEST_F(UserControllerTest, UnknownValuesGoBackAsTheyCameUntilChanged) {
    Json record = makeUser({boolSetting("menuBarIcon", true)}, {}, {prompt("a"), prompt("b")})->toJson();
    record["userSettings"].push_back(Json::parse(R"({"settingType":"aiModel","settingName":"aiModel","settingValue":"gpt9"})"));
    record["userSettings"].push_back(Json::parse(R"({"settingType":"themeType","settingName":"themeType","settingValue":"neon"})"));
    for (auto& p : record["userPrompts"]) {
        p["promptAiModel"] = "gpt9";
        p["promptCreativity"] = "wild";
        p["promptCategory"] = "team";
    }
    const OrviUserPtr user = orviUserFromJson(compactJsonText(record));
    ASSERT_TRUE(user);
    install(user);
    EXPECT_EQ(c.themeColor(), AppColors::instance().sunsetThemeColor);  // the fallback acts
    EXPECT_EQ(c.getUserPrompts()[0].promptAiModel, AIModel::claudeHaiku);
    auto written = [&](const char* name) {
        for (const Json& s : Json::parse(userSettingsToJson(c.orviUser()->userSettings).toStdString()))
            if (s["settingName"] == name) return s["settingValue"];
        return Json();
    };
    auto prompts = [&] { return Json::parse(promptModelsToBackendJson(c.getUserPrompts()).toStdString()); };
    EXPECT_EQ(written("aiModel"), "gpt9");
    EXPECT_EQ(written("themeType"), "neon");
    EXPECT_EQ(prompts()[0]["promptAiModel"], "gpt9");
    EXPECT_EQ(prompts()[0]["promptCreativity"], "wild");
    EXPECT_EQ(prompts()[0]["promptCategory"], "team");
    // The host, which knows only this version's names, gets the values acted on.
    const Json toHost = Json::parse(promptModelsToJson(c.getUserPrompts()).toStdString());
    EXPECT_EQ(toHost[0]["promptAiModel"], "claudeHaiku");
    EXPECT_EQ(toHost[0]["promptCreativity"], "medium");
    EXPECT_EQ(toHost[0]["promptCategory"], "user");

    // Chosen here, even as the fallback itself, a value is written as this version names it.
    c.changeSetting({UserSettingType::themeType, "themeType", ThemeType::sunset});
    c.updatePromptAiModel(PromptId("a"), AIModel::claudeHaiku);
    c.updatePromptCreativity(PromptId("a"), AICreativity::medium);
    EXPECT_EQ(written("aiModel"), "gpt9");
    EXPECT_EQ(written("themeType"), "sunset");
    EXPECT_EQ(prompts()[0]["promptAiModel"], "claudeHaiku");
    EXPECT_EQ(prompts()[0]["promptCreativity"], "medium");
    EXPECT_EQ(prompts()[0]["promptCategory"], "team");
    EXPECT_EQ(prompts()[1]["promptAiModel"], "gpt9");
}
