#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "messages_fixture.h"
#include "tests/support/qt_wait.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/overlay/popup_service.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"

using namespace orvina;
using namespace orvina::test;

namespace {

QStringList chipLabels(QWidget* root) {
    QStringList out;
    for (ButtonChip* chip : root->findChildren<ButtonChip*>()) {
        if (!chip->isVisibleTo(root) || !chip->labelView()) continue;
        QString label = chip->labelView()->text();
        for (HotkeyBox* key : chip->findChildren<HotkeyBox*>()) label += "[" + key->text() + "]";
        out << label;
    }
    return out;
}

}  // namespace

using BotBubbleTest = MessagesTest;

TEST_F(BotBubbleTest, BuildOrder) {
    struct Case {
        const char* name;
        QString text;
        bool last, streaming, error, voice, mainStreams;
        int answers;
        MessageType type;
        QStringList parts;
        QStringList chips;
    };
    const MessageType a = MessageType::assistant;
    const QList<Case> cases = {
        {"voice turn hides the last answer", "hi", true, false, false, true, false, 1, a, {}, {}},
        // clang-format off
        {"older error answer is not drawn", "oops", false, false, true, false, false, 1, MessageType::generalError, {}, {}},
        {"empty last answer while streaming", "  ", true, true, false, false, true, 1, a, {"placeholder", "stop"}, {"Stop  [Esc ]"}},
        // clang-format on
        {"empty older answer, nothing streams", "", false, false, false, false, false, 1, a, {"placeholder"}, {}},
        {"older answer", "text", false, false, false, false, false, 3, a, {"markdown"}, {}},
        // clang-format off
        {"last answer streaming", "text", true, true, false, false, true, 1, a, {"markdown", "actions"}, {"Stop  [Esc ]"}},
        {"last answer finished", "text", true, false, false, false, false, 1, a, {"markdown", "actions"},
         // clang-format on
         {"Copy  [Alt][C]", "Retry  [Alt][R]", "Ask AI  [Alt][A]"}},
        {"last with alternatives",
         "text",
         true,
         false,
         false,
         false,
         false,
         2,
         a,
         {"switcher", "markdown", "actions"},
         {"Copy  [Alt][C]", "Retry  [Alt][R]", "Ask AI  [Alt][A]"}},
        {"last error answer",
         "too long",
         true,
         false,
         true,
         false,
         false,
         1,
         MessageType::lengthError,
         {"markdown", "rewrite"},
         {"Rewrite Message"}},
        {"last error of another type",
         "x",
         true,
         false,
         true,
         false,
         false,
         1,
         MessageType::assistant,
         {"markdown", "rewrite"},
         {}},
    };
    for (const Case& c : cases) {
        if (c.voice) chat->startVoiceGenerating();
        showThread({}, c.mainStreams);
        BotMessagesBubble bubble(rowContext(), {.text = c.text,
                                                .isLastRow = c.last,
                                                .isStreaming = c.streaming,
                                                .answerCount = c.answers,
                                                .isError = c.error,
                                                .messageType = c.type});
        EXPECT_EQ(bubble.shownParts(), c.parts) << c.name;
        EXPECT_EQ(chipLabels(&bubble), c.chips) << c.name;
        if (c.voice) chat->stopVoiceGenerating();
        if (c.mainStreams) chat->streamingStop();
    }
}

TEST_F(BotBubbleTest, WaitingCursorIsTheAnimatedAsset) {
    BotMessagesBubble bubble(rowContext(), {.text = "", .isLastRow = true});
    QMovie* movie = nullptr;
    for (QLabel* l : bubble.findChildren<QLabel*>())
        if (l->movie()) movie = l->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isValid());
    EXPECT_EQ(movie->frameCount(), 2);
    EXPECT_EQ(movie->scaledSize(), QSize(36, 36));
}

