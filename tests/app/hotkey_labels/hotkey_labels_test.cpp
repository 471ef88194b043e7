#include <gtest/gtest.h>

#include "platform/hotkey_service/desktop_key_names.h"

#include <QLabel>
#include <QUrl>

#include "src/components/buttons/how_to_use_link.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "tests/support/user_builders.h"

using namespace orvina;
using namespace orvina::test;

namespace {

QString hotkeyText(const QString& key, const QStringList& modifiers, const QString& id = "id-1") {
    return HotkeyMacro{key, modifiers, id, "system"}.toText();
}

QString label(const QString& key, const QStringList& modifiers = {}) {
    return FormatterFunctions::hotkeyRecordButtonTextCreator(HotkeyMacro{key, modifiers, "id", "system"});
}

}  // namespace

TEST(HotkeyLabels, KeyLabelTable) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"keyA", "A"},
        {"keyZ", "Z"},
        {"digit0", "0"},
        {"digit9", "9"},
        {"f1", "F1"},
        {"f12", "F12"},
        // Keys with a name on their cap show it; the stored names are the other
        // keyboard's, so "meta" is Ctrl and "control" is Super.
        // clang-format off
        {"enter", "Enter"}, {"escape", "Esc"}, {"tab", "Tab"}, {"space", "Space"}, {"capsLock", "Caps Lock"},
        {"backspace", "Backspace"}, {"delete", "Delete"},
        {"home", "Home"}, {"end", "End"}, {"pageUp", "Page Up"}, {"pageDown", "Page Down"},
        {"arrowLeft", "←"}, {"arrowRight", "→"}, {"arrowUp", "↑"}, {"arrowDown", "↓"},
        {"numberSign", "#"}, {"minus", "-"}, {"multiply", "*"}, {"add", "+"}, {"equal", "="},
        {"bracketLeft", "["}, {"bracketRight", "]"}, {"semicolon", ";"}, {"comma", ","}, {"period", "."},
        {"slash", "/"}, {"backslash", "\\"}, {"quote", "\""}, {"backquote", "`"},
        {"control", "Super"}, {"controlLeft", "Super"}, {"controlRight", "Super"},
        {"shift", "Shift"}, {"shiftLeft", "Shift"}, {"shiftRight", "Shift"},
        {"alt", "Alt"}, {"altLeft", "Alt"}, {"altRight", "Alt"},
        {"meta", "Ctrl"}, {"metaLeft", "Ctrl"}, {"metaRight", "Ctrl"}, {"fn", "fn"},
        // clang-format on
        // Keys outside the fixed table get a readable name from their code.
        {"f13", "F13"},
        {"numpad5", "Numpad 5"},
        {"numpadMultiply", "Numpad Multiply"},
        {"printScreen", "Print Screen"},
        {"launchApp1", "Launch App 1"},
        {"superKey", "Super Key"},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(isHotkeyKeyCode(key));
        EXPECT_EQ(keyLabel(key), expected);
        EXPECT_EQ(label(key), expected);  // no modifiers: the key label alone
    }
}

TEST(HotkeyLabels, ModifiersShowTheirLinuxNamesInTheDesktopsOrder) {
    const std::vector<std::pair<QString, QString>> names = {{"capsLock", "Caps Lock"}, {"shift", "Shift"},
                                                            {"control", "Super"},      {"alt", "Alt"},
                                                            {"meta", "Ctrl"},          {"fn", "fn"}};
    for (const auto& [modifier, name] : names) {
        SCOPED_TRACE(modifier.toStdString());
        EXPECT_EQ(modifierSymbol(modifier), name);
        EXPECT_EQ(label("keyK", {modifier}), name + "+K");
    }
    // Whatever the stored order (the recorder stores Super, Shift, Alt, Ctrl),
    // one order, the one the desktop's own key names and Settings use.
    struct Row {
        QString key;
        QStringList stored;
        QString label;
    };
    const std::vector<Row> rows = {
        {"keyK", {"shift", "alt", "meta"}, "Ctrl+Alt+Shift+K"},
        {"keyO", {"meta", "alt", "shift"}, "Ctrl+Alt+Shift+O"},
        {"keyK", {"shift", "meta"}, "Ctrl+Shift+K"},
        {"f5", {"shift", "control"}, "Super+Shift+F5"},
        {"keyE", {"meta", "control", "alt"}, "Super+Ctrl+Alt+E"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label.toStdString());
        EXPECT_EQ(label(r.key, r.stored), r.label);
        EXPECT_EQ(platform::readableKeysOf(platform::makeHotKey(r.key, r.stored, platform::HotKeyScope::system)), r.label);
    }
    // Keys the desktop has no name for come after, as stored.
    EXPECT_EQ(label("keyK", {"fn", "shift", "capsLock"}), "Shift+fn+Caps Lock+K");
    EXPECT_EQ(label("keyK", {"hyper"}), "Record Hotkey");
    EXPECT_EQ(label("keyK2"), "Record Hotkey");
}

