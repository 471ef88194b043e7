// The chat page with real conversations on a real display: the list follows
// the newest turn and the growing answer, leaves a reader who scrolled up in
// place, and a selection in an answer survives the answer's growth.
#include "screen_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "src/components/markdown/markdown_view.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "tests/app/components/kit_gallery.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/loopback_server.h"
#include "tests/support/relay_stand_in.h"

#include <chrono>

using namespace orvina;
using namespace orvina::test;

namespace {

// A provider that sends its stream a line every few milliseconds, as a real
// one does, so the answer grows on screen one revealed character at a time.
struct TrickleProvider {
    explicit TrickleProvider(std::vector<std::string> lines) {
        server.streamLines("POST", "/trickle", std::move(lines), std::chrono::milliseconds(3));
        server.start();
    }
    std::string url() const { return server.baseUrl().toStdString() + "/trickle"; }
    LoopbackServer server;
};

// A stream of one chunk per character.
std::vector<std::string> characterStream(const QString& text) {
    std::vector<std::string> pieces;
    for (const QChar c : text) pieces.push_back(QString(c).toStdString());
    return RelayStandIn::gptStream(pieces);
}

class ChatFollowTest : public ScreenTest {
protected:
    ChatScreen* screen() const { return frame()->chatScreen(); }
    QScrollBar* bar() const { return screen()->messageList()->verticalScrollBar(); }
    QWidget* viewport() const { return screen()->messageList()->viewport(); }
    bool streaming() const { return chat().queryChatElement() && chat().queryChatElement()->isStreaming; }
    // A row's place in the list's visible area.
    QRect shownRect(QWidget* row) const { return QRect(row->mapTo(viewport(), QPoint(0, 0)), row->size()); }
    void ask(const QString& question) {
        MacosTextField* field = screen()->textField()->field();
        QTest::keyClicks(field->editor(), question);
        QTest::keyClick(field->editor(), Qt::Key_Return);
    }
    // Waits for the answer to the given number of turns to be shown whole.
    void waitForAnswer(int rows, const QString& answer) {
        const bool done = waitUntil(
            [&] {
                return screen() && screen()->rows().size() == rows && !streaming() &&
                       MessageWidget::textOf(screen()->rows().last()->item()) == answer;
            },
            10000);
        ASSERT_TRUE(done) << "rows " << screen()->rows().size() << " of " << rows << ", streaming " << streaming()
                          << ", newest row '" << MessageWidget::textOf(screen()->rows().last()->item()).toStdString()
                          << "', input '" << screen()->textField()->field()->text().toStdString() << "'";
        drainEvents();
    }
    markdown::MarkdownView* answerView() const {
        return screen()->rows().last()->findChild<markdown::MarkdownView*>(QStringLiteral("markdown"));
    }
};

}  // namespace

