#include "screen_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

#include "src/components/app_fonts.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "src/screen/query/query_screens/chat/thread_settings_area.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class ThreadSettingsTest : public ScreenTest {
protected:
    // Opens the window on the stored thread at tab sub, with the panel open.
    ThreadSettingsArea* openPanel(int sub) {
        open(1, sub);
        features().threadSettingVisibilityChange(true);
        drainEvents();
        return frame()->chatScreen()->settingsPanel();
    }
    ThreadPtr shown() const { return chat().queryChatElement()->thread; }
};

// Opens the button's menu and chooses the row labelled label.
void chooseIn(CustomMacosPopupButton* button, const QString& label) {
    button->open();
    drainEvents();
    PopupMenuPage* menu = button->openMenu();
    ASSERT_NE(menu, nullptr);
    for (PopupMenuRow* row : menu->rows()) {
        if (row->text() == label) {
            menu->choose(row->index());
            drainEvents();
            return;
        }
    }
    FAIL() << "no row " << label.toStdString();
}

// Types text into a field the way a paste does: one edit.
void pasteInto(MacosTextField* field, const QString& text) {
    field->editor()->setFocus();
    field->editor()->insertPlainText(text);
    drainEvents();
}

}  // namespace

TEST_F(ThreadSettingsTest, PanelNarrowsTheColumnAndStartsWithEmptyBoxesShowingTheThreadAsPlaceholders) {
    store("t1", 1000, "🍎");
    ThreadSettingsArea* panel = openPanel(1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), ThreadSettingsArea::kPanelWidth);
    EXPECT_EQ(panel->geometry().right(), frame()->chatScreen()->width() - 1);
    EXPECT_EQ(frame()->chatScreen()->chatColumn()->width(), 760 - 360);
    EXPECT_EQ(panel->titleField()->text(), "");
    EXPECT_EQ(panel->titleField()->placeholderText(), "Title t1");
    EXPECT_EQ(panel->instructionsField()->placeholderText(), "Add instructions");
    EXPECT_EQ(panel->creativityButton()->label(), "Medium");
    EXPECT_EQ(panel->modelButton()->label(), "GPT-4o");
    EXPECT_EQ(panel->modelButton()->width(), ThreadSettingsArea::kControlWidth);
    EXPECT_EQ(panel->modelButton()->height(), 32);
    // The close chip closes it; reopening makes a new panel.
    panel->closeChip()->tap();
    drainEvents();
    EXPECT_FALSE(page().isThreadSettingsVisible);
    EXPECT_EQ(frame()->chatScreen()->settingsPanel(), nullptr);
}