// The waiting mark animates only while it is on screen and the answer
// streams: a paused movie behind a hidden mark wakes nothing.
TEST_F(BotBubbleTest, WaitingMarkAnimatesOnlyWhileShownAndStreaming) {
    showThread({}, true);
    BotMessagesBubble bubble(rowContext(), {.text = "", .isLastRow = true, .isStreaming = true});
    EXPECT_FALSE(bubble.waitingMarkAnimates());  // not on screen yet
    bubble.show();
    EXPECT_TRUE(bubble.waitingMarkAnimates());
    bubble.hide();
    EXPECT_FALSE(bubble.waitingMarkAnimates());
    bubble.show();
    EXPECT_TRUE(bubble.waitingMarkAnimates());
    // The text arrives: the mark goes and so does its animation.
    bubble.setArgs({.text = "Hi", .isLastRow = true, .isStreaming = true});
    EXPECT_FALSE(bubble.waitingMarkAnimates());
    // Waiting again, but nothing streams: the mark stands still.
    chat->streamingStop();
    bubble.setArgs({.text = "", .isLastRow = true});
    EXPECT_EQ(bubble.shownParts(), QStringList{"placeholder"});
    EXPECT_FALSE(bubble.waitingMarkAnimates());
}

// A tall bubble repainted in part shows the same pixels as painted whole,
// at its corners, its edges and its middle.
TEST_F(BotBubbleTest, APartOfATallBubbleRepaintsAsTheWholeDoes) {
    BubbleFrame frame(0x40FFFFFF, 0xFF808080, 1, 12);
    frame.resize(200, 3000);
    QImage whole(frame.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    frame.render(&whole);
    for (const QRect part : {QRect(0, 0, 200, 40), QRect(0, 1500, 200, 30), QRect(30, 2990, 100, 10),
                             QRect(0, 2950, 200, 50), QRect(0, 7, 5, 3)}) {
        QImage partial(frame.size(), QImage::Format_ARGB32_Premultiplied);
        partial.fill(Qt::transparent);
        frame.render(&partial, part.topLeft(), QRegion(part));
        // The region's corner lands at the offset given: in place.
        EXPECT_EQ(partial.copy(part), whole.copy(part)) << part.y();
    }
}

TEST_F(BotBubbleTest, StreamingCursorOnlyBehindText) {
    BotMessagesBubble bubble(rowContext(), {.text = "Hello", .isLastRow = true, .isStreaming = true});
    EXPECT_EQ(bubble.shownMarkdown(), "Hello |");
    bubble.setArgs({.text = "Hello", .isLastRow = false, .isStreaming = true});
    EXPECT_EQ(bubble.shownMarkdown(), "Hello");
    bubble.setArgs({.text = "Hello", .isLastRow = true, .isStreaming = false});
    EXPECT_EQ(bubble.shownMarkdown(), "Hello");
    bubble.setArgs({.text = " \n ", .isLastRow = true, .isStreaming = true});
    EXPECT_EQ(bubble.shownParts().value(0), "placeholder");
    // The error frame.
    bubble.setArgs({.text = "bad", .isLastRow = true, .isError = true, .messageType = MessageType::generalError});
    EXPECT_EQ(bubble.frame()->borderColor(), 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(bubble.frame()->borderWidth(), 0.3);
}

TEST_F(BotBubbleTest, SwitcherEndsAreInertAndChipsCallTheirActions) {
    QStringList calls;
    const auto rec = [&](const char* name) { return [&calls, name] { calls << name; }; };
    BotBubbleArgs args{.text = "answer",
                       .isLastRow = true,
                       .retry = rec("retry"),
                       .askAi = rec("askAi"),
                       .stop = rec("stop"),
                       .previous = rec("previous"),
                       .next = rec("next"),
                       .copy = rec("copy"),
                       .answerCount = 2};
    for (int index : {0, 1}) {
        args.selectedIndex = index;
        BotMessagesBubble bubble(rowContext(), args);
        auto* switcher = bubble.findChild<MessageSubMoveButtons*>();
        ASSERT_NE(switcher, nullptr);
        EXPECT_EQ(switcher->label(), QString("%1/2").arg(index + 1));
        for (const char* side : {"previous", "next"})
            static_cast<KitTappable*>(switcher->findChild<QWidget*>(side))->tap();
    }
    EXPECT_EQ(calls, (QStringList{"next", "previous"}));
    calls.clear();
    BotMessagesBubble bubble(rowContext(), args);
    for (ButtonChip* chip : bubble.findChildren<ButtonChip*>()) chip->tap();
    EXPECT_EQ(calls, (QStringList{"copy", "retry", "askAi"}));
    // The rewrite chip asks the chat engine to start over.
    BotMessagesBubble error(
        rowContext(), {.text = "x", .isLastRow = true, .isError = true, .messageType = MessageType::generalError});
    error.findChild<ButtonChip*>()->tap();
    EXPECT_EQ(actions->calls, QStringList{"rewrite"});
}

TEST_F(BotBubbleTest, SelectionGoesToTheClipboardController) {
    BotMessagesBubble bubble(rowContext(), {.text = "First block\n\nSecond block", .isLastRow = true});
    auto* view = bubble.markdownView();
    view->selectAll();
    EXPECT_EQ(clipboard->selectedMessageText, "First block\nSecond block");
    view->clearSelection();
    EXPECT_EQ(clipboard->selectedMessageText, "");
    // The answer's growth keeps the selection, in the controller too; a new
    // text without the selected blocks drops it there as well.
    view->selectAll();
    bubble.setArgs({.text = "First block\n\nSecond block grows", .isLastRow = true});
    EXPECT_EQ(clipboard->selectedMessageText, "First block\nSecond block");
    bubble.setArgs({.text = "Another answer", .isLastRow = true});
    EXPECT_EQ(clipboard->selectedMessageText, "");
    // A present but empty selection clears only a stored text.
    int announcements = 0;
    clipboard->listen(&bubble, [&] { ++announcements; });
    reportMessageSelection(*clipboard, true, "");
    EXPECT_EQ(announcements, 0);
    clipboard->selectedMessageText = "old";
    reportMessageSelection(*clipboard, true, "");
    EXPECT_EQ(clipboard->selectedMessageText, "");
    EXPECT_EQ(announcements, 1);
}

TEST_F(BotBubbleTest, CodeBlockReadsCopiedOnceTheClipboardHoldsItsText) {
    BotMessagesBubble bubble(rowContext(), {.text = "```\nmake all\n```", .isLastRow = true});
    auto* code = bubble.markdownView()->embeddedViews().value(0);
    ASSERT_NE(code, nullptr);
    auto label = [&] { return code->findChildren<QLabel*>().last()->text(); };
    EXPECT_EQ(label(), "Copy code");
    clipboard->updateClipboard("make all");
    bubble.rebuild();
    EXPECT_EQ(label(), "Copied");
    clipboard->updateClipboard("other");
    bubble.rebuild();
    EXPECT_EQ(label(), "Copy code");
}

TEST(AnswerCut, CutsAtTheLastBlankLineElseLineBreakInTheLimitsSecondHalf) {
    struct Case {
        const char* name;
        QString text;
        qsizetype limit;
        qsizetype cut;
    };
    const QString para = QString(39, 'a') + "\n\n";  // 41 units
    const QList<Case> cases = {
        {"no longer than the limit: whole", QString(100, 'a'), 100, 100},
        {"one over: at the limit", QString(101, 'a'), 100, 100},
        {"at the last blank line", para.repeated(4), 100, 80},
        {"a blank line in the first half only: the last line break", QString(10, 'a') + "\n\n" +
                                                                          QString(50, 'b') + "\n" + QString(60, 'c'),
         100, 62},
        {"breaks only in the first half: at the limit", QString(10, 'a') + "\n" + QString(200, 'b'), 100, 100},
        {"never between a surrogate pair", QString(99, 'a') + QString::fromUcs4(U"\U0001F600") + "a", 100, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(answerCutLength(c.text, c.limit), c.cut) << c.name;
}

TEST_F(BotBubbleTest, ALongStoredAnswerShowsCutUntilShowAllButOneSeenStreamingStaysWhole) {
    QString answer;
    for (int i = 0; answer.size() < 25'000; ++i) answer += QStringLiteral("Paragraph %1 of the long answer.\n\n").arg(i);
    const qsizetype cut = answerCutLength(answer, BotMessagesBubble::kCutAnswerLength);
    ASSERT_LT(cut, BotMessagesBubble::kCutAnswerLength);
    ASSERT_GT(cut, BotMessagesBubble::kCutAnswerLength - 40);
    struct Case {
        const char* name;
        qsizetype length;
        bool cut;
    };
    for (const Case& c : {Case{"at the limit", BotMessagesBubble::kCutAnswerLength, false},
                          Case{"one over the limit", BotMessagesBubble::kCutAnswerLength + 1, true},
                          Case{"far over", answer.size(), true}}) {
        SCOPED_TRACE(c.name);
        const QString text = answer.left(c.length);
        BotMessagesBubble bubble(rowContext(), {.text = text, .isLastRow = true});
        const QStringList parts =
            c.cut ? QStringList{"markdown", "showAll", "actions"} : QStringList{"markdown", "actions"};
        EXPECT_EQ(bubble.shownParts(), parts);
        EXPECT_EQ(bubble.shownMarkdown(), c.cut ? text.left(cut) : text);
        EXPECT_EQ(bubble.showAllChip() != nullptr, c.cut);
        if (!c.cut) continue;
        static_cast<ButtonChip*>(bubble.showAllChip())->tap();
        // The rest comes a part a turn of the loop, each part longer.
        QStringList shownParts{bubble.shownMarkdown()};
        ASSERT_TRUE(waitUntil([&] {
            if (bubble.shownMarkdown() != shownParts.last()) shownParts << bubble.shownMarkdown();
            return bubble.shownMarkdown() == text;
        }));
        for (const QString& part : shownParts) EXPECT_TRUE(text.startsWith(part));
        for (qsizetype i = 1; i < shownParts.size(); ++i) EXPECT_GT(shownParts[i].size(), shownParts[i - 1].size());
        EXPECT_EQ(bubble.shownParts(), (QStringList{"markdown", "actions"}));
        EXPECT_EQ(bubble.showAllChip(), nullptr);
        // It stays whole when the row is handed its turn again.
        bubble.setArgs({.text = text, .isLastRow = true});
        EXPECT_EQ(bubble.shownMarkdown(), text);
    }
    // An answer that streamed in here is not cut when it has finished.
    BotMessagesBubble streamed(rowContext(), {.text = answer.left(100), .isLastRow = true, .isStreaming = true});
    streamed.setArgs({.text = answer, .isLastRow = true, .isStreaming = true});
    streamed.setArgs({.text = answer, .isLastRow = true});
    EXPECT_EQ(streamed.shownMarkdown(), answer);
    EXPECT_EQ(streamed.showAllChip(), nullptr);
}

using UserBubbleTest = MessagesTest;

TEST_F(UserBubbleTest, ContentsOrder) {
    struct Case {
        const char* name;
        UserBubbleArgs args;
        QStringList parts;
    };
    const QList<Case> cases = {
        {"text only", {.text = "hi"}, {"markdown"}},
        {"dictation in progress", {.text = "hi", .promptContent = "p", .isVoiceGenerating = true}, {"voice"}},
        {"prompt without title", {.text = "hi", .promptContent = "Be brief"}, {"markdown", "gap", "prompt"}},
        {"prompt and clipboard",
         {.text = "hi", .clipboardContent = "c", .promptContent = "p"},
         {"markdown", "gap", "prompt", "gap", "clipboard"}},
        {"clipboard without text", {.text = "  ", .clipboardContent = "c"}, {"clipboard"}},
        {"images",
         {.text = "look", .visionContent = "[\"/no/a.png\",\"/no/b.png\"]"},
         {"markdown", "gap", "vision", "gap"}},
    };
    for (const Case& c : cases) {
        UserMessageBubble bubble(rowContext(), c.args);
        EXPECT_EQ(bubble.shownParts(), c.parts) << c.name;
    }
    UserMessageBubble untitled(rowContext(), {.text = "hi", .promptContent = "Be brief"});
    EXPECT_EQ(untitled.promptButton()->chip()->labelView()->text(), "Prompt Content");
    UserMessageBubble titled(rowContext(), {.text = "hi", .promptContent = "Be brief", .promptTitle = "Short"});
    EXPECT_EQ(titled.promptButton()->chip()->labelView()->text(), "Short");
}

TEST_F(UserBubbleTest, GapFollowsTheTextOfTheFirstBuild) {
    UserMessageBubble bubble(rowContext(), {.text = "", .clipboardContent = "c"});
    bubble.setArgs({.text = "now text", .clipboardContent = "c"});
    EXPECT_EQ(bubble.shownParts(), (QStringList{"markdown", "clipboard"}));
}

TEST_F(UserBubbleTest, VoiceStopCancelsTheDictatedTurn) {
    UserMessageBubble bubble(rowContext(), {.text = "", .isVoiceGenerating = true});
    auto* stop = bubble.findChild<ButtonChip*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->labelView()->text(), "Stop  ");
    stop->tap();
    EXPECT_EQ(actions->calls, QStringList{"stopVoice"});
    QStringList texts;
    for (QLabel* l : bubble.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Thinking..."));
}

TEST_F(UserBubbleTest, PreviewsOpenBesideTheirChips) {
    QWidget page;
    page.resize(760, 480);
    int toggles = 0;
    auto* bubble = new UserMessageBubble(rowContext(),
                                         {.text = "hi",
                                          .clipboardContent = "```\ncode\n```",
                                          .promptContent = "Be brief",
                                          .previewToggle = [&] { ++toggles; }},
                                         &page);
    bubble->move(200, 100);
    page.show();
    QApplication::processEvents();

    PopupRoute* prompt = bubble->promptButton()->open();
    ASSERT_NE(prompt, nullptr);
    const QRect chip =
        QRect(bubble->promptButton()->chip()->mapTo(&page, QPoint()), bubble->promptButton()->chip()->size());
    const QRect box = QRect(prompt->content()->mapTo(&page, QPoint()), prompt->content()->size());
    EXPECT_EQ(box.width(), 300);
    EXPECT_LE(box.height(), 128);
    EXPECT_NEAR(box.center().x(), chip.left() + 13, 1);
    EXPECT_NEAR(box.top(), chip.center().y() + 17, 1);
    prompt->dismiss();
    EXPECT_EQ(toggles, 0);  // the prompt chip never pauses the focus rule

    PopupRoute* preview = bubble->clipboardButton()->open();
    EXPECT_EQ(toggles, 1);
    auto* code = bubble->clipboardButton()->previewView()->embeddedViews().value(0);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->findChildren<QLabel*>().last()->text(), "Copy code");
    preview->dismiss();
    EXPECT_EQ(toggles, 2);
}

TEST_F(UserBubbleTest, SlideshowShowsDecodedScaledCopiesAndBrokenPicturesAndDoesNotWrap) {
    QTemporaryDir dir;
    const QString wide = dir.path() + "/wide.png";
    ASSERT_TRUE(QImage(1600, 400, QImage::Format_RGB32).save(wide, "png"));
    const QString pipe = dir.path() + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    VisionContentWidget slides(time, {wide, pipe, "/no/c.png"}, 400);
    EXPECT_EQ(slides.count(), 3);
    ASSERT_TRUE(waitUntil([&] { return slides.pendingLoads() == 0; }));
    // Decoded no larger than covering the 384 × 200 slide: 800 × 200.
    EXPECT_FALSE(slides.isBroken(0));
    EXPECT_EQ(slides.shownImage(0).size(), QSize(800, 200) * std::max<qreal>(1, qApp->devicePixelRatio()));
    EXPECT_TRUE(slides.isBroken(1));  // a pipe in a stored message's place
    EXPECT_TRUE(slides.isBroken(2));  // gone
    slides.showImage(-1);
    EXPECT_EQ(slides.current(), 0);
    slides.showImage(2);
    slides.showImage(3);
    EXPECT_EQ(slides.current(), 2);
}