TEST_F(ChatFollowTest, FortyTurnsEachShowTheNewestTurnAndAReaderWhoScrolledUpIsLeftInPlace) {
    RelayStandIn relay;
    relay.attempts = {RelayStandIn::Attempt{.lines = RelayStandIn::gptStream({"An answer\n\n", "in two paragraphs."})}};
    FakeIdTokenProvider tokens{"tok"};
    test::UsingIdTokens usingTokens{idTokens, tokens};
    open(1, 0);
    for (int turn = 1; turn <= 40; ++turn) {
        ask(QStringLiteral("Question %1").arg(turn));
        waitForAnswer(2 * turn, QStringLiteral("An answer\n\nin two paragraphs."));
        if (turn == 1) {
            // The new thread's tab is chosen once its first answer is in, and
            // its title and emoji are asked for a second later.
            ASSERT_TRUE(waitUntil([&] { return page().activeSubIndex == 1; }, 3000));
            ASSERT_TRUE(waitUntil(
                [&] { return relay.count("/title-provider") == 1 && relay.count("/emoji-provider") == 1; }, 3000));
            QTest::qWait(200);
            settle();
        }
        ASSERT_EQ(screen()->rows().size(), 2 * turn)
            << "turn " << turn << " input '" << screen()->textField()->field()->text().toStdString() << "' streaming "
            << streaming() << " sub " << page().activeSubIndex << " page " << page().pageIndex << " rows in thread "
            << chat().queryChatElement()->thread->threadItems.size();
        const QRect newest = shownRect(screen()->rows().last());
        const QRect visible = viewport()->rect();
        EXPECT_TRUE(visible.contains(newest.bottomLeft()))
            << "turn " << turn << ": newest row at " << newest.y() << "+" << newest.height() << ", list "
            << visible.height() << " high";
        EXPECT_TRUE(visible.intersects(shownRect(screen()->rows()[2 * turn - 2])))
            << "turn " << turn << ": the question";
    }
    ASSERT_GT(bar()->maximum(), 3 * viewport()->height());  // far longer than the list shows
    saveScreenshot(window.get(), QStringLiteral("chat_follow_40_turns"));

    // The reader scrolls up while a long answer streams: the view stays put.
    QString longAnswer;
    for (int i = 0; i < 30; ++i) longAnswer += QStringLiteral("word%1").arg(i) + (i % 10 == 9 ? "\n\n" : " ");
    TrickleProvider slow(characterStream(longAnswer));
    relay.chatEndpoint = slow.url();
    ask(QStringLiteral("A long one"));
    ASSERT_TRUE(waitUntil([&] { return screen()->rows().size() == 82 && streaming(); }, 10000));
    const int readAt = bar()->maximum() / 2;
    bar()->setValue(readAt);
    QWidget* read = screen()->rows()[40];
    const int readY = shownRect(read).y();
    waitForAnswer(82, longAnswer);
    EXPECT_EQ(bar()->value(), readAt);
    EXPECT_EQ(shownRect(read).y(), readY);
    EXPECT_FALSE(screen()->followsNewest());
    EXPECT_FALSE(viewport()->rect().intersects(shownRect(screen()->rows().last())));
    saveScreenshot(window.get(), QStringLiteral("chat_follow_reader_left_in_place"));

    // A turn the reader adds themselves goes to the end though they had
    // scrolled up, and the list follows its answer from there: a question
    // sent with Return, then a Retry tapped while scrolled up again.
    const auto newestShownAtEnd = [&](const char* what) {
        EXPECT_TRUE(viewport()->rect().contains(shownRect(screen()->rows().last()).bottomLeft())) << what;
        EXPECT_EQ(bar()->value(), bar()->maximum()) << what;
        EXPECT_TRUE(screen()->followsNewest()) << what;
    };
    TrickleProvider again(characterStream(longAnswer));
    relay.chatEndpoint = again.url();
    ask(QStringLiteral("Another"));
    waitForAnswer(84, longAnswer);
    newestShownAtEnd("after Return");

    bar()->setValue(bar()->maximum() / 2);
    ASSERT_FALSE(screen()->followsNewest());
    TrickleProvider retried(characterStream(longAnswer));
    relay.chatEndpoint = retried.url();
    ButtonChip* retry = nullptr;
    for (ButtonChip* chip : screen()->rows().last()->findChildren<ButtonChip*>())
        if (chip->labelView() && chip->labelView()->text() == QStringLiteral("Retry  ")) retry = chip;
    ASSERT_TRUE(retry);
    retry->tap();
    ASSERT_TRUE(waitUntil([&] { return screen()->rows().last()->item()->messages.size() == 2; }, 5000));
    waitForAnswer(84, longAnswer);
    newestShownAtEnd("after Retry");
}