TEST(HotkeyLabels, DecodingChecksTheKeyNameExactly) {
    EXPECT_TRUE(decodeHotkey(hotkeyText("numpadMultiply", {"alt"})));
    EXPECT_TRUE(decodeHotkey(hotkeyText("wakeUp", {})));
    for (const char* key : {"KeyA", "keya", "key", "enter ", "unidentified", ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(decodeHotkey(hotkeyText(key, {"meta"})));
    }
    EXPECT_FALSE(decodeHotkey(hotkeyText("keyA", {"super"})));
    EXPECT_FALSE(decodeHotkey("empty"));
    EXPECT_FALSE(decodeHotkey(R"(["keyA"])"));
    auto noId = decodeHotkey(R"({"keyCode":"keyB","modifiers":["control","shift"]})");
    ASSERT_TRUE(noId);
    EXPECT_EQ(noId->modifiers, QStringList({"control", "shift"}));
    EXPECT_FALSE(noId->identifier.isEmpty());
}

TEST(HotkeyLabels, PreviewsAndTheirFallbacks) {
    const QString good = hotkeyText("keyO", {"meta", "shift"});
    const QString goodLabel = "Ctrl+Shift+O";
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> preview, previewOrNull;
        QString prompt, search;
    };
    const QString record = "  Record Hotkey  ";
    const std::vector<Case> cases = {
        {"decodable", good, goodLabel, goodLabel, goodLabel, goodLabel},
        {"not JSON", "not a hotkey identifier", record, std::nullopt, "Record Hotkey", ""},
        {"unknown key", hotkeyText("keyOO", {"meta"}), record, std::nullopt, "Record Hotkey", ""},
        {"unknown modifier", hotkeyText("keyO", {"cmd"}), record, std::nullopt, "Record Hotkey", ""},
        {"empty", "empty", record, std::nullopt, "Record Hotkey", ""},
        // Decodes as a hotkey, but the prompt previews read only texts the library wrote.
        {"no identifier", R"({"keyCode":"keyO","modifiers":[]})", "O", "O", "Record Hotkey", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<UserHotkey> hotkeys{{HotkeyType::quickChat, c.text}};
        EXPECT_EQ(hotkeyPreview(HotkeyType::quickChat, hotkeys), c.preview);
        EXPECT_EQ(hotkeyPreview(HotkeyType::quickChat, hotkeys, true), c.previewOrNull);
        EXPECT_EQ(promptHotkeyPreview(c.text), c.prompt);
        EXPECT_EQ(hotkeyPreviewInSearchList(c.text), c.search);
    }
}

TEST(HotkeyLabels, PreviewAndMacroReadTheFirstHotkeyOfTheType) {
    const QString first = hotkeyText("keyA", {"alt"});
    const QList<UserHotkey> hotkeys{{HotkeyType::ovWindowOpen, hotkeyText("keyB", {"alt"})},
                                    {HotkeyType::quickChat, first},
                                    {HotkeyType::quickChat, hotkeyText("keyC", {"alt"})},
                                    {HotkeyType::textAction, "broken"},
                                    {HotkeyType::textAction, hotkeyText("keyD", {"alt"})}};
    EXPECT_EQ(hotkeyPreview(HotkeyType::quickChat, hotkeys), "Alt+A");
    EXPECT_EQ(hotkeyMacroReturn(hotkeys, HotkeyType::quickChat), first);
    // The first of its type does not decode: the fallback, not the next one.
    EXPECT_EQ(hotkeyPreview(HotkeyType::textAction, hotkeys), "  Record Hotkey  ");
    EXPECT_EQ(hotkeyMacroReturn(hotkeys, HotkeyType::textAction), "broken");
    EXPECT_EQ(hotkeyPreview(HotkeyType::visionHotkey, hotkeys), "  Record Hotkey  ");
    EXPECT_EQ(hotkeyPreview(HotkeyType::visionHotkey, hotkeys, true), std::nullopt);
    EXPECT_EQ(hotkeyMacroReturn(hotkeys, HotkeyType::visionHotkey), std::nullopt);
    EXPECT_EQ(hotkeyPreview(HotkeyType::quickChat, {}), "  Record Hotkey  ");
}

TEST(HotkeyLabels, PromptHotkeyExistsUnlessEmpty) {
    PromptModel p = makePrompt("id", "t");
    EXPECT_FALSE(promptHotkeyIsExist(p));
    p.promptHotkey = hotkeyText("keyA", {"meta"});
    EXPECT_TRUE(promptHotkeyIsExist(p));
    p.promptHotkey = "";
    EXPECT_TRUE(promptHotkeyIsExist(p));
}

namespace {
struct RecordingOpener : UrlOpener {
    std::vector<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};
}  // namespace

TEST(HotkeyLabels, HowToUseLinksPerType) {
    RecordingOpener opener;
    setUrlOpener(&opener);
    const std::vector<std::pair<HotkeyType, QString>> cases = {
        {HotkeyType::ovWindowOpen, "ovButton"},        {HotkeyType::quickChat, "/quick-chat"},
        {HotkeyType::quickVoiceChat, "/quick-voice"},  {HotkeyType::textAction, "/text-actions"},
        {HotkeyType::inlineWriter, "/inline-writer"},  {HotkeyType::promptHotkey, "prompthotkey"},
        {HotkeyType::visionHotkey, "/screen-capture"},
    };
    for (const auto& [type, link] : cases) {
        SCOPED_TRACE(link.toStdString());
        std::unique_ptr<CustomTextButton> button(HotkeyTypeGeneralExt::howToUseWidget(type));
        EXPECT_EQ(button->labelView()->text(), "Learn how to use ↗");
        opener.opened.clear();
        button->tap();
        if (link.startsWith('/')) {
            const QUrl url(button->address());
            EXPECT_EQ(url.scheme(), "https");
            EXPECT_FALSE(url.host().isEmpty());
            EXPECT_EQ(url.path(), link);
            ASSERT_EQ(opener.opened.size(), 1u);
            EXPECT_EQ(opener.opened[0], url);
        } else {
            EXPECT_EQ(button->address(), link);
            EXPECT_TRUE(opener.opened.empty());
        }
    }
    setUrlOpener(nullptr);
}
