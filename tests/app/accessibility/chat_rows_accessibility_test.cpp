// The chat page's message list as assistive technology sees it: a long
// thread's rows in sight, and only those, are read back through the real
// AT-SPI bus, at its newest end and after scrolling to its first question;
// each turn reads as one item, its paragraphs and code blocks texts inside it;
// a streamed answer, in the main window and in the quick window, tells a
// reader of its end once; on the search page what
// the list panel covers is neither read nor a Tab stop.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "main/window_parts_made.h"
#include "src/components/focus_order.h"
#include "src/components/kit_accessible.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "src/screen/quick/quick_window.h"
#include "src/screen/quick/screens/quick_long/quick_long_screen.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "tests/app/accessibility/atspi_client.h"
#include "tests/app/accessibility/window_audit.h"
#include "tests/app/chat_actions/chat_actions_fixture.h"
#include "tests/app/screens/screen_fixture.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/relay_stand_in.h"

namespace orvina {
namespace {

using test::AtspiClient;
using test::AtspiNode;

class ChatRowsAccessibility : public test::ScreenTest {
protected:
    void SetUp() override {
        auto client = AtspiClient::connect();
        ASSERT_TRUE(client) << "no accessibility bus in this session";
        _client.emplace(std::move(*client));
    }
    // The names of the labels under the main window.
    QStringList labels() {
        const auto app = _client->ownApplication();
        EXPECT_TRUE(app) << "this program never appeared on the accessibility bus";
        if (!app) return {};
        QStringList out;
        for (const AtspiNode& n : _client->walk(*app))
            if (n.role == QStringLiteral("label")) out << n.name;
        return out;
    }
    // The notifications this program has shown since the events were last
    // taken, each checked to be the answer notice over the answer's view, so
    // a reader finds it on screen where the answer is; seen: all it showed.
    int answerNoticesShown(const QWidget* answer, QStringList& seen) {
        // The rest of the events reach the bus.
        for (int round = 0; round < 20; ++round) test::drainEvents();
        const auto app = _client->ownApplication();
        EXPECT_TRUE(app);
        if (!app) return -1;
        int shown = 0;
        seen.clear();
        for (const test::AtspiEvent& e : _client->takeEvents()) {
            if (e.kind != QStringLiteral("showing") || e.detail1 != 1 || e.source.service != app->service) continue;
            const test::AtspiNode n = _client->read(e.source);
            seen << n.role + " '" + n.name + "'";
            if (n.role == QStringLiteral("notification")) {
                ++shown;
                EXPECT_EQ(n.name, "Answer complete");
                const QRect view(answer->mapToGlobal(QPoint(0, 0)), answer->size());
                EXPECT_TRUE(view.intersects(n.extents)) << n.extents.x() << "," << n.extents.y();
            }
        }
        return shown;
    }
    std::optional<AtspiClient> _client;
};

TEST_F(ChatRowsAccessibility, ALongThreadReadsTheRowsInSightAtItsEndAndAtItsTopAndNoOthers) {
    storeLongThread(200);
    open(1, 1);
    const auto question = [](int turn) {
        return QStringLiteral("Question %1: how long should the beans rest after roasting?").arg(turn);
    };
    ChatScreen* page = frame()->chatScreen();
    // Rows for the newest 50 turns; older ones come as the list scrolls up.
    ASSERT_EQ(page->rows().size(), 50);
    // Each question is read exactly while its row is in sight, and one
    // without a row yet is not read.
    const auto expectQuestionsInSight = [&](const char* where) {
        SCOPED_TRACE(where);
        const QStringList read = labels();
        const QList<MessageWidget*> rows = page->rows();
        const int first = 200 - int(rows.size());
        for (int turn = 0; turn < 200; turn += 2) {
            const bool inSight = turn >= first && !rows[turn - first]->visibleRegion().isEmpty();
            EXPECT_EQ(read.contains(question(turn)), inSight) << turn;
        }
        EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const QString& l) {
            return l.startsWith("Resting lets");
        })) << "an answer";
    };
    expectQuestionsInSight("at the newest end");

    QScrollBar* bar = page->messageList()->verticalScrollBar();
    for (int step = 0; (bar->value() > 0 || page->turnsWithoutRows() > 0) && step < 100; ++step) {
        bar->setValue(0);
        test::drainEvents();
    }
    ASSERT_EQ(bar->value(), 0);
    ASSERT_EQ(page->rows().size(), 200);
    expectQuestionsInSight("at the first question");
    EXPECT_TRUE(labels().contains(question(0)));
}