TEST_F(ChatFollowTest, ASelectionInTheStreamingAnswerIsKeptAcrossAHundredAppends) {
    RelayStandIn relay;
    QString answer = QStringLiteral("Finished paragraph.\n\n");
    // Long enough for a hundred appends even where a loaded machine reveals
    // several characters at once.
    for (int i = 0; i < 80; ++i) answer += QStringLiteral("more%1 ").arg(i % 10);
    TrickleProvider slow(characterStream(answer));
    relay.chatEndpoint = slow.url();
    FakeIdTokenProvider tokens{"tok"};
    test::UsingIdTokens usingTokens{idTokens, tokens};
    open(1, 0);
    ask(QStringLiteral("Hello"));
    ASSERT_TRUE(waitUntil(
        [&] { return screen()->rows().size() == 2 && answerView() && answerView()->blockCount() >= 2; }, 30000));
    markdown::MarkdownView* view = answerView();
    int dropped = 0;
    QObject::connect(view, &markdown::MarkdownView::selectionChanged,
                     [&](bool present, const QString&) { dropped += !present; });
    const QRect first = view->blockRect(0);
    view->selectBetween(first.topLeft() + QPoint(1, first.height() / 2),
                        first.topRight() + QPoint(-1, first.height() / 2));
    const QString selected = view->selectedText();
    ASSERT_TRUE(QStringLiteral("Finished paragraph.").startsWith(selected.left(8))) << selected.toStdString();
    const int buildsAtSelection = screen()->rows().last()->buildCount();
    int checks = 0;
    while (streaming()) {
        QTest::qWait(1);
        ++checks;
        ASSERT_EQ(view->selectedText(), selected)
            << "after " << screen()->rows().last()->buildCount() - buildsAtSelection << " appends";
    }
    drainEvents();
    EXPECT_GE(screen()->rows().last()->buildCount() - buildsAtSelection, 100);
    EXPECT_EQ(view->selectedText(), selected);  // the end of the answer (the cursor goes) keeps it too
    EXPECT_EQ(clipboard().selectedMessageText, selected);
    EXPECT_EQ(dropped, 0);
    EXPECT_GT(checks, 10);
}

// A drag selection held in the streaming answer: the list stands still while
// the button is down, so the release selects the text that was under the
// pointer; the selection is offered as the X11 primary selection; the list
// follows the answer again once the button is up. The pointer goes through
// the window, as the display delivers it.
TEST_F(ChatFollowTest, AHeldDragSelectionStopsTheFollowAndSetsThePrimarySelection) {
    RelayStandIn relay;
    QString answer;
    for (int i = 0; i < 500; ++i) answer += QStringLiteral("more%1 ").arg(i % 10);
    TrickleProvider slow(characterStream(answer));
    relay.chatEndpoint = slow.url();
    FakeIdTokenProvider tokens{"tok"};
    test::UsingIdTokens usingTokens{idTokens, tokens};
    open(1, 0);
    ask(QStringLiteral("Hello"));
    ASSERT_TRUE(
        waitUntil([&] { return screen()->rows().size() == 2 && answerView() && bar()->maximum() > 40; }, 30000));
    markdown::MarkdownView* view = answerView();
    QWindow* shown = viewport()->window()->windowHandle();
    ASSERT_NE(shown, nullptr);
    // Press in the middle of the visible text, drag along the line, hold.
    const QPoint at = viewport()->mapTo(viewport()->window(), viewport()->rect().center());
    const QPoint to = at + QPoint(80, 0);
    QTest::mousePress(shown, Qt::LeftButton, {}, at);
    QTest::mouseMove(shown, to);
    drainEvents();
    ASSERT_TRUE(screen()->selectionHeldInList());
    const QString selectedAtMove = view->selectedText();
    ASSERT_FALSE(selectedAtMove.isEmpty());
    const int heldAt = bar()->value();
    const int maximumAtPress = bar()->maximum();
    ASSERT_TRUE(waitUntil([&] { return bar()->maximum() > maximumAtPress + 60; }, 30000)) << "the answer grew no more";
    EXPECT_EQ(bar()->value(), heldAt);
    QTest::mouseRelease(shown, Qt::LeftButton, {}, to);
    drainEvents();
    EXPECT_FALSE(screen()->selectionHeldInList());
    EXPECT_EQ(view->selectedText(), selectedAtMove);
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    EXPECT_TRUE(waitUntil([&] { return clipboard->text(QClipboard::Selection) == selectedAtMove; }));
    if (streaming()) {
        const int maximumAtRelease = bar()->maximum();
        ASSERT_TRUE(waitUntil([&] { return bar()->maximum() > maximumAtRelease || !streaming(); }, 30000));
        drainEvents();
        EXPECT_EQ(bar()->value(), bar()->maximum());
    }
}

