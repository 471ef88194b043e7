#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/json_text.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

struct QuickFixture : ::testing::Test {
    VirtualClock clock;  // starts at 1700000000000 ms
    QuickChatElementController quick{clock};
    QList<QStringList> announced;
    void SetUp() override {
        QObject::connect(&quick, &Notifier::changed, [this](const QStringList& ids) { announced.append(ids); });
    }
    static const MessageModel& only(const ThreadItemPtr& item) {
        EXPECT_EQ(item->messages.size(), 1);
        return *item->messages.at(0);
    }
};

}  // namespace

TEST_F(QuickFixture, StartsWithAnEmptyQuestionAndAnswerOnANewChatThread) {
    EXPECT_EQ(quick.resultSectionIndex(), 0);
    EXPECT_FALSE(quick.isVoice());
    EXPECT_EQ(quick.getQuickChatText(), "");
    const MessageModel& question = only(quick.quickUserItem());
    const MessageModel& answer = only(quick.quickBotItem());
    EXPECT_EQ(quick.quickUserItem()->messageOwner, MessageOwner::user);
    EXPECT_EQ(question.messageOwner, MessageOwner::user);
    EXPECT_FALSE(quick.quickUserItem()->messagesRefNo.isEmpty());
    EXPECT_EQ(quick.quickBotItem()->messageOwner, MessageOwner::bot);
    EXPECT_EQ(answer.messageOwner, MessageOwner::bot);
    EXPECT_EQ(quick.quickBotItem()->messagesRefNo, "");
    EXPECT_NE(question.messageSubRefNo, answer.messageSubRefNo);
    EXPECT_EQ(compactJsonText(question.toJson()),
              QString(R"({"messageOwner":"user","networkItemUrl":"","messageType":"assistant",)"
                      R"("messageContents":{"messageContent":""},"messageSubRefNo":"%1","messageTime":1700000000000})")
                  .arg(question.messageSubRefNo));

    const QueryChatElementPtr element = quick.composeQuickChatElement();
    EXPECT_FALSE(element->isStreaming);
    EXPECT_EQ(element->thread->threadTitle, "New Chat");
    EXPECT_EQ(element->thread->threadAICreativity, AICreativity::medium);
    EXPECT_EQ(element->thread->threadAIModel, AIModel::claudeHaiku);
    EXPECT_EQ(element->thread->threadEmoji, QString::fromUtf8("\xF0\x9F\x92\xAC"));
    EXPECT_EQ(element->thread->lastActivityTime, 1'700'000'000'000);
}

TEST_F(QuickFixture, ResultSectionsWrapBothWays) {
    struct Step {
        std::function<void()> op;
        int expected;
    };
    auto up = [&] { quick.updateResultSectionToUp(); };
    auto down = [&] { quick.updateResultSectionToDown(); };
    auto reset = [&] { quick.resetResultSectionIndex(); };
    const QList<Step> steps{
        {up, 1},    {up, 2},    {up, 0},                // 0 -> 1 -> 2 -> 0
        {down, 2},  {down, 1},  {down, 0},              // 0 -> 2 -> 1 -> 0
        {up, 1},    {reset, 0}, {down, 2}, {reset, 0},  // reset from anywhere
        {reset, 0},                                     // and when already 0
    };
    for (int i = 0; i < steps.size(); ++i) {
        steps[i].op();
        EXPECT_EQ(quick.resultSectionIndex(), steps[i].expected) << "step " << i;
    }
    EXPECT_EQ(announced.size(), steps.size());
}