TEST_F(ThreadSettingsTest, TextBoxRulesThenStoreThenController) {
    struct Case {
        const char* name;
        bool title;
        QString typed;
        QString kept;
    };
    const std::vector<Case> cases = {
        {"title cut to 20", true, "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        {"title double blank", true, "Trip  plan", "Tripplan"},
        {"title of exactly 20", true, "12345678901234567890", "12345678901234567890"},
        // Cut to 20 first, then the double blank goes: 18 characters are left.
        {"title over 20 with a double blank", true, "Road  trip to the northern lakes", "Roadtrip to the no"},
        {"instructions double blank", false, "Be  brief", "Bebrief"},
        {"instructions not limited", false, QString(60, 'x'), QString(60, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(VornHelper().deleteAllThreads(kUserNo));
        store("t1", 1000, "🍎");
        ThreadSettingsArea* panel = openPanel(1);
        MacosTextField* field = c.title ? panel->titleField() : panel->instructionsField();
        pasteInto(field, c.typed);
        EXPECT_EQ(field->text(), c.kept);
        ASSERT_TRUE(
            waitUntil([&] { return (c.title ? read("t1")->threadTitle : read("t1")->threadInstructions) == c.kept; }));
        const ThreadPtr stored = read("t1");
        EXPECT_EQ(c.title ? stored->threadTitle : stored->threadInstructions, c.kept);
        EXPECT_EQ(c.title ? shown()->threadTitle : shown()->threadInstructions, c.kept);
        window.reset();
    }
}

TEST_F(ThreadSettingsTest, ClearingTheTitleStoresAnEmptyOneAndThePageNamesTheThread) {
    store("t1", 1000, "🍎");
    ThreadSettingsArea* panel = openPanel(1);
    pasteInto(panel->titleField(), "X");
    panel->titleField()->editor()->selectAll();
    QTest::keyClick(panel->titleField()->editor(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return read("t1")->threadTitle.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(shown()->threadTitle, "");
    EXPECT_EQ(frame()->chatScreen()->titleText(), "Unnamed Thread");
    EXPECT_EQ(panel->titleField()->placeholderText(), "Thread Name");
}

TEST_F(ThreadSettingsTest, ChoosingStoresBeforeTheControllerTakesItAndDismissingChangesNothing) {
    store("t1", 1000, "🍎");
    ThreadSettingsArea* panel = openPanel(1);
    std::optional<AIModel> storedWhenAnnounced;
    QObject ctx;
    chat().listen(&ctx, [&] {
        if (shown()->threadAIModel == AIModel::claudeOpus && !storedWhenAnnounced)
            storedWhenAnnounced = read("t1")->threadAIModel;
    });
    // The menu shows the thread's model checked; closing it without a
    // choice changes nothing.
    panel->modelButton()->open();
    drainEvents();
    ASSERT_NE(panel->modelButton()->openMenu(), nullptr);
    const int current = modelLabels().indexOf("GPT-4o");
    EXPECT_TRUE(panel->modelButton()->openMenu()->rows()[current]->isChecked());
    QTest::keyClick(panel->modelButton()->openMenu(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(panel->modelButton()->openMenu(), nullptr);
    EXPECT_EQ(read("t1")->threadAIModel, AIModel::gpt4);
    EXPECT_EQ(shown()->threadAIModel, AIModel::gpt4);

    chooseIn(panel->modelButton(), "Claude Opus");
    ASSERT_TRUE(waitUntil([&] { return storedWhenAnnounced.has_value(); }));
    EXPECT_EQ(storedWhenAnnounced, AIModel::claudeOpus);
    EXPECT_EQ(panel->modelButton()->label(), "Claude Opus");

    chooseIn(panel->creativityButton(), "Determinist");
    ASSERT_TRUE(waitUntil([&] { return read("t1")->threadAICreativity == AICreativity::determinist; }));
    drainEvents();
    EXPECT_EQ(shown()->threadAICreativity, AICreativity::determinist);
    EXPECT_EQ(panel->creativityButton()->label(), "Determinist");
}

TEST_F(ThreadSettingsTest, ANewChatTakesTheValuesInTheControllerOnly) {
    open(1, 0);
    features().threadSettingVisibilityChange(true);
    drainEvents();
    ThreadSettingsArea* panel = frame()->chatScreen()->settingsPanel();
    ASSERT_NE(panel, nullptr);
    chooseIn(panel->modelButton(), "Gemini 1.5 Pro");
    ASSERT_TRUE(waitUntil([&] { return shown()->threadAIModel == AIModel::gemini; }));
    EXPECT_EQ(read(shown()->threadNo), nullptr);
}

TEST_F(ThreadSettingsTest, DeleteWithTurnsRemovesTheThreadAndTheTabShowsTheNextOne) {
    store("t1", 1000, "🍎");
    store("t2", 2000, "2️⃣");
    store("t3", 3000, "3️⃣");
    ThreadSettingsArea* panel = openPanel(2);
    EXPECT_EQ(shown()->threadNo, "t2");
    panel->deleteChip()->tap();
    ASSERT_TRUE(waitUntil([&] { return read("t2") == nullptr; }));
    settle();
    EXPECT_FALSE(page().isThreadSettingsVisible);
    EXPECT_EQ(page().activeSubIndex, 2);
    EXPECT_EQ(shown()->threadNo, "t1");  // the thread that moved into position 2
}

TEST_F(ThreadSettingsTest, DeleteOnAStoredThreadWithoutTurnsOnlyClosesThePanel) {
    store("t1", 1000, "🍎");
    runTask(VornHelper().saveThread(makeThread("e1", {}, "Empty", 2000), VornHelper::kQueryThreads, kUserNo));
    ThreadSettingsArea* panel = openPanel(1);
    ASSERT_EQ(shown()->threadNo, "e1");
    panel->deleteChip()->tap();
    drainEvents();
    settle();
    EXPECT_FALSE(page().isThreadSettingsVisible);
    EXPECT_NE(read("e1"), nullptr);
    EXPECT_EQ(shown()->threadNo, "e1");
}

TEST_F(ThreadSettingsTest, DeleteWithoutTurnsOnlyClosesThePanel) {
    open(1, 0);
    features().threadSettingVisibilityChange(true);
    drainEvents();
    const QString threadNo = shown()->threadNo;
    frame()->chatScreen()->settingsPanel()->deleteChip()->tap();
    drainEvents();
    EXPECT_FALSE(page().isThreadSettingsVisible);
    EXPECT_EQ(shown()->threadNo, threadNo);
    EXPECT_EQ(page().activeSubIndex, 0);
}

TEST_F(ThreadSettingsTest, WithThePanelOpenALongQuestionsBubbleStaysInsideTheNarrowedColumn) {
    auto t =
        makeThread("long",
                   {makeItem("long-u", MessageOwner::user,
                             {makeMessage("long-mu", MessageOwner::user,
                                          {{"messageContent", QString("a question that runs on ").repeated(12)}})}),
                    makeItem("long-b", MessageOwner::bot,
                             {makeMessage("long-mb", MessageOwner::bot, {{"messageContent", "An answer."}})})},
                   "Long", 1000);
    runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
    openPanel(1);
    ChatScreen* screen = frame()->chatScreen();
    settle();
    ASSERT_FALSE(screen->rows().isEmpty());
    UserMessageBubble* bubble = screen->rows().first()->userBubble();
    ASSERT_NE(bubble, nullptr);
    // The bubble, its row's margins and the list's insets fit the column
    // (before the panel opened it was 0.6 of the window, 456, wider than it).
    EXPECT_LE(bubble->width() + 36 + 2 * 12, screen->chatColumn()->width()) << "the bubble is " << bubble->width();
    // Closed again, the bubble may take 0.6 of the window once more.
    features().threadSettingVisibilityChange(false);
    drainEvents();
    EXPECT_GT(screen->rows().first()->userBubble()->width(), 400);
}

TEST_F(ThreadSettingsTest, WithThePanelOpenTheLastAnswersChipsLieWholeInsideTheirBubbleAndTheList) {
    auto t = makeThread(
        "chips",
        {makeItem("chips-u", MessageOwner::user,
                  {makeMessage("chips-mu", MessageOwner::user, {{"messageContent", "How is it kept?"}})}),
         makeItem(
             "chips-b", MessageOwner::bot,
             {makeMessage("chips-mb", MessageOwner::bot,
                          {{"messageContent", QString("Each box is a file of checksummed frames. ").repeated(6)}})})},
        "Chips", 1000);
    registerAppFonts();  // the chips' widths are those of the program's own faces
    runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
    openPanel(1);
    ChatScreen* screen = frame()->chatScreen();
    // The default width, where the chips once needed more than the narrowed
    // column left, and a few widths around it.
    for (int width : {760, 770, 790, 840}) {
        SCOPED_TRACE(width);
        features().updateWindowSize(QSizeF(width, 480));
        window->resize(width, 480);
        drainEvents();
        ASSERT_NE(screen->settingsPanel(), nullptr);
        ASSERT_FALSE(screen->rows().isEmpty());
        BotMessagesBubble* bubble = screen->rows().last()->botBubble();
        ASSERT_NE(bubble, nullptr);
        QScrollBar* bar = screen->messageList()->verticalScrollBar();
        bar->setValue(bar->maximum());
        drainEvents();
        QWidget* viewport = screen->messageList()->viewport();
        EXPECT_LE(viewport->mapTo(screen, QPoint(viewport->width(), 0)).x(), screen->chatColumn()->width());
        // What the list shows, left of the overlay bar drawn over its right inset.
        const QRect seen = viewport->rect().adjusted(0, 0, bar->isVisible() ? -bar->width() : 0, 0);
        const auto inList = [viewport](QWidget* w) { return QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()); };
        const QList<ButtonChip*> chips = bubble->findChildren<ButtonChip*>();
        ASSERT_EQ(chips.size(), 3);
        for (int i = 0; i < chips.size(); ++i) {
            ButtonChip* chip = chips[i];
            const std::string label = chip->labelView()->text().toStdString();
            const QRect r = inList(chip);
            EXPECT_TRUE(seen.contains(r))
                << label << " lies at x " << r.left() << ".." << r.right() << ", y " << r.top() << ".." << r.bottom()
                << " in a list " << seen.width() << " x " << seen.height();
            EXPECT_TRUE(inList(bubble->frame()).contains(r)) << label;
            // Never squeezed: the chip and its label get the width they ask for.
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << label;
            EXPECT_GE(chip->labelView()->width(), chip->labelView()->sizeHint().width()) << label;
            if (i > 0) {
                EXPECT_FALSE(r.intersects(inList(chips[i - 1]))) << label;
            }
        }
        // No row is wider than the list: nothing scrolls sideways, and the
        // question's bubble at the right edge is not cut either.
        EXPECT_EQ(screen->messageList()->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(screen->messageList()->widget()->width(), viewport->width());
        for (MessageWidget* row : screen->rows()) {
            QWidget* shown = row->botBubble() ? static_cast<QWidget*>(row->botBubble()) : row->userBubble();
            ASSERT_NE(shown, nullptr);
            const QRect r = inList(shown);
            EXPECT_GE(r.left(), 0);
            EXPECT_LE(r.right(), seen.right()) << (row->botBubble() ? "the answer" : "the question");
        }
    }
}
