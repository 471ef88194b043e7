#include <gtest/gtest.h>

#include <QStringList>

#include "prompt_menu/prompt_menu_list.h"

using namespace orvina::host;

namespace {

PromptModel prompt(const QString& title, const QString& id, const QString& hotkey = QStringLiteral("empty")) {
    PromptModel p = PromptListSingleton::defaultPrompt();
    p.promptTitle = title;
    p.promptText = title + QStringLiteral(" text");
    p.promptId = id;
    p.promptHotkey = hotkey;
    return p;
}

QStringList titles(const std::vector<PromptMenuRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.title;
    return out;
}

}  // namespace

TEST(HotkeyDisplayText, ReadsTheStoredHotkeyOrGivesNothing) {
    struct Case {
        const char* json;
        const char* label;
    };
    const Case cases[] = {
        {R"({"keyCode":"keyK","modifiers":["meta","shift"],"identifier":"x","scope":"system"})", "Ctrl + Shift + K"},
        {R"({"keyCode":"keyA","modifiers":["control","alt"]})", "Super + Alt + A"},
        // In the one order of every label, not as stored.
        {R"({"keyCode":"keyK","modifiers":["shift","alt","meta"]})", "Ctrl + Alt + Shift + K"},
        {R"({"keyCode":"keyK","modifiers":[]})", "K"},
        {R"({"keyCode":"keyK","modifiers":["fn"]})", "fn + K"},
        {R"({"keyCode":"digit1","modifiers":["alt"]})", "Alt + digit1"},
        {R"({"keyCode":"keykeyK","modifiers":[]})", "K"},  // every "key" goes
        {R"({"keyCode":"KeyK","modifiers":[]})", "KeyK"},  // case-sensitive
        {"empty", ""},                                     // the built-in prompt's hotkey
        {R"(["keyK"])", ""},
        {"{}", ""},
        {R"({"modifiers":["meta"]})", ""},
        {R"({"keyCode":7,"modifiers":[]})", ""},
        {R"({"keyCode":"keyK"})", ""},
        {R"({"keyCode":"keyK","modifiers":["meta",3]})", ""},
        {R"({"keyCode":"keyK","modifiers":"meta"})", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hotkeyDisplayText(QString::fromUtf8(c.json)), QString::fromUtf8(c.label)) << c.json;
}

TEST(PromptMenuRows, PromptBecomesARowWithItsHotkeyLabel) {
    const PromptMenuRow row = promptRow(prompt("Fix grammar", "7", R"({"keyCode":"keyG","modifiers":["meta"]})"));
    EXPECT_EQ(row, (PromptMenuRow{"Fix grammar", QStringLiteral("Ctrl + G"), "sparkles", "Fix grammar text", "7"}));
    // Unreadable hotkey: the label is present but empty.
    EXPECT_EQ(promptRow(prompt("A", "1")).subtitle, std::optional<QString>(QString()));
}

TEST(PromptMenuRows, FilterShowsTypedTextFirstThenMatchingTitlesInOrder) {
    const std::vector<PromptModel> prompts{prompt("Translate English", "1"), prompt("Summarise", "2"),
                                           prompt("Extra", "3"), prompt("Fix the tone", "4")};
    struct Case {
        const char* filter;
        QStringList rows;
    };
    const Case cases[] = {
        {"", {"Translate English", "Summarise", "Extra", "Fix the tone"}},
        {"TRA", {"TRA", "Translate English", "Extra"}},
        {" ", {" ", "Translate English", "Fix the tone"}},  // spaces are text, not empty
        {"zzz", {"zzz"}},
        {"summarise", {"summarise", "Summarise"}},
    };
    for (const Case& c : cases) {
        PromptMenuList list(prompts);
        list.filterText = QString::fromUtf8(c.filter);
        EXPECT_EQ(titles(list.displayedRows()), c.rows) << '"' << c.filter << '"';
    }
    PromptMenuList list(prompts);
    list.filterText = QStringLiteral("TRA");
    EXPECT_EQ(list.displayedRows().front(),
              (PromptMenuRow{"TRA", QString(), "arrowshape.turn.up.right.fill", "TRA", "customPrompt"}));
}

// The keyboard table: each step is a key (D = Down, U = Up, R = reset, H<n> =
// hover on row n) and the highlight and prompt id after it.
TEST(PromptMenuNavigation, MovesWrapAndHoverAsTheKeysSay) {
    const std::vector<PromptModel> three{prompt("One", "1"), prompt("Two", "2"), prompt("Three", "3")};
    struct Step {
        const char* key;
        int index;
        const char* id;
    };
    struct Case {
        const char* name;
        const char* filter;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"down walks and wraps to the first", "", {{"D", 1, "2"}, {"D", 2, "3"}, {"D", 0, "1"}}},
        {"up from the first wraps to the last", "", {{"U", 2, "3"}, {"U", 1, "2"}, {"U", 0, "1"}}},
        {"hover then down goes on from the hovered row",
         "",
         {{"H2", 2, "3"}, {"D", 0, "1"}, {"H1", 1, "2"}, {"U", 0, "1"}}},
        {"reset returns to the first row", "", {{"D", 1, "2"}, {"R", 0, "1"}}},
        {"one row keeps the highlight on it",
         "zzz",
         {{"R", 0, "customPrompt"}, {"D", 0, "customPrompt"}, {"U", 0, "customPrompt"}}},
        {"typed row first, then matches",
         "o",
         {{"R", 0, "customPrompt"}, {"D", 1, "1"}, {"D", 2, "2"}, {"D", 0, "customPrompt"}}},
    };
    for (const Case& c : cases) {
        PromptMenuList list(three);
        list.filterText = QString::fromUtf8(c.filter);
        for (const Step& s : c.steps) {
            const QString key = QString::fromUtf8(s.key);
            if (key == "D")
                list.selectNextRow();
            else if (key == "U")
                list.selectPreviousRow();
            else if (key == "R")
                list.reset();
            else {
                const int i = key.mid(1).toInt();
                list.hover(i, list.displayedRows()[static_cast<std::size_t>(i)].promptId);
            }
            EXPECT_EQ(list.selectedIndex, s.index) << c.name << " after " << s.key;
            EXPECT_EQ(list.selectedPromptId, QString::fromUtf8(s.id)) << c.name << " after " << s.key;
        }
    }
}

