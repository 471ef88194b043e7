#include <gtest/gtest.h>

#include "src/services/history_builder.h"
#include "tests/support/chat_fixtures.h"

using namespace orvina;
using orvina::test::makeItem;
using orvina::test::makeMessage;

namespace {

const QString kMessage = QStringLiteral("messageContent");
const QString kClipboard = QStringLiteral("clipboardContent");
const QString kPrompt = QStringLiteral("promptContent");

int gRef = 0;

// A turn whose one message holds text as its message content.
ThreadItemPtr turn(MessageOwner owner, const QString& text, MessageType type = MessageType::assistant) {
    const QString ref = QStringLiteral("ref-%1").arg(++gRef);
    return makeItem(ref, owner, {makeMessage(ref + "-m", owner, {{kMessage, text}}, 1, type)});
}
ThreadItemPtr user(const QString& text) { return turn(MessageOwner::user, text); }
ThreadItemPtr bot(const QString& text) { return turn(MessageOwner::bot, text); }
// A bot turn whose selected message is an error message written into the chat.
ThreadItemPtr botError() {
    const QString ref = QStringLiteral("ref-%1").arg(++gRef);
    return makeItem(
        ref, MessageOwner::bot,
        {makeMessage(ref + "-m", MessageOwner::system, {{kMessage, "There was an error generating a response"}}, 1,
                     MessageType::generalError)});
}

// A text of that many space-separated pieces; its estimate is 2 * pieces.
QString pieces(int count, const QString& word = QStringLiteral("w")) {
    QStringList words;
    for (int i = 0; i < count; ++i) words << word;
    return words.join(u' ');
}

QString openAi(const AnswerToChatReturnObject& r) { return compactJsonText(jsonArrayOf(*r.chatItems)); }
QString gemini(const AnswerToChatReturnObject& r) { return compactJsonText(jsonArrayOf(*r.geminiChatItems)); }

}  // namespace

TEST(HistoryBuilder, MessageText) {
    struct Case {
        std::vector<std::pair<QString, QString>> contents;
        QString text;
    };
    const std::vector<Case> cases{
        {{{kPrompt, "Fix"}, {kMessage, "  "}}, "Prompt: Fix\n"},
        {{{kMessage, " hi "}}, " hi \n"},
        {{{kPrompt, ""}, {kMessage, "m"}}, "Prompt: \nm\n"},
        {{{kMessage, "m"}, {kClipboard, " \n "}}, "m\n"},
        {{{kClipboard, "clip"}, {kMessage, "m"}, {kPrompt, "P"}}, "Prompt: P\nm\nclip"},
        {{{"audioContentPath", "/a.m4a"}}, ""},
    };
    for (const auto& c : cases) {
        MessageContents contents;
        for (const auto& [k, v] : c.contents) contents.set(k, v);
        EXPECT_EQ(FormatterFunctions::formatMessagesForAi(contents), c.text) << c.text.toStdString();
    }
}

TEST(HistoryBuilder, EstimateCountsPiecesBetweenSingleSpaces) {
    const std::vector<std::pair<QString, qint64>> cases{{"", 2},        {"a", 2}, {"a b", 4}, {"a  b", 6},
                                                        {"a\tb\nc", 2}, {" ", 4}, {"a b ", 6}};
    for (const auto& [text, estimate] : cases) EXPECT_EQ(historyTokenEstimate(text), estimate) << text.toStdString();
}

TEST(HistoryBuilder, UsualThreadOldestFirstWithJsonKeysInOrder) {
    const QList<ThreadItemPtr> items{user("Hi"), bot("Hello \"there\""), user("Bye"), bot("")};
    const auto r = answersToChatItems(items, AIModel::claudeHaiku);
    EXPECT_FALSE(r.geminiChatItems.has_value());
    EXPECT_EQ(openAi(r), R"([{"role":"user","content":"Hi\n"},{"role":"assistant","content":"Hello \"there\"\n"},)"
                         R"({"role":"user","content":"Bye\n"}])");
    EXPECT_EQ(r.tokenCount, 2 + 4 + 2);

    const auto g = answersToChatItems(items, AIModel::gemini);
    EXPECT_FALSE(g.chatItems.has_value());
    EXPECT_EQ(gemini(g),
              R"([{"role":"user","parts":[{"text":"Hi\n"}]},{"role":"model","parts":[{"text":"Hello \"there\"\n"}]},)"
              R"({"role":"user","parts":[{"text":"Bye\n"}]}])");
    EXPECT_EQ(g.tokenCount, 8);
}