TEST_F(QuickFixture, ComposedElementIsAFreshCopyWithTheTwoItems) {
    quick.setQuickThreadItems(AICreativity::creative, AIModel::gpt4, false, "What is 2+2?");
    const QueryChatElementPtr before = quick.composeQuickChatElement();
    ASSERT_EQ(before->thread->threadItems.size(), 2);
    EXPECT_EQ(before->thread->threadItems.at(0), quick.quickUserItem());
    EXPECT_EQ(before->thread->threadItems.at(1), quick.quickBotItem());
    // The held thread's own items stay unused.
    EXPECT_TRUE(quick.heldQuickChatElement()->thread->threadItems.isEmpty());
    EXPECT_NE(quick.composeQuickChatElement(), before);
    EXPECT_NE(quick.composeQuickChatElement()->thread, before->thread);

    // In-place changes reach later compositions only.
    quick.updateQuickChatTitle("Simple sums");
    quick.updateQuickChatEmoji("➕");
    clock.advance(50ms);
    quick.updateQuickBotAnswer("4");
    const QueryChatElementPtr after = quick.composeQuickChatElement();
    EXPECT_EQ(after->thread->threadTitle, "Simple sums");
    EXPECT_EQ(after->thread->threadEmoji, "➕");
    EXPECT_EQ(after->thread->lastActivityTime, 1'700'000'000'050);
    EXPECT_EQ(after->thread->threadNo, before->thread->threadNo);
    EXPECT_EQ(after->thread->threadItems.at(1), quick.quickBotItem());
    EXPECT_EQ(before->thread->threadTitle, "New Chat");
    EXPECT_EQ(before->thread->threadEmoji, QString::fromUtf8("\xF0\x9F\x92\xAC"));
    EXPECT_EQ(before->thread->lastActivityTime, 1'700'000'000'000);
    EXPECT_EQ(before->thread->threadItems.at(1)->messages.at(0)->messageContents.value("messageContent"), "");

    // Streaming replaces the held element; the composed flag follows it.
    quick.streamingStart();
    EXPECT_TRUE(quick.heldQuickChatElement()->isStreaming);
    EXPECT_TRUE(quick.composeQuickChatElement()->isStreaming);
    EXPECT_FALSE(after->isStreaming);
    // A change after the start still reaches the composition, with the current items.
    quick.updateQuickBotAnswer(" exactly");
    EXPECT_EQ(quick.composeQuickChatElement()->thread->threadItems.at(1)->messages.at(0)->messageContents.value(
                  "messageContent"),
              "4 exactly");
    quick.streamingStop();
    EXPECT_FALSE(quick.composeQuickChatElement()->isStreaming);
    EXPECT_EQ(quick.composeQuickChatElement()->thread->threadTitle, "Simple sums");
}

TEST_F(QuickFixture, NewQuestionKeepsTitleAndEmojiAndRenewsThreadNoAndItems) {
    quick.updateQuickChatTitle("Earlier chat");
    quick.getQuickChatTextEditingController().setText("  typed question \n");
    EXPECT_EQ(quick.getQuickChatText(), "typed question");
    const QString oldNo = quick.composeQuickChatElement()->thread->threadNo;
    const ThreadItemPtr oldUser = quick.quickUserItem();
    clock.advance(1s);

    quick.setQuickThreadItems(AICreativity::determinist, AIModel::gemini, true, "typed question");
    const ThreadPtr t = quick.composeQuickChatElement()->thread;
    EXPECT_EQ(quick.getQuickChatTextEditingController().text(), "");
    EXPECT_NE(t->threadNo, oldNo);
    EXPECT_EQ(t->threadAICreativity, AICreativity::determinist);
    EXPECT_EQ(t->threadAIModel, AIModel::gemini);
    EXPECT_EQ(t->threadTitle, "Earlier chat");
    EXPECT_EQ(t->lastActivityTime, 1'700'000'000'000);
    EXPECT_TRUE(quick.isVoice());
    EXPECT_NE(quick.quickUserItem(), oldUser);
    EXPECT_NE(quick.quickUserItem()->messagesRefNo, oldUser->messagesRefNo);
    EXPECT_FALSE(quick.quickBotItem()->messagesRefNo.isEmpty());
    EXPECT_EQ(only(quick.quickUserItem()).messageTime, 1'700'000'000'999);
    EXPECT_EQ(only(quick.quickBotItem()).messageTime, 1'700'000'001'000);
    EXPECT_EQ(quick.getUserQuestionText(), "typed question");
    EXPECT_EQ(quick.getBotAnswerText(), "");
    EXPECT_EQ(announced.size(), 2);  // title, new question (the field is not the controller's)
}

