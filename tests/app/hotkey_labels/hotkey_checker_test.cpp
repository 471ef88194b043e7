#include <gtest/gtest.h>

#include "src/model/hotkeys/basic_hotkey_functions.h"
#include "tests/support/user_builders.h"

using namespace orvina;
using namespace orvina::test;
using BasicHotkeyFunctions::hotkeyAndPromptSimilarityChecker;
using BasicHotkeyFunctions::sameKeyCombination;

namespace {

QString hk(const QString& key, const QStringList& modifiers, const QString& id, const QString& scope = "system") {
    return HotkeyMacro{key, modifiers, id, scope}.toText();
}

PromptModel prompt(const QString& id, const QString& hotkey = "empty", std::optional<bool> pinned = {}) {
    return makePrompt(id, "title " + id, hotkey, pinned);
}

QStringList macros(const QList<UserHotkey>& hotkeys) {
    QStringList out;
    for (const auto& h : hotkeys) out << QString(enumName(h.hotkeyType)) + "=" + h.hotkeyMacro;
    return out;
}
QStringList promptHotkeys(const QList<PromptModel>& prompts) {
    QStringList out;
    for (const auto& p : prompts) out << p.promptId + "=" + p.promptHotkey;
    return out;
}
QString entry(HotkeyType t, const QString& macro) { return QString(enumName(t)) + "=" + macro; }

}  // namespace

