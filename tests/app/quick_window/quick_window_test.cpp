#include "main/window_parts_made.h"
#include "tests/app/quick_chat/quick_chat_fixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/list/list_rows.h"
#include "src/components/save_notice.h"
#include "src/components/wrapping_text.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/screen/quick/quick_window.h"
#include "src/screen/quick/screens/quick_long/quick_long_screen.h"
#include "src/screen/quick/screens/quick_short/quick_short_screen.h"
#include "src/services/store/save_status.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

TEST(QuickAnswerView, ChipConditions) {
    using W = WindowType;
    using M = MessageType;
    const QString blanks = "   ";
    const QString long140(140, u'x');
    const QString long139(139, u'x');
    struct Case {
        const char* name;
        QString answer;
        bool streaming;
        bool isVoice;
        M type;
        W window;
        QuickAnswerView expected;  // showsText, keepsEnd, stop, rewrite, chips, result rows
    };
    const Case cases[] = {
        {"waiting for the first text",
         "",
         true,
         false,
         M::assistant,
         W::quickWindowLong,
         {false, false, false, false, false, false}},
        {"streaming", "Hi", true, false, M::assistant, W::quickWindowLong, {true, false, true, false, false, false}},
        {"finished", "Hi", false, false, M::assistant, W::quickWindowResult, {true, false, false, false, true, true}},
        // clang-format off
        {"blank answer, finished", blanks, false, false, M::assistant, W::quickWindowResult, {false, false, false, false, true, true}},
        {"dictation pending", "Hi", false, true, M::assistant, W::quickWindowLong, {true, false, false, false, false, false}},
        {"too long error", "Too long", false, false, M::lengthError, W::quickWindowLong, {true, false, false, true, false, false}},
        {"general error", "Failed", false, false, M::generalError, W::quickWindowResult, {true, false, false, true, false, true}},
        {"139 characters start at the top", long139, false, false, M::assistant, W::quickWindowResult, {true, false, false, false, true, true}},
        {"140 characters keep the end", long140, false, false, M::assistant, W::quickWindowResult, {true, true, false, false, true, true}},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(quickAnswerView(c.answer, c.streaming, c.isVoice, c.type, c.window), c.expected) << c.name;
}

TEST(QuickKeyCaps, OnePerModifierAndOneForTheKeyWithTheirLinuxNames) {
    auto hotkey = [](HotkeyType type, const char* key, const char* modifiers) {
        return UserHotkey{type, QStringLiteral(R"({"keyCode":"%1","modifiers":[%2],"identifier":"i","scope":"system"})")
                                    .arg(key, modifiers)};
    };
    EXPECT_EQ(quickKeyCapTexts(HotkeyType::quickChat, {}), QStringList());
    EXPECT_EQ(quickKeyCapTexts(HotkeyType::quickChat, {hotkey(HotkeyType::quickVoiceChat, "keyK", R"("meta")")}),
              QStringList());
    EXPECT_EQ(quickKeyCapTexts(HotkeyType::quickChat, {hotkey(HotkeyType::quickChat, "keyK", R"("shift","meta")")}),
              (QStringList{"Ctrl", "Shift", "K"}));  // in the one order of every label
    EXPECT_EQ(quickKeyCapTexts(HotkeyType::quickVoiceChat, {hotkey(HotkeyType::quickVoiceChat, "f12", R"("alt")")}),
              (QStringList{"Alt", "F12"}));
}

// The question and the answer wrap a word longer than their line inside the
// word, instead of cutting it at the box's right edge; the text stays as it
// was given (nothing inserted to break it).
TEST(QuickWindowText, AWordLongerThanTheLineWrapsInsideTheBox) {
    const QString word = QStringLiteral("END-OF-LONG-CONTEXT-").repeated(6);
    for (const QString& text : {word, QStringLiteral("Sure: ") + word + QStringLiteral(" done")}) {
        SCOPED_TRACE(text.toStdString());
        for (bool selectable : {true, false}) {
            WrappingText view(kit::TextRole::row, selectable);
            view.resize(300, 20);
            view.setText(text);
            view.show();
            drainEvents();
            EXPECT_EQ(view.text(), text);
            EXPECT_EQ(view.toPlainText(), text);
            EXPECT_LE(view.document()->size().width(), 300.5);
            EXPECT_GE(view.document()->firstBlock().layout()->lineCount(), 3);
            // As high as its lines: none is cut off below.
            EXPECT_GE(view.height(), int(view.document()->size().height()));
            // A reader meets it as a label named by its text, as before.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::StaticText);
            EXPECT_EQ(a->text(QAccessible::Name), text);
            EXPECT_EQ(a->childCount(), 0);
            ASSERT_NE(a->textInterface(), nullptr);
            EXPECT_EQ(a->textInterface()->text(0, -1), text);
        }
    }
}

TEST_F(QuickChatTest, TheResultRowsShowAndNameTheUsersHotkeysWithLinuxKeyNames) {
    auto user = std::make_shared<OrviUser>(*users->orviUser());
    user->userHotkeys = {
        {HotkeyType::quickChat, R"({"keyCode":"keyK","modifiers":["meta","shift"],"identifier":"q","scope":"system"})"},
        {HotkeyType::quickVoiceChat,
         R"({"keyCode":"space","modifiers":["control","alt"],"identifier":"v","scope":"system"})"}};
    users->changeUser(user);
    window->setQuickWindow(true, WindowType::quickWindowResult);
    QuickLongScreen screen(quickWindowParts(*app), user);
    const auto rows = screen.resultRows();
    ASSERT_EQ(rows.size(), 3);
    auto capsOf = [](QWidget* row) {
        QStringList texts;
        for (HotkeyBox* cap : row->findChildren<HotkeyBox*>()) texts << cap->text();
        return texts;
    };
    EXPECT_EQ(capsOf(rows[0]), QStringList());
    EXPECT_EQ(capsOf(rows[1]), (QStringList{"Ctrl", "Shift", "K"}));
    EXPECT_EQ(capsOf(rows[2]), (QStringList{"Super", "Alt", "Space"}));
    // Nothing on the screen, and no name assistive technology reads, uses the other keyboard's glyphs.
    const QString otherGlyphs = QString::fromUtf8("⌘⌥⌃⇧⇪⎋↩");
    QStringList seen;
    for (QLabel* label : screen.findChildren<QLabel*>()) seen << label->text();
    for (QWidget* w : screen.findChildren<QWidget*>()) {
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w))
            seen << a->text(QAccessible::Name) << a->text(QAccessible::Description);
    }
    for (const QString& text : seen)
        for (QChar glyph : otherGlyphs) EXPECT_FALSE(text.contains(glyph)) << text.toStdString();
}