TEST_F(QuickFixture, AppendingKeepsTheItemsIdentityFields) {
    quick.setQuickThreadItems(AICreativity::medium, AIModel::claudeHaiku, true, "Hel");
    const ThreadItemPtr user0 = quick.quickUserItem();
    const ThreadItemPtr bot0 = quick.quickBotItem();
    clock.advance(10ms);

    quick.updateQuickUserQuestion("lo");
    EXPECT_FALSE(quick.isVoice());
    EXPECT_NE(quick.quickUserItem(), user0);
    EXPECT_EQ(quick.quickUserItem()->messagesRefNo, user0->messagesRefNo);
    EXPECT_EQ(only(quick.quickUserItem()).messageSubRefNo, only(user0).messageSubRefNo);
    EXPECT_EQ(only(quick.quickUserItem()).messageTime, 1'700'000'000'010);
    EXPECT_EQ(quick.getUserQuestionText(), "Hello");
    // The question does not touch the thread's activity time.
    EXPECT_EQ(quick.composeQuickChatElement()->thread->lastActivityTime, 1'700'000'000'000);
    EXPECT_EQ(only(user0).messageContents.value("messageContent"), "Hel");  // the old item is left alone

    quick.updateQuickBotAnswer("Hi");
    quick.updateQuickBotAnswer(" there");
    EXPECT_EQ(quick.getBotAnswerText(), "Hi there");
    EXPECT_EQ(quick.quickBotItem()->messagesRefNo, bot0->messagesRefNo);
    EXPECT_EQ(quick.quickBotItem()->messageOwner, MessageOwner::bot);
    EXPECT_EQ(only(quick.quickBotItem()).messageType, MessageType::assistant);
    EXPECT_EQ(only(quick.quickBotItem()).messageSubRefNo, only(bot0).messageSubRefNo);
}

TEST_F(QuickFixture, ErrorAnswerAppendsToWhatWasThereAndBelongsToSystem) {
    struct Case {
        ApiErrorType error;
        MessageType type;
    };
    for (const Case& c : {Case{ApiErrorType::generalError, MessageType::generalError},
                          Case{ApiErrorType::contentLengthExceeded, MessageType::lengthError}}) {
        quick.setQuickThreadItems(AICreativity::medium, AIModel::gpt35, false, "q");
        quick.updateQuickBotAnswer("partial ");
        const QString text = ApiErrorTypeExtension::errorText(c.error);
        quick.updateQuickBotAnswer(text, c.error);
        EXPECT_EQ(quick.getBotAnswerText(), "partial " + text);
        EXPECT_EQ(quick.quickBotItem()->messageOwner, MessageOwner::system);
        EXPECT_EQ(only(quick.quickBotItem()).messageOwner, MessageOwner::bot);  // the message keeps its owner
        EXPECT_EQ(only(quick.quickBotItem()).messageType, c.type);
        EXPECT_EQ(quick.composeQuickChatElement()->thread->threadItems.at(1)->messageOwner, MessageOwner::system);
    }
}

TEST_F(QuickFixture, GettersGiveEmptyTextWithoutAMessageContent) {
    quick.setQuickThreadItems(AICreativity::medium, AIModel::gpt35, false, "q");
    quick.quickBotItem()->messages.at(0)->messageContents = MessageContents{{"clipboardContent", "x"}};
    EXPECT_EQ(quick.getBotAnswerText(), "");
    quick.quickUserItem()->selectedMessageIndex = 3;  // past the one message
    EXPECT_EQ(quick.getUserQuestionText(), "");
}

TEST_F(QuickFixture, VoiceFlagAndFlowAndAnnouncementsToAll) {
    quick.startVoiceGenerating();
    EXPECT_TRUE(quick.isVoice());
    quick.stopVoiceGenerating();
    EXPECT_FALSE(quick.isVoice());

    quick.addMessageToFlow("abc");
    EXPECT_EQ(quick.messageFlowText(), "abc");
    const FlowModel a = takeFlowCharacter(quick.messageFlow());
    EXPECT_EQ(a.character, "a");
    EXPECT_DOUBLE_EQ(a.speedFactor, 0.02);
    quick.resetMessageFlow();
    EXPECT_EQ(takeFlowCharacter(quick.messageFlow()).character, "");

    quick.streamingStart();
    quick.streamingStop();
    quick.updateQuickChatEmoji("x");
    quick.updateQuickUserQuestion("x");
    ASSERT_EQ(announced.size(), 6);  // the flow is not announced
    for (const QStringList& ids : announced) EXPECT_TRUE(ids.isEmpty());
}
