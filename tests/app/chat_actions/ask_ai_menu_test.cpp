#include "tests/app/chat_actions/chat_actions_fixture.h"

#include <QLabel>
#include <QLayout>

#include "src/components/overlay/popup_service.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "tests/support/user_builders.h"

using namespace orvina;
using namespace orvina::test;

namespace {

QList<PromptModel> prompts(int n, int pinned = -1) {
    QList<PromptModel> list;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        list.append(makePrompt(id, id, "empty", i == pinned));
    }
    return list;
}

}  // namespace

TEST(AskAiController, KeyboardCycleWrapsAndScrollsPastTheThreshold) {
    struct Step {
        bool down;
        int index;
        double offset;
    };
    AskAiController fromField;
    fromField.updateIsAskAiWindowActive(false, false, true);
    fromField.updateAllPrompts(prompts(7));
    fromField.askAiScrollController().maxOffset = 500;
    EXPECT_EQ(fromField.askAiIndex(), 0);
    EXPECT_EQ(fromField.askAiElementsCount(), 8);
    // Down 0..7 scrolls only from 6 to 7; Down on 7 wraps to the top; Up from 0 goes to the end.
    const Step steps[] = {{true, 1, 0},    {true, 2, 0},    {true, 3, 0},    {true, 4, 0},
                          {true, 5, 0},    {true, 6, 0},    {true, 7, 32},   {true, 0, 0},
                          {false, 7, 500}, {false, 6, 468}, {false, 5, 436}, {false, 4, 436}};
    for (const Step& s : steps) {
        s.down ? fromField.moveUpAskAiElementsIndex() : fromField.moveDownAskAiElementsIndex();
        EXPECT_EQ(fromField.askAiIndex(), s.index);
        EXPECT_EQ(fromField.askAiScrollController().offset, s.offset) << s.index;
    }

    AskAiController forMessage;
    forMessage.updateIsAskAiWindowActive(false, true, true, QStringLiteral("text"));
    forMessage.updateAllPrompts(prompts(7, 3));
    EXPECT_EQ(forMessage.askAiIndex(), 1);
    EXPECT_EQ(forMessage.getAskAiPrompt()->promptId, "p3");  // pinned first
    forMessage.moveDownAskAiElementsIndex();
    EXPECT_EQ(forMessage.askAiIndex(), 7);
    forMessage.moveUpAskAiElementsIndex();
    EXPECT_EQ(forMessage.askAiIndex(), 1);
    // A search that matches nothing: no prompt under the selection.
    forMessage.updateAllPrompts({});
    EXPECT_EQ(forMessage.askAiIndex(), 1);
    EXPECT_FALSE(forMessage.getAskAiPrompt().has_value());
    EXPECT_EQ(forMessage.getAskAiMessageValue(), "text");
    forMessage.updateIsAskAiWindowActive(false, true, false);
    EXPECT_FALSE(forMessage.getAskAiMessageValue().has_value());
}

TEST_F(ChatActionsFixture, PromptMenuOpensOnlyWithSomethingToAskAndClosesCleanly) {
    QWidget mainWindow;
    mainWindow.resize(760, 480);
    int listsMade = 0;
    bool lastShowSendRow = false;
    QWidget* lastList = nullptr;
    *app->askAiMenu =
        AskAiMenuHost{[&] { return &mainWindow; },
                      [&](const QList<PromptModel>&, bool showSendRow) {
                          ++listsMade;
                          lastShowSendRow = showSendRow;
                          EXPECT_TRUE(askAi->getIsAskAiWindowActive());  // the list sees this opening's flags
                          lastList = new QLabel("list");
                          return lastList;
                      }};
    MessageMenuActions& menu = *app->messageMenuActions;

    // Nothing typed, nothing attached; a message menu on an empty thread.
    menu.openChatPromptMenu(false);
    menu.openChatPromptMenu(true);
    EXPECT_EQ(listsMade, 0);

    chat->chatTextController().setText("Typed");
    menu.openChatPromptMenu(false);
    ASSERT_EQ(listsMade, 1);
    EXPECT_TRUE(lastShowSendRow);
    EXPECT_TRUE(window->isRightPromptMenuVisible);
    const auto routes = PopupService::routes(&mainWindow);
    ASSERT_EQ(routes.size(), 1);
    // Beside the field's button, right of the window's centre; the list fills the box.
    EXPECT_EQ(routes[0]->content()->geometry(), QRect(484, 108, 262, 310));
    routes[0]->content()->layout()->activate();
    EXPECT_EQ(lastList->geometry(), QRect(0, 0, 262, 310));

    // The close step runs after the code that closed the menu: the send
    // router reads the menu's state after closing it.
    EXPECT_TRUE(app->askAiMenu->closeTopmostPopup());
    EXPECT_TRUE(askAi->getIsAskAiWindowActive());
    EXPECT_TRUE(window->isRightPromptMenuVisible);
    drainEvents();
    EXPECT_FALSE(askAi->getIsAskAiWindowActive());
    EXPECT_FALSE(window->isRightPromptMenuVisible);

    // A menu closed and opened again at once keeps the new opening's state.
    show(makeThread("M", {makeItem("u", MessageOwner::user,
                                   {makeMessage("m", MessageOwner::user, {{"messageContent", "Q"}}, 1)})}));
    chat->chatTextController().setText("Typed");
    menu.openChatPromptMenu(true, QStringLiteral("the message"));
    ASSERT_EQ(listsMade, 2);
    EXPECT_EQ(PopupService::routes(&mainWindow)[0]->content()->geometry(), QRect(291, 170, 262, 230));
    EXPECT_TRUE(app->askAiMenu->closeTopmostPopup());
    menu.openChatPromptMenu(false);
    drainEvents();
    EXPECT_TRUE(askAi->getIsAskAiWindowActive());
    EXPECT_FALSE(askAi->isMessageAskAi());
    EXPECT_EQ(PopupService::routes(&mainWindow).size(), 1);
    EXPECT_TRUE(app->askAiMenu->closeTopmostPopup());
    drainEvents();
    EXPECT_FALSE(askAi->getIsAskAiWindowActive());
    listsMade = 1;
    chat->chatTextController().setText("Typed");

    // While streaming it stays shut.
    chat->streamingStart();
    menu.openChatPromptMenu(false);
    chat->streamingStop();
    EXPECT_EQ(listsMade, 1);

    // With the chat page gone (it clears its host), or a host half set, the
    // key opens nothing and leaves no menu marked open.
    const AskAiMenuHost unusable[] = {
        {},
        {[&] { return &mainWindow; }, {}},
        {{}, [](const QList<PromptModel>&, bool) { return new QLabel("list"); }},
    };
    for (const AskAiMenuHost& host : unusable) {
        *app->askAiMenu = host;
        menu.openChatPromptMenu(false);
        EXPECT_FALSE(window->isRightPromptMenuVisible);
        EXPECT_FALSE(askAi->getIsAskAiWindowActive());
        EXPECT_TRUE(PopupService::routes(&mainWindow).empty());
        EXPECT_FALSE(app->askAiMenu->closeTopmostPopup());
    }
}