TEST(HistoryBuilder, BudgetStopsTheWalkExceptForTheNewQuestion) {
    // gpt35's budget is 7000. "q\n" and the blank answer cost 2 each.
    {
        // Exactly at the budget is still taken.
        const QList<ThreadItemPtr> items{user("x"), bot(pieces(3498)), user("q"), bot("")};
        const auto r = gptAnswersToChatItems(items, AIModel::gpt35);
        EXPECT_EQ(r.chatItems->size(), 3);
        EXPECT_EQ(r.tokenCount, 7000);
    }
    {
        const QList<ThreadItemPtr> items{user("x y"), bot(pieces(3498)), user("q"), bot("")};
        const auto r = gptAnswersToChatItems(items, AIModel::gpt35);
        EXPECT_EQ(r.chatItems->size(), 2);
        EXPECT_EQ(r.tokenCount, 6998);
    }
    {
        // The second-to-last item passes the budget on its own; nothing older is taken.
        const QList<ThreadItemPtr> items{user("old"), bot("answer"), user(pieces(4000)), bot("")};
        const auto r = gptAnswersToChatItems(items, AIModel::gpt35);
        ASSERT_EQ(r.chatItems->size(), 1);
        EXPECT_EQ(r.chatItems->front().role, "user");
        EXPECT_EQ(r.tokenCount, 8000);
    }
    {
        // Alone, an item over the budget gives nothing.
        const QList<ThreadItemPtr> items{user(pieces(4000))};
        const auto r = gptAnswersToChatItems(items, AIModel::gpt35);
        EXPECT_TRUE(r.chatItems->isEmpty());
        EXPECT_EQ(r.tokenCount, 0);
        const auto g = geminiAnswersToChatItems({user(pieces(40001))});
        EXPECT_TRUE(g.geminiChatItems->isEmpty());
        EXPECT_EQ(g.tokenCount, 0);
    }
    {
        // The newest item over the budget is not the exception.
        const QList<ThreadItemPtr> items{user("q"), bot(pieces(3600))};
        EXPECT_TRUE(gptAnswersToChatItems(items, AIModel::gpt35).chatItems->isEmpty());
    }
}

TEST(HistoryBuilder, BudgetPerModel) {
    const std::vector<std::pair<AIModel, qint64>> budgets{
        {AIModel::gpt35, 7000},       {AIModel::claudeHaiku, 40000}, {AIModel::gpt4, 40000},
        {AIModel::gemini, 80000},     {AIModel::groqMixtral, 12000}, {AIModel::groqLlma, 6000},
        {AIModel::claudeOpus, 40000}, {AIModel::claudeSonnet, 40000}};
    for (const auto& [model, budget] : budgets) {
        // An older item exactly filling the budget is taken; one piece more is not.
        const QList<ThreadItemPtr> fits{bot(pieces(int(budget / 2) - 1)), user("q"), bot("")};
        const QList<ThreadItemPtr> over{bot(pieces(int(budget / 2))), user("q"), bot("")};
        const auto a = answersToChatItems(fits, model);
        const auto b = answersToChatItems(over, model);
        const auto size = [](const AnswerToChatReturnObject& r) {
            return r.chatItems ? r.chatItems->size() : r.geminiChatItems->size();
        };
        EXPECT_EQ(size(a), 2) << enumNameStd(model);
        EXPECT_EQ(size(b), 1) << enumNameStd(model);
    }
}

