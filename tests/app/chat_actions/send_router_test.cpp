#include "tests/app/chat_actions/chat_actions_fixture.h"
#include "tests/support/user_builders.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// Records which turn the router chose; the text turn runs for real.
class RoutingActions final : public QueryChatActions {
public:
    using QueryChatActions::QueryChatActions;
    QCoro::Task<> sendVisionMessageToQueryChat(bool isAudioMessage, std::optional<PromptModel> prompt) override {
        routed.push_back(isAudioMessage ? "vision+audio" : "vision");
        prompts.push_back(prompt ? prompt->promptId : QString());
        co_return;
    }
    QCoro::Task<> sendVoiceMessageToQueryChat(std::optional<PromptModel> prompt) override {
        routed.push_back("voice");
        prompts.push_back(prompt ? prompt->promptId : QString());
        co_return;
    }
    std::vector<QString> routed;
    std::vector<QString> prompts;
};

class SendRouterTest : public ChatActionsFixture {
protected:
    SendRouterTest() {
        relay.relayModel = "\"gpt4\"";
        relay.attempts = {{false, 200, RelayStandIn::gptStream({"Sure"})}};
        thread = makeThread(
            "R",
            {makeItem("u0", MessageOwner::user, {makeMessage("mu0", MessageOwner::user, {{"messageContent", "Q"}})}),
             makeItem("b0", MessageOwner::bot,
                      {makeMessage("mb0", MessageOwner::bot, {{"messageContent", "Answer one"}})})});
        show(thread);
    }
    void route(bool audio = false, std::optional<PromptModel> prompt = std::nullopt) {
        runTask(router.messageTypeRouter(std::move(prompt), audio));
        settleAnswer();
    }
    ThreadPtr thread;
    std::unique_ptr<RoutingActions> routerOwned = makeQueryChatActions<RoutingActions>(*app);
    RoutingActions& router = *routerOwned;
};

}  // namespace

TEST_F(SendRouterTest, ImagesGoBeforeVoiceAndVoiceBeforeText) {
    const PromptModel prompt = makePrompt("p1", "Fix");
    strip->addSwipableVisionContentItem("/tmp/shot.png");
    route(true, prompt);
    route(false);
    strip->resetSwipableClipboardContentItem();
    route(true, prompt);
    EXPECT_EQ(router.routed, (std::vector<QString>{"vision+audio", "vision", "voice"}));
    EXPECT_EQ(router.prompts, (std::vector<QString>{"p1", "", "p1"}));
    EXPECT_EQ(relay.count("/relay"), 0u);

    chat->chatTextController().setText("Typed");
    route(false);
    EXPECT_EQ(router.routed.size(), 3u);
    ASSERT_EQ(shown()->threadItems.size(), 4);
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[2])), "Typed");
}

TEST_F(SendRouterTest, RefusedWhileStreamingOrTranscribing) {
    chat->chatTextController().setText("Typed");
    window->windowFeatures.indexModel->isSearchBarVisible = true;
    for (int i = 0; i < 2; ++i) {
        if (i == 0)
            chat->streamingStart();
        else
            chat->startVoiceGenerating();
        runTask(router.messageTypeRouter(std::nullopt, true));
        if (i == 0)
            chat->streamingStop();
        else
            chat->stopVoiceGenerating();
    }
    EXPECT_TRUE(router.routed.empty());
    EXPECT_EQ(shown()->threadItems.size(), 2);
    EXPECT_EQ(chat->chatTextController().text(), "Typed");
    EXPECT_TRUE(window->windowFeatures.indexModel->isSearchBarVisible);
}

TEST_F(SendRouterTest, AskAiFromAMessageAsksAboutThatMessage) {
    window->windowFeatures.indexModel->isSearchBarVisible = true;
    chat->chatTextController().setText("typed but not asked");
    askAi->updateIsAskAiWindowActive(false, true, true, QStringLiteral("Quoted message"));
    PromptModel prompt = makePrompt("p2", "Explain");
    prompt.promptText = "Explain this.";
    route(false, prompt);
    EXPECT_FALSE(window->windowFeatures.indexModel->isSearchBarVisible);
    ASSERT_EQ(shown()->threadItems.size(), 4);
    const MessageModelPtr question = shownOf(shown()->threadItems[2]);
    EXPECT_EQ(textOf(question), "Quoted message");
    EXPECT_EQ(question->messageContents.value("promptTitle"), "Explain");
    // Asking about a message clears the field too.
    EXPECT_EQ(chat->chatTextController().text(), "");

    // Without a message text it asks about the last answer.
    askAi->updateIsAskAiWindowActive(false, true, true);
    route(false);
    ASSERT_EQ(shown()->threadItems.size(), 6);
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[3])), "Sure");
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[4])), "Sure");
}
