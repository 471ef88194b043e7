#include <QLabel>

#include "messages_fixture.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay/popup_service.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "tests/support/fake_window_manager.h"

using namespace orvina;
using namespace orvina::test;

namespace {

void enter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

QList<ListMenuButton*> menuRows(PopupRoute* route) { return route->content()->findChildren<ListMenuButton*>(); }

}  // namespace

class MessageRowTest : public MessagesTest {
protected:
    // A row placed in a 760-wide page, shown.
    MessageWidget* placeRow(ThreadItemPtr item, bool last, std::function<void()> toggle = {}) {
        page.resize(760, 480);
        auto* row = new MessageWidget(rowContext(), std::move(item), last, std::move(toggle), &page);
        row->setGeometry(0, 40, 760, 200);
        page.show();
        QApplication::processEvents();
        return row;
    }
    QWidget page;
};

TEST_F(MessageRowTest, MenuRowsAndActionsByKind) {
    const auto prompted = userItem("U1", {{"messageContent", "Explain"}, {"promptContent", "Be brief"}});
    struct Case {
        const char* name;
        ThreadItemPtr item;
        int row;
        QStringList labels;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"user Copy formats", prompted, 0, {"Copy", "Edit", "Delete"}, {"clipboard Prompt: Be brief\nExplain\n"}},
        {"user Delete", prompted, 2, {"Copy", "Edit", "Delete"}, {"delete U1"}},
        {"bot Copy", botItem("B1", {"An answer"}), 0, {"Copy", "Ask AI", "Delete"}, {"clipboard An answer\n"}},
        {"bot Ask AI", botItem("B1", {"An answer"}), 1, {"Copy", "Ask AI", "Delete"}, {"askAi An answer"}},
        {"error Ask AI",
         botItem("S1", {"Failed"}, 0, MessageOwner::system, MessageType::generalError),
         1,
         {"Copy", "Ask AI", "Delete"},
         {"askAi Failed"}},
    };
    for (const Case& c : cases) {
        actions->calls.clear();
        MessageWidget* row = placeRow(c.item, false);
        PopupRoute* route = row->openMenu();
        EXPECT_TRUE(row->isMenuOpen());
        QStringList labels;
        for (ListMenuButton* b : menuRows(route)) labels << b->shownLabel();
        EXPECT_EQ(labels, c.labels) << c.name;
        menuRows(route)[c.row]->tap();
        QApplication::processEvents();
        EXPECT_EQ(actions->calls, c.calls) << c.name;
        EXPECT_FALSE(route->isOpen()) << c.name;  // every action closes the menu
        EXPECT_FALSE(row->isMenuOpen()) << c.name;
        delete row;
    }
    // Copy from the menu also shows the copied notice.
    EXPECT_TRUE(window->isCopiedSnackbarVisible);
}

TEST_F(MessageRowTest, MenuOffsets) {
    MessageWidget* bot = placeRow(botItem("B1", {"x"}), false);
    EXPECT_EQ(bot->menuOffset(), QPoint(242, 0));
    window->localSizePositionSettings.queryWidth = 1520;
    EXPECT_EQ(bot->menuOffset(), QPoint(318, 0));
    MessageWidget* user = placeRow(userItem("U1", {{"messageContent", "hi"}}), false);
    const auto bounds = globalPaintBounds(user->menuButton());
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(user->menuOffset(), QPoint(bounds->left() - 231, 0));
}

TEST_F(MessageRowTest, EditMode) {
    struct Case {
        const char* button;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"Save & Send", {"resendEdited U1 Prompt: p\nhi\n!"}},
        {"Edit Only", {"justEdit U1 Prompt: p\nhi\n!"}},
        {"Cancel", {}},
    };
    for (const Case& c : cases) {
        actions->calls.clear();
        int toggles = 0;
        MessageWidget* row =
            placeRow(userItem("U1", {{"messageContent", "hi"}, {"promptContent", "p"}}), false, [&] { ++toggles; });
        row->activeEdit();
        EXPECT_TRUE(row->isEditing());
        EXPECT_EQ(toggles, 1);
        // The box starts from the combined text of the message.
        EXPECT_EQ(row->editController().text(), "Prompt: p\nhi\n");
        EXPECT_EQ(row->userBubble(), nullptr);
        row->editController().setText(row->editController().text() + "!");
        QStringList labels;
        ButtonChip* pressed = nullptr;
        for (ButtonChip* chip : row->editButtons()) {
            labels << chip->labelView()->text();
            if (chip->labelView()->text() == c.button) pressed = chip;
        }
        EXPECT_EQ(labels, (QStringList{"Save & Send", "Edit Only", "Cancel"}));
        ASSERT_NE(pressed, nullptr);
        pressed->tap();
        EXPECT_EQ(actions->calls, c.calls) << c.button;
        EXPECT_FALSE(row->isEditing());
        EXPECT_EQ(row->editController().text(), "");
        EXPECT_EQ(toggles, 2);
        EXPECT_NE(row->userBubble(), nullptr);
        delete row;
    }
}