TEST(HistoryBuilder, ErrorAnswersAreLeftOutOfOpenAiButSentToGemini) {
    const QList<ThreadItemPtr> items{user("first"), botError(), user("second"), bot("")};
    // Without the error answer the two questions join, the newer text first,
    // and only the newer one is counted.
    const auto r = gptAnswersToChatItems(items, AIModel::gpt4);
    EXPECT_EQ(openAi(r), R"([{"role":"user","content":"second\n first\n"}])");
    EXPECT_EQ(r.tokenCount, 2);

    const auto g = geminiAnswersToChatItems(items);
    EXPECT_EQ(gemini(g), R"([{"role":"user","parts":[{"text":"first\n"}]},)"
                         R"({"role":"model","parts":[{"text":"There was an error generating a response\n"}]},)"
                         R"({"role":"user","parts":[{"text":"second\n"}]}])");
    EXPECT_EQ(g.tokenCount, 2 + 14 + 2);
}

TEST(HistoryBuilder, GeminiDropsAnOlderUserTurnAfterTheNewestButCountsIt) {
    const QList<ThreadItemPtr> items{user("older one"), user("newer"), bot("")};
    const auto g = geminiAnswersToChatItems(items);
    EXPECT_EQ(gemini(g), R"([{"role":"user","parts":[{"text":"newer\n"}]}])");
    EXPECT_EQ(g.tokenCount, 2 + 4);
    // The OpenAI layout joins them instead.
    EXPECT_EQ(openAi(gptAnswersToChatItems(items, AIModel::gpt4)),
              R"([{"role":"user","content":"newer\n older one\n"}])");
}

TEST(HistoryBuilder, GeminiJoinsNeighbouringAnswersNewestFirst) {
    const QList<ThreadItemPtr> items{user("u0"), bot("a1"), bot("a2"), user("u3"), bot("")};
    const auto g = geminiAnswersToChatItems(items);
    EXPECT_EQ(gemini(g),
              R"([{"role":"user","parts":[{"text":"u0\n"}]},{"role":"model","parts":[{"text":"a2\n a1\n"}]},)"
              R"({"role":"user","parts":[{"text":"u3\n"}]}])");
    EXPECT_EQ(g.tokenCount, 8);  // the joined answer counts too
    const auto r = gptAnswersToChatItems(items, AIModel::gpt4);
    EXPECT_EQ(openAi(r), R"([{"role":"user","content":"u0\n"},{"role":"assistant","content":"a2\n a1\n"},)"
                         R"({"role":"user","content":"u3\n"}])");
    EXPECT_EQ(r.tokenCount, 6);  // the joined answer does not
}

TEST(HistoryBuilder, VisionTurnsAreNeverSent) {
    const QList<ThreadItemPtr> items{turn(MessageOwner::user, "what is this", MessageType::vision), bot("a cat"),
                                     user("thanks"), bot("")};
    EXPECT_EQ(openAi(gptAnswersToChatItems(items, AIModel::gpt4)),
              R"([{"role":"assistant","content":"a cat\n"},{"role":"user","content":"thanks\n"}])");
    EXPECT_EQ(gemini(geminiAnswersToChatItems(items)),
              R"([{"role":"model","parts":[{"text":"a cat\n"}]},{"role":"user","parts":[{"text":"thanks\n"}]}])");
}

TEST(HistoryBuilder, TakesTheSelectedAlternative) {
    auto regenerated = makeItem("r", MessageOwner::bot,
                                {makeMessage("m0", MessageOwner::bot, {{kMessage, "first try"}}),
                                 makeMessage("m1", MessageOwner::bot, {{kMessage, "second try"}})},
                                1);
    const QList<ThreadItemPtr> items{user("q"), regenerated};
    EXPECT_EQ(openAi(gptAnswersToChatItems(items, AIModel::gpt4)),
              R"([{"role":"user","content":"q\n"},{"role":"assistant","content":"second try\n"}])");
    regenerated->selectedMessageIndex = 2;
    EXPECT_THROW(gptAnswersToChatItems(items, AIModel::gpt4), std::out_of_range);
}