TEST_F(ChatRowsAccessibility, EachTurnReadsAsOneItemWithWhoSaidItAndItsTextCodeIncluded) {
    storeCodeAnswer();
    open(1, 1);
    const auto app = _client->ownApplication();
    ASSERT_TRUE(app);
    QStringList items;
    for (const AtspiNode& n : _client->walk(*app))
        if (n.role == QStringLiteral("list item") && n.hasState(AtspiClient::kStateFocusable)) items << n.name;
    ASSERT_EQ(items.size(), 2) << items.join(" | ").toStdString();
    EXPECT_EQ(items[0], "You: Show me the count.");
    EXPECT_TRUE(items[1].startsWith("Orvina: The store keeps each box")) << items[1].toStdString();
    EXPECT_TRUE(items[1].contains("let value8 = store.read(\"box-8\")")) << "the code block is read as text";
    EXPECT_FALSE(items[1].contains("```"));

    // Inside the answer's item its paragraph and its code block are texts
    // of their own, in order, that a reader's text navigation moves through.
    std::function<const test::AtspiTree*(const test::AtspiTree&)> answerItem =
        [&](const test::AtspiTree& t) -> const test::AtspiTree* {
        if (t.node.role == QStringLiteral("list item") && t.node.name.startsWith("Orvina:")) return &t;
        for (const test::AtspiTree& c : t.children)
            if (const test::AtspiTree* found = answerItem(c)) return found;
        return nullptr;
    };
    const test::AtspiTree whole = _client->tree(*app);
    const test::AtspiTree* answer = answerItem(whole);
    ASSERT_NE(answer, nullptr);
    QList<std::pair<QString, QString>> pieces;  // role, text
    std::function<void(const test::AtspiTree&)> collect = [&](const test::AtspiTree& t) {
        if (t.node.role == QStringLiteral("paragraph")) pieces.push_back({t.node.name, _client->text(t.node.ref)});
        for (const test::AtspiTree& c : t.children) collect(c);
    };
    collect(*answer);
    ASSERT_EQ(pieces.size(), 2) << "a paragraph and a code block";
    EXPECT_EQ(pieces[0].second, codeAnswerIntro().trimmed());
    EXPECT_TRUE(pieces[1].first.startsWith("Code")) << pieces[1].first.toStdString();
    EXPECT_EQ(pieces[1].second.trimmed(), codeAnswerCode().trimmed());
}

TEST_F(ChatRowsAccessibility, AStreamedAnswerShowsOneNotificationAtItsEndAndAStoppedOrFailedOneNone) {
    // A screen reader's registration: without a listener Qt sends no event.
    ASSERT_TRUE(_client->listen(QStringLiteral("object:state-changed:showing")));
    struct Case {
        const char* what;
        test::RelayStandIn::Attempt attempt;
        bool stop;  // Stop while the answer is held back
        int notices;
    };
    const std::vector<Case> cases = {
        {"whole",
         {.lines = test::RelayStandIn::gptStream({"Two", " weeks", " of", " rest", " at", " least."})},
         false,
         1},
        {"stopped", {.held = true, .lines = test::RelayStandIn::gptStream({"Two", " weeks."})}, true, 0},
        {"failed", {.status = 500, .lines = {}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RelayStandIn relay;
        relay.attempts = {c.attempt};
        test::FakeIdTokenProvider tokens{"tok"};
        test::UsingIdTokens usingTokens{idTokens, tokens};
        store("t1", 1000, "🍎");
        open(1, 0);
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get(), 2000);
        features().updateFocus(true);
        test::drainEvents();
        MacosTextField* input = frame()->chatScreen()->textField()->field();
        QTest::keyClicks(input->editor(), "How long do beans rest?");
        (void)_client->takeEvents();
        QTest::keyClick(input->editor(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return chat().queryChatElement()->isStreaming; }));
        if (c.stop) {
            chat().streamingStop();  // what the answer's Stop does
            relay.release(0);
        }
        ASSERT_TRUE(test::waitUntil([&] { return !chat().queryChatElement()->isStreaming; }));
        ChatScreen* page = frame()->chatScreen();
        ASSERT_FALSE(page->rows().isEmpty());
        MessageWidget* answer = page->rows().last();
        QStringList seen;
        EXPECT_EQ(answerNoticesShown(answer, seen), c.notices) << seen.join(", ").toStdString();
        EXPECT_EQ(answer->answerNotice() && answer->answerNotice()->isVisible(), c.notices == 1);
        // Shown, it is nothing a reader meets off screen.
        const QStringList offScreen = test::auditWindows(*_client, window.get(), {}).offScreen;
        EXPECT_TRUE(offScreen.isEmpty()) << offScreen.join("; ").toStdString();
        window.reset();
        test::runTask(VornHelper().deleteAllThreads(kUserNo));
        test::drainEvents();
    }
}