TEST_F(ChatFollowTest, ALongThreadBuildsItsOlderRowsAsTheyScrollIntoViewAndWhatIsReadStaysPut) {
    storeLongThread(200);
    open(1, 1);
    const auto rows = [&] { return screen()->rows(); };
    const auto inView = [&](MessageWidget* row) { return viewport()->rect().intersects(shownRect(row)); };
    const auto checkInViewBuilt = [&](const std::string& where) {
        const QList<MessageWidget*> made = rows();
        for (int i = 0; i < made.size(); ++i)
            if (inView(made[i])) {
                EXPECT_TRUE(made[i]->isBuilt()) << "row " << i << " " << where;
            }
    };
    // It opens at its newest end: rows for its newest 50 turns, only those
    // near the end built.
    ASSERT_EQ(rows().size(), 50);
    EXPECT_EQ(screen()->turnsWithoutRows(), 150);
    EXPECT_EQ(MessageWidget::textOf(rows().first()->item()),
              QStringLiteral("Question 150: how long should the beans rest after roasting?"));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_TRUE(viewport()->rect().contains(shownRect(rows().last()).bottomLeft()));
    checkInViewBuilt("at the newest end");
    // The rows within a list height above the view are built too, right
    // after the first frame (which builds only what it shows).
    const QRect above = viewport()->rect().translated(0, -viewport()->height());
    int builtAbove = 0;
    for (MessageWidget* row : rows())
        if (above.intersects(shownRect(row)) && !viewport()->rect().intersects(shownRect(row))) {
            EXPECT_TRUE(row->isBuilt()) << "row " << rows().indexOf(row) << " above the view";
            ++builtAbove;
        }
    EXPECT_GT(builtAbove, 0);
    const QList<MessageWidget*> first = rows();
    EXPECT_LT(std::count_if(first.begin(), first.end(), [](MessageWidget* r) { return r->isBuilt(); }), 40);
    EXPECT_FALSE(rows().first()->isBuilt());

    // Scrolled up a wheel step at a time: the row at the top of the list
    // stays where it was while the rows above it are made and built.
    QList<int> madeCounts{int(rows().size())};
    for (int step = 0; bar()->value() > 0 || screen()->turnsWithoutRows() > 0; ++step) {
        ASSERT_LT(step, 2000);
        bar()->setValue(bar()->value() - 120);
        const QList<MessageWidget*> made = rows();
        MessageWidget* top = *std::find_if(made.begin(), made.end(), inView);
        const int y = shownRect(top).y();
        drainEvents();
        ASSERT_EQ(shownRect(top).y(), y) << "step " << step << ", row " << rows().indexOf(top);
        checkInViewBuilt("at step " + std::to_string(step));
        if (rows().size() != madeCounts.last()) madeCounts << int(rows().size());
    }
    EXPECT_EQ(madeCounts, (QList<int>{50, 100, 150, 200}));
    // At the top: the first question, built and shown whole.
    ASSERT_TRUE(rows().first()->userBubble());
    EXPECT_EQ(rows().first()->userBubble()->markdownView()->plainText(),
              QStringLiteral("Question 0: how long should the beans rest after roasting?"));
    EXPECT_TRUE(viewport()->rect().contains(shownRect(rows().first())));
    EXPECT_FALSE(screen()->followsNewest());
    saveScreenshot(window.get(), QStringLiteral("chat_long_thread_top"));
}