TEST(HotkeyChecker, SameKeyCombination) {
    const QString a = hk("keyK", {"shift", "meta"}, "11111111-1111-4111-8111-111111111111");
    struct Case {
        const char* name;
        QString other;
        bool same;
    };
    const std::vector<Case> cases = {
        {"other identifier", hk("keyK", {"shift", "meta"}, "22222222-2222-4222-8222-222222222222"), true},
        {"other scope", hk("keyK", {"shift", "meta"}, "x", "inapp"), true},
        {"modifiers in another order", hk("keyK", {"meta", "shift"}, "x"), false},
        {"fewer modifiers", hk("keyK", {"shift"}, "x"), false},
        {"other key", hk("keyL", {"shift", "meta"}, "x"), false},
        // Not a text the library wrote: compared whole, never with a prefix.
        {"no identifier", R"({"keyCode":"keyK","modifiers":["shift","meta"]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameKeyCombination(a, c.other), c.same);
        EXPECT_EQ(sameKeyCombination(c.other, a), c.same);
    }
    EXPECT_TRUE(sameKeyCombination("empty", "empty"));
}

// One row per situation: the lists before, the hotkey (and prompt) stored,
// the lists after.
TEST(HotkeyChecker, CaseTable) {
    const QString ovA = hk("keyO", {"alt"}, "a");
    const QString ovB = hk("keyO", {"alt"}, "b", "inapp");  // same combination as ovA
    const QString qcA = hk("keyQ", {"meta", "shift"}, "c");
    const QString qcReordered = hk("keyQ", {"shift", "meta"}, "d");
    const QString p1 = hk("digit1", {"alt"}, "p1");
    const QString p1b = hk("digit1", {"alt"}, "p1b");
    const QString p1c = hk("digit1", {"alt"}, "p1c");
    const QString legacy = R"({"keyCode":"keyO","modifiers":["alt"]})";

    struct Case {
        const char* name;
        QList<UserHotkey> hotkeys;
        QList<PromptModel> prompts;
        std::optional<PromptModel> saved;
        UserHotkey hotkey;
        QStringList hotkeysAfter, promptsAfter;
    };
    const std::vector<Case> cases = {
        {"same key, another identifier: the old entry goes, the type's entry takes the text",
         {{HotkeyType::ovWindowOpen, ovA}, {HotkeyType::quickChat, qcA}},
         {},
         std::nullopt,
         {HotkeyType::quickChat, ovB},
         {entry(HotkeyType::quickChat, ovB)},
         {}},
        {"modifiers in another order do not clash",
         {{HotkeyType::quickChat, qcA}},
         {},
         std::nullopt,
         {HotkeyType::textAction, qcReordered},
         {entry(HotkeyType::quickChat, qcA), entry(HotkeyType::textAction, qcReordered)},
         {}},
        {"re-recording a type's own combination moves it to the end",
         {{HotkeyType::ovWindowOpen, ovA}, {HotkeyType::quickChat, qcA}},
         {},
         std::nullopt,
         {HotkeyType::ovWindowOpen, ovB},
         {entry(HotkeyType::quickChat, qcA), entry(HotkeyType::ovWindowOpen, ovB)},
         {}},
        {"a new type is appended",
         {{HotkeyType::ovWindowOpen, ovA}},
         {},
         std::nullopt,
         {HotkeyType::visionHotkey, qcA},
         {entry(HotkeyType::ovWindowOpen, ovA), entry(HotkeyType::visionHotkey, qcA)},
         {}},
        {"a user hotkey takes a prompt's combination: only the first such prompt is emptied",
         {},
         {prompt("x", p1), prompt("y"), prompt("z", p1b)},
         std::nullopt,
         {HotkeyType::quickChat, p1c},
         {entry(HotkeyType::quickChat, p1c)},
         {"x=empty", "y=empty", "z=" + p1b}},
        {"a prompt clashing with a user hotkey removes it and is stored with the hotkey",
         {{HotkeyType::ovWindowOpen, ovA}, {HotkeyType::quickChat, qcA}},
         {prompt("x"), prompt("y")},
         prompt("y", "empty", true),
         {HotkeyType::promptHotkey, ovB},
         {entry(HotkeyType::quickChat, qcA)},
         {"x=empty", "y=" + ovB}},
        {"a prompt taking another prompt's combination empties that one",
         {},
         {prompt("x", p1), prompt("y")},
         prompt("y"),
         {HotkeyType::promptHotkey, p1b},
         {},
         {"x=empty", "y=" + p1b}},
        {"a new prompt is appended",
         {},
         {prompt("x")},
         prompt("n"),
         {HotkeyType::promptHotkey, p1},
         {},
         {"x=empty", "n=" + p1}},
        {"texts without an identifier are left alone",
         {{HotkeyType::ovWindowOpen, legacy}},
         {prompt("x", legacy)},
         std::nullopt,
         {HotkeyType::quickChat, ovA},
         {entry(HotkeyType::ovWindowOpen, legacy), entry(HotkeyType::quickChat, ovA)},
         {"x=" + legacy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<UserHotkey> hotkeys = c.hotkeys;
        QList<PromptModel> prompts = c.prompts;
        auto result = hotkeyAndPromptSimilarityChecker(c.saved, c.hotkey, hotkeys, prompts);
        EXPECT_EQ(&result.userHotkeys, &hotkeys);
        EXPECT_EQ(&result.userPrompts, &prompts);
        EXPECT_EQ(macros(hotkeys), c.hotkeysAfter);
        EXPECT_EQ(promptHotkeys(prompts), c.promptsAfter);
    }
}

TEST(HotkeyChecker, ASavedPromptReplacesItsEntryInPlaceKeepingEveryField) {
    QList<UserHotkey> hotkeys;
    QList<PromptModel> prompts{prompt("a"), prompt("b", "empty", false), prompt("c"), prompt("b")};
    PromptModel saved = prompt("b", "ignored", true);
    saved.promptTitle = "Renamed";
    saved.promptAiModel = AIModel::claudeOpus;
    const QString text = hk("keyJ", {"control"}, "j");
    hotkeyAndPromptSimilarityChecker(saved, {HotkeyType::promptHotkey, text}, hotkeys, prompts);
    ASSERT_EQ(prompts.size(), 4);
    EXPECT_EQ(prompts[1].promptTitle, "Renamed");
    EXPECT_EQ(prompts[1].promptAiModel, AIModel::claudeOpus);
    EXPECT_EQ(prompts[1].isPinned, std::optional<bool>(true));
    EXPECT_EQ(prompts[1].promptHotkey, text);
    // Only the first entry with the id is replaced.
    EXPECT_EQ(prompts[3].promptTitle, "title b");
    EXPECT_TRUE(hotkeys.isEmpty());
}