TEST_F(MessageRowTest, HoverShowsTheMenuButton) {
    MessageWidget* row = placeRow(userItem("U1", {{"messageContent", "hi"}}), false);
    enter(row->bubbleArea());
    EXPECT_TRUE(row->isMenuButtonShown());
    // From the bubble to the button: leave then enter, the button stays.
    leave(row->bubbleArea());
    enter(row->menuButton());
    QApplication::processEvents();
    EXPECT_TRUE(row->isMessageHovered());
    EXPECT_TRUE(row->menuButton()->isVisible());
    leave(row->menuButton());
    EXPECT_FALSE(row->isMenuButtonShown());
    // In edit mode the bubble's region keeps the flag; the button's own does not.
    enter(row->bubbleArea());
    row->activeEdit();
    leave(row->bubbleArea());
    EXPECT_TRUE(row->isMessageHovered());
    enter(row->menuButton());
    leave(row->menuButton());
    EXPECT_FALSE(row->isMessageHovered());
    // The menu keeps the button while it is open.
    PopupRoute* route = row->openMenu();
    EXPECT_TRUE(row->isMenuButtonShown());
    route->dismiss();
    EXPECT_FALSE(row->isMenuButtonShown());
}

TEST_F(MessageRowTest, LastBotRowHasNoMenuButton) {
    MessageWidget* row = placeRow(botItem("B1", {"x"}), true);
    enter(row->bubbleArea());
    EXPECT_TRUE(row->isMessageHovered());
    EXPECT_FALSE(row->isMenuButtonShown());
    MessageWidget* older = placeRow(botItem("B0", {"y"}), false);
    enter(older->bubbleArea());
    EXPECT_TRUE(older->isMenuButtonShown());
}

TEST_F(MessageRowTest, StreamingShowsOnlyOnThreadTabOne) {
    const auto item = botItem("B1", {"partial"});
    showThread({item}, true);
    for (int sub : {1, 0, 2}) {
        window->windowFeatures.indexModel->activeSubIndex = sub;
        MessageWidget* row = placeRow(item, true);
        EXPECT_EQ(row->botBubble()->shownMarkdown(), sub == 1 ? "partial |" : "partial") << sub;
        delete row;
    }
}

TEST_F(MessageRowTest, BotChipsCallTheChatEngine) {
    const auto item = botItem("B1", {"one", "two"}, 1);
    showThread({item});
    MessageWidget* row = placeRow(item, true);
    const auto chip = [&](const QString& label) -> ButtonChip* {
        for (ButtonChip* c : row->botBubble()->findChildren<ButtonChip*>())
            if (c->labelView() && c->labelView()->text() == label) return c;
        return nullptr;
    };
    chip("Copy  ")->tap();
    chip("Retry  ")->tap();
    actions->recording = true;
    chip("Retry  ")->tap();  // ignored while the record area is in use
    chip("Ask AI  ")->tap();
    EXPECT_EQ(actions->calls, (QStringList{"clipboard two", "regenerate", "askAi <last answer>"}));
}

TEST_F(MessageRowTest, OnlyTheNewestRowFollowsLastMessage) {
    const auto question = userItem("U1", {{"messageContent", "q"}});
    const auto answer = botItem("B1", {"a"});
    showThread({question, answer});
    MessageWidget* older = placeRow(question, false);
    MessageWidget* newest = placeRow(answer, true);
    const int olderBuilds = older->buildCount();
    answer->messages[0]->messageContents.set("messageContent", "a growing answer");
    chat->notify({"lastMessage"});
    EXPECT_EQ(newest->botBubble()->shownMarkdown(), "a growing answer");
    EXPECT_EQ(older->buildCount(), olderBuilds);
}

TEST_F(MessageRowTest, DictatedMessageShowsTheVoiceState) {
    const auto dictated = userItem("U1", {{"messageContent", "..."}}, MessageType::transcribe);
    chat->startVoiceGenerating();
    MessageWidget* row = placeRow(dictated, false);  // not only the newest row
    EXPECT_EQ(row->userBubble()->shownParts(), QStringList{"voice"});
    chat->stopVoiceGenerating();
    row->rebuild();
    EXPECT_EQ(row->userBubble()->shownParts(), QStringList{"markdown"});
}