TEST_F(ChatFollowTest, AStoredThreadOfTwentyThousandMessagesOpensWithRowsForItsNewestTurnsOnly) {
    QList<ThreadItemPtr> items;
    for (int i = 0; i < 20'000; ++i) {
        const auto owner = i % 2 == 0 ? MessageOwner::user : MessageOwner::bot;
        const QString ref = QStringLiteral("many-%1").arg(i);
        items << makeItem(ref, owner, {makeMessage(ref + "-m", owner, {{"messageContent", QStringLiteral("Turn %1").arg(i)}})});
    }
    runTask(VornHelper().saveThread(makeThread("many", items, "Many", 9000), VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    ASSERT_EQ(screen()->titleText(), "Many");
    QList<MessageWidget*> rows = screen()->rows();
    ASSERT_EQ(rows.size(), 50);
    EXPECT_EQ(screen()->turnsWithoutRows(), 19'950);
    for (int k = 0; k < rows.size(); ++k)
        EXPECT_EQ(MessageWidget::textOf(rows[k]->item()), QStringLiteral("Turn %1").arg(19'950 + k));
    EXPECT_TRUE(rows.last()->isBuilt());
    EXPECT_TRUE(viewport()->rect().contains(shownRect(rows.last()).bottomLeft()));

    // Scrolled to the oldest row made: the 50 turns before it get rows above
    // it, and it stays where it was.
    MessageWidget* oldest = rows.first();
    bar()->setValue(0);
    const int y = shownRect(oldest).y();
    drainEvents();
    rows = screen()->rows();
    ASSERT_EQ(rows.size(), 100);
    EXPECT_EQ(MessageWidget::textOf(rows.first()->item()), "Turn 19900");
    EXPECT_EQ(rows[50], oldest);
    EXPECT_EQ(shownRect(oldest).y(), y);
    EXPECT_EQ(screen()->turnsWithoutRows(), 19'900);
}

TEST_F(ChatFollowTest, AStoredLongAnswerOpensCutWithShowAllWhichShowsItWhole) {
    QString answer;
    for (int i = 0; answer.size() < 60'000; ++i)
        answer += QStringLiteral("Paragraph %1: resting lets the gas escape, so the water reaches the grounds.\n\n").arg(i);
    runTask(VornHelper().saveThread(
        makeThread("longanswer",
                   {makeItem("la-u", MessageOwner::user,
                             {makeMessage("la-mu", MessageOwner::user, {{"messageContent", "Tell me everything."}})}),
                    makeItem("la-b", MessageOwner::bot,
                             {makeMessage("la-mb", MessageOwner::bot, {{"messageContent", answer}})})},
                   "Long answer", 9000),
        VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    ASSERT_EQ(screen()->rows().size(), 2);
    BotMessagesBubble* bubble = screen()->rows().last()->botBubble();
    ASSERT_TRUE(bubble);
    const QString shown = bubble->shownMarkdown();
    EXPECT_LE(shown.size(), 20'000);
    EXPECT_GT(shown.size(), 19'900);
    EXPECT_TRUE(answer.startsWith(shown));
    EXPECT_EQ(answer.mid(shown.size(), 2), "\n\n");  // cut between paragraphs
    EXPECT_EQ(bubble->shownParts(), (QStringList{"markdown", "showAll", "actions"}));
    auto* chip = static_cast<ButtonChip*>(bubble->showAllChip());
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_TRUE(viewport()->rect().intersects(shownRect(chip)));  // the list opens at the answer's end
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bubble->shownMarkdown() == answer; }));
    EXPECT_EQ(bubble->shownParts(), (QStringList{"markdown", "actions"}));
    EXPECT_TRUE(bubble->markdownView()->plainText().contains("Paragraph 700:"));
}