TEST(PromptMenuNavigation, HoverNeverScrollsKeysDo) {
    const std::vector<PromptModel> three{prompt("One", "1"), prompt("Two", "2"), prompt("Three", "3")};
    PromptMenuList list(three);
    list.hover(2, "3");
    EXPECT_EQ(list.selectedIndexForScroll, 0);
    list.selectNextRow();
    EXPECT_EQ(list.selectedIndexForScroll, 0);  // wrapped from the hovered last row
    list.selectPreviousRow();
    EXPECT_EQ(list.selectedIndexForScroll, 2);
}

TEST(PromptMenuNavigation, NoRowsAndShrunkListsDoNotFail) {
    std::vector<PromptModel> prompts;
    PromptMenuList empty(prompts);
    EXPECT_EQ(empty.selectedPromptId, QString());
    empty.selectNextRow();
    empty.selectPreviousRow();
    empty.reset();
    EXPECT_TRUE(empty.displayedRows().empty());
    EXPECT_EQ(empty.selectedPromptId, QString());

    // A list that shrank under a remembered position: Up lands on the last row.
    prompts = {prompt("One", "1"), prompt("Two", "2"), prompt("Three", "3"), prompt("Four", "4")};
    PromptMenuList list(prompts);
    list.hover(3, "4");
    prompts.resize(2);
    list.selectPreviousRow();
    EXPECT_EQ(list.selectedIndex, 1);
    EXPECT_EQ(list.selectedPromptId, "2");
    list.hover(3, "4");
    list.selectNextRow();
    EXPECT_EQ(list.selectedIndex, 0);
}

TEST(PromptMenuNavigation, StartsOnTheFirstPromptOfTheHeldList) {
    const std::vector<PromptModel> held{PromptListSingleton::defaultPrompt()};
    PromptMenuList list(held);
    EXPECT_EQ(list.selectedPromptId, "1");
    EXPECT_EQ(titles(list.displayedRows()), QStringList{"Translate English"});
    EXPECT_EQ(list.placeHolder, "Search or write prompt");
}
