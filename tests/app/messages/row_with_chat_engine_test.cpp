// Rows against the real chat actions, thread operations and store.
#include "main/window_parts_made.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay/popup_service.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "tests/app/chat_actions/chat_actions_fixture.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class RowWithChatEngineTest : public ChatActionsFixture {
protected:
    ThreadPtr promptedThread() {
        auto question = makeItem("q1", MessageOwner::user,
                                 {makeMessage("mq1", MessageOwner::user,
                                              {{"messageContent", "Explain"},
                                               {"promptContent", "Be brief"},
                                               {"clipboardContent", "\n#Clipboard Text \n'''\nx = 1\n'''"}},
                                              100)});
        auto answer =
            makeItem("a1", MessageOwner::bot, {makeMessage("ma1", MessageOwner::bot, {{"messageContent", "Sure."}})});
        return makeThread("T", {question, answer});
    }
};

}  // namespace

TEST_F(RowWithChatEngineTest, EditOnlyStoresTheCombinedTextAndTheChipsGo) {
    show(promptedThread());
    QWidget page;
    page.resize(760, 480);
    auto* row = new MessageWidget(
        messageRowContext(mainWindowParts(*app)), shown()->threadItems[0], false, [] {}, &page);
    page.show();
    EXPECT_EQ(row->userBubble()->shownParts(), (QStringList{"markdown", "gap", "prompt", "gap", "clipboard"}));
    row->activeEdit();
    const QString combined = row->editController().text();
    EXPECT_EQ(combined, "Prompt: Be brief\nExplain\n\n#Clipboard Text \n'''\nx = 1\n'''");
    for (ButtonChip* chip : row->editButtons())
        if (chip->labelView()->text() == "Edit Only") chip->tap();
    ASSERT_TRUE(waitUntil([&] { return textOf(shownOf(stored("T")->threadItems[0])) == combined; }));
    // The page hands the row its turn again.
    row->setItem(shown()->threadItems[0], false);
    EXPECT_EQ(row->userBubble()->shownParts(), QStringList{"markdown"});
}

TEST_F(RowWithChatEngineTest, MenuDeleteRemovesTheTurnAndClosesTheMenu) {
    show(promptedThread());
    QWidget page;
    page.resize(760, 480);
    auto* row = new MessageWidget(messageRowContext(mainWindowParts(*app)), shown()->threadItems[1], false, {}, &page);
    page.show();
    PopupRoute* route = row->openMenu();
    QPointer<PopupRoute> guard(route);
    route->content()->findChildren<ListMenuButton*>().last()->tap();
    ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isOpen(); }));
    EXPECT_FALSE(row->isMenuOpen());
    QStringList refs;
    for (const auto& item : stored("T")->threadItems) refs << item->messagesRefNo;
    EXPECT_EQ(refs, QStringList{"q1"});
}