TEST_F(QuickChatTest, QuickWindowKeepsItsTopLeftCornerAtEachSize) {
    window->updateQuickSavedPosition({500, 40});
    const std::pair<WindowType, QSizeF> sizes[] = {{WindowType::quickWindowShort, {360, 60}},
                                                   {WindowType::quickWindowLong, {360, 192}},
                                                   {WindowType::quickWindowResult, {360, 314}}};
    for (const auto& [type, size] : sizes) {
        window->setQuickWindow(true, type);
        EXPECT_EQ(windowManager.pos, QPointF(500, 40));
        EXPECT_EQ(windowManager.windowSize, size);
        EXPECT_TRUE(windowManager.alwaysOnTop);
        EXPECT_TRUE(windowManager.visible);
        EXPECT_TRUE(windowManager.hasFocus);
    }
    window->setQuickWindow(false, WindowType::quickWindowShort);
    EXPECT_FALSE(windowManager.visible);
    EXPECT_FALSE(windowManager.hasFocus);
}

namespace {

// The quick window as the root shows it, in a window of its own.
class QuickWindowTest : public QuickChatTest {
protected:
    QuickWindowTest() {
        host.resize(360, 314);
        quickWindow = new QuickWindow(quickWindowParts(*app), WindowType::quickWindowShort, &host);
        quickWindow->resize(host.size());
        host.show();
    }
    ~QuickWindowTest() override { delete quickWindow; }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : quickWindow->currentScreen();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        drainEvents();
    }
    QuickLongScreen* longScreen() const { return qobject_cast<QuickLongScreen*>(quickWindow->currentScreen()); }
    QuickShortScreen* shortScreen() const { return qobject_cast<QuickShortScreen*>(quickWindow->currentScreen()); }
    void answerFully() {
        ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
        gate.open(1);
        ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
        ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
        drainEvents();
    }

    QWidget host;
    QuickWindow* quickWindow = nullptr;
};

}  // namespace

TEST_F(QuickWindowTest, ShortScreenSendsAndTheLongScreenFollowsTheAnswer) {
    ASSERT_TRUE(shortScreen());
    EXPECT_FALSE(quickWindow->keySetRegistered());
    advance(200ms);
    EXPECT_TRUE(quickWindow->keySetRegistered());

    // Two blanks typed in a row leave none; one stays.
    MacosTextField* field = shortScreen()->field();
    EXPECT_TRUE(field->isPlaceholderShown());
    QTest::keyClicks(field->editor(), "Hi  there you");
    EXPECT_EQ(quick->getQuickChatTextEditingController().text(), "Hithere you");
    shortScreen()->sendButton()->tap();
    ASSERT_TRUE(waitUntil([&] { return longScreen() != nullptr; }));
    EXPECT_EQ(longScreen()->questionLabel()->text(), "Hithere you");
    EXPECT_FALSE(longScreen()->view().showsText);  // the typing cursor until text comes

    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText() == "ab"; }));
    EXPECT_EQ(longScreen()->answerLabel()->text(), "ab");
    EXPECT_TRUE(longScreen()->view().stopChip);
    EXPECT_FALSE(longScreen()->view().resultRows);
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    drainEvents();
    const QuickAnswerView view = longScreen()->view();
    EXPECT_TRUE(view.actionChips && view.resultRows && !view.stopChip);
    EXPECT_EQ(longScreen()->answerLabel()->text(), "abcde");

    // The arrows move the selected row, wrapping.
    const auto rows = longScreen()->resultRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->isSelected());
    press(Qt::Key_Up);
    EXPECT_TRUE(longScreen()->resultRows()[2]->isSelected());
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(quick->resultSectionIndex(), 1);
    // Return on "Ask new question": the short window, shown, empty.
    press(Qt::Key_Return);
    EXPECT_EQ(windowType(), WindowType::quickWindowShort);
    EXPECT_TRUE(window->windowFeatures.isShow);
    ASSERT_TRUE(waitUntil([&] { return shortScreen() != nullptr; }));
    EXPECT_EQ(quick->resultSectionIndex(), 0);
}