TEST_F(ChatRowsAccessibility, AQuickAnswerShowsOneNotificationAtItsEndAndAStoppedOrFailedOneNone) {
    ASSERT_TRUE(_client->listen(QStringLiteral("object:state-changed:showing")));
    struct Case {
        const char* what;
        bool stop;    // Stop once the first batch has come
        int status;   // the provider's
        int notices;  // for the answer and, when whole, for its retry too
    };
    const std::vector<Case> cases = {
        {"whole", false, 200, 1},
        {"stopped", true, 200, 0},
        {"failed", false, 500, 0},
    };
    QuickChatElementController& quick = *app->quickChat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first answer in two batches, the second at once; both whole.
        test::GatedStream gate{{{test::RelayStandIn::gptStream({"Two"}).front()},
                                {test::RelayStandIn::gptStream({" weeks", " of", " rest."}).front(), "data: [DONE]"}},
                               test::RelayStandIn::gptStream({"Again", " two weeks."})};
        test::RelayStandIn relay;
        if (c.status == 200)
            relay.chatEndpoint = gate.url();
        else
            relay.attempts = {{.status = c.status, .lines = {}}};
        test::FakeIdTokenProvider tokens{"tok"};
        test::UsingIdTokens usingTokens{idTokens, tokens};
        QuickChatActions& actions = *app->quickChatActions;
        features().setQuickWindow(true, WindowType::quickWindowShort);
        auto quickWindow = std::make_unique<QuickWindow>(quickWindowParts(*app), WindowType::quickWindowShort);
        quickWindow->resize(360, 314);
        quickWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(quickWindow.get()));
        test::drainEvents();
        quick.getQuickChatTextEditingController().setText(QStringLiteral("How long do beans rest?"));
        (void)_client->takeEvents();
        test::runTask(actions.addNewQuickChat(false));
        auto* screen = qobject_cast<QuickLongScreen*>(quickWindow->currentScreen());
        ASSERT_TRUE(screen);
        // Ended, and every character shown.
        auto ended = [&] {
            return !quick.heldQuickChatElement()->isStreaming && quick.messageFlowText().isEmpty() &&
                   !quick.getBotAnswerText().isEmpty();
        };
        if (c.status == 200) {
            ASSERT_TRUE(test::waitUntil([&] { return !quick.getBotAnswerText().isEmpty(); }));
            if (c.stop) screen->stop();  // what the answer's Stop and Esc do
            gate.open(1);
        }
        ASSERT_TRUE(test::waitUntil(ended));
        ASSERT_EQ(quickWindow->currentScreen(), screen);
        QWidget* answerBox = screen->answerNotice()->parentWidget();
        QStringList seen;
        EXPECT_EQ(answerNoticesShown(answerBox, seen), c.notices) << seen.join(", ").toStdString();
        EXPECT_EQ(screen->answerNotice()->isVisible(), c.notices == 1);
        const QStringList offScreen = test::auditWindows(*_client, quickWindow.get(), {}).offScreen;
        EXPECT_TRUE(offScreen.isEmpty()) << offScreen.join("; ").toStdString();
        if (c.notices == 1) {
            // Retried on the same screen: hidden while the next answer
            // streams, it is shown again, once, at that one's end.
            screen->retry();
            ASSERT_TRUE(test::waitUntil([&] { return quick.getBotAnswerText() == "Again two weeks."; }));
            ASSERT_TRUE(test::waitUntil(ended));
            ASSERT_EQ(quickWindow->currentScreen(), screen);
            EXPECT_EQ(answerNoticesShown(answerBox, seen), 1) << seen.join(", ").toStdString();
            EXPECT_TRUE(screen->answerNotice()->isVisible());
        }
        features().setQuickWindow(false, WindowType::quickWindowShort);
        quickWindow.reset();
        test::drainEvents();
    }
}

TEST_F(ChatRowsAccessibility, TheSearchPanelHidesWhatItCoversFromTheTreeAndTabUntilItCloses) {
    storeCodeAnswer();
    open(1, 1);
    features().changePageIndex(0);
    settle();
    auto* search = qobject_cast<SearchScreen*>(frame()->currentPage());
    ASSERT_NE(search, nullptr);
    ASSERT_NE(search->panel(), nullptr);
    const auto app = _client->ownApplication();
    ASSERT_TRUE(app);
    // The newest answer's Copy chip, which lies under the panel.
    QWidget* copy = nullptr;
    for (QWidget* w : search->chatScreen()->rows().last()->findChildren<QWidget*>())
        if (w->isVisible() && kitAccessibleName(w) == QStringLiteral("Copy")) copy = w;
    ASSERT_NE(copy, nullptr);
    const QRect panel(search->panel()->mapToGlobal(QPoint(0, 0)), search->panel()->size());
    ASSERT_TRUE(panel.contains(QRect(copy->mapToGlobal(QPoint(0, 0)), copy->size())));
    const auto copyShowing = [&] {
        for (const AtspiNode& n : _client->walk(*app))
            if (n.role == QStringLiteral("push button") && n.name == QStringLiteral("Copy") &&
                n.hasState(AtspiClient::kStateShowing))
                return true;
        return false;
    };
    EXPECT_FALSE(copyShowing());
    EXPECT_FALSE(visualTabStops(window.get()).contains(copy));
    // Closed, the page is whole again.
    features().searchBarVisibilityChange();
    settle();
    ASSERT_EQ(search->panel(), nullptr);
    EXPECT_TRUE(copyShowing());
    EXPECT_TRUE(visualTabStops(window.get()).contains(copy));
}

}  // namespace
}  // namespace orvina