TEST_F(QuickWindowTest, PasteSendsTheTextToWriteBackAndHidesTheWindow) {
    auto pasted = [&] {
        peer.clear();
        longScreen()->paste();
        drainEvents();
        for (const auto& call : peer.calls())
            if (call.method == "setInlineDataToTextField") return call.arguments;
        return engine::Value();
    };
    // Before any answer the text to write back is empty.
    window->setQuickWindow(true, WindowType::quickWindowResult);
    drainEvents();
    ASSERT_TRUE(longScreen());
    EXPECT_EQ(pasted(), engine::Value(engine::ValueMap{{"requestText", QString()}}));
    EXPECT_EQ(windowType(), WindowType::quickWindowShort);
    EXPECT_FALSE(window->windowFeatures.isShow);

    // A question about a text action's capture (the prompt menu's road).
    writer->updateInlineDataModel({"Dear world,", "world", QString()});
    ask("  Hello  ", std::nullopt, true);
    answerFully();
    EXPECT_EQ(pasted(), engine::Value(engine::ValueMap{{"requestText", QStringLiteral("Dear abcde,")}}));
    EXPECT_FALSE(window->windowFeatures.isShow);
}

TEST_F(QuickWindowTest, CopyRetryAndEscape) {
    ask();
    answerFully();
    advance(200ms);
    // Alt+R asks the same question again.
    relay.chatEndpoint.clear();
    relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Again"})}};
    const QString firstNo = quickThreadNo();
    press(Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return quickThreadNo() != firstNo && !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    EXPECT_EQ(quick->getUserQuestionText(), "Hello");
    EXPECT_EQ(quick->getBotAnswerText(), "Again");
    drainEvents();

    // Ctrl+C copies the answer and hides the window.
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Again");
    EXPECT_FALSE(window->windowFeatures.isShow);

    // Escape stops the chat field's recording first and keeps the window,
    // then hides the shown window.
    window->setQuickWindow(true, WindowType::quickWindowShort);
    drainEvents();
    RecorderController& recorder = *app->recorder;
    recorder.recordAreaActivityCallBack(true);
    press(Qt::Key_Escape);
    EXPECT_FALSE(recorder.isRecordAreaActive());
    EXPECT_TRUE(window->windowFeatures.isShow);
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->windowFeatures.isShow);
    EXPECT_FALSE(windowManager.visible);
}

// While the chat is not being saved, the quick window and the result window
// say so above their screen; the notice goes once saving works again.
TEST_F(QuickWindowTest, TheSaveNoticeStandsAboveTheQuickAndTheResultScreen) {
    auto* notice = quickWindow->findChild<SaveNotice*>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isHidden());
    SaveStatus::instance().failed(SaveStatus::Subject::Chat, "the disk is full");
    for (WindowType type : {WindowType::quickWindowShort, WindowType::quickWindowResult}) {
        window->setQuickWindow(true, type);
        drainEvents();
        SCOPED_TRACE(int(type));
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), "This chat is not being saved: the disk is full");
        EXPECT_LE(notice->geometry().bottom(), quickWindow->currentScreen()->geometry().top());
    }
    SaveStatus::instance().succeeded(SaveStatus::Subject::Chat);
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(QuickWindowTest, AnErrorOffersRewriteAndContinueWaitsForTheAnswer) {
    ask();
    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
    ASSERT_TRUE(longScreen());
    // Continue in Chat while the answer streams does nothing.
    window->setQuickWindow(true, WindowType::quickWindowResult);
    quick->streamingStart();
    longScreen()->continueInChat();
    drainEvents();
    EXPECT_EQ(windowType(), WindowType::quickWindowResult);
    quick->streamingStop();

    relay.chatEndpoint.clear();
    relay.attempts = {RelayStandIn::Attempt{false, 400, {}}};
    window->setQuickWindow(true, WindowType::quickWindowShort);
    ask("Too much");
    ASSERT_TRUE(waitUntil([&] { return longScreen() && longScreen()->view().rewriteRow; }));
    EXPECT_FALSE(longScreen()->view().actionChips);
    longScreen()->rewrite();
    EXPECT_EQ(windowType(), WindowType::quickWindowShort);
    EXPECT_TRUE(window->windowFeatures.isShow);
    EXPECT_EQ(quick->getQuickChatTextEditingController().text(), "Too much");
}
