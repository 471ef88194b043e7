#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "engine/engine.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/ai/emoji_finder.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "src/base/host_channels.h"
#include "tests/support/composed_app.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/temporary_store.h"
#include "tests/support/user_builders.h"
#include "vorn/vorn_impl.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_window_manager.h"
#include "platform/core/clock.h"

using namespace orvina;
using namespace orvina::test;
using OrvinaAssistantServices::titleConfigurator;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kSmile = u("\xF0\x9F\x98\x8A");  // 😊

// The shared controllers a title or emoji result reaches, a signed-in user
// "A1", and the relay stand-in.
class TitleEmojiTest : public ::testing::Test {
protected:
    TitleEmojiTest() : peer(engine.hostMessenger()) {
        useTemporaryStore();
        peer.listen(channels::kWindowOperation);
        peer.listen(channels::kDataTransfer);
        engine.hostLaunchFinished();
        app = std::make_unique<TestApp>(engine.appMessenger(),
                                        PlatformServices{wallClock, windows, hotKeys, auth, tokens});
        users = app->users.get();
        chat = app->queryChat.get();
        quick = app->quickChat.get();
        users->changeUser(signedInUserPtr());
        drainEvents();
        users->listen(&ctx, [this] { ++userAnnouncements; });
        relay.titleLines = RelayStandIn::gptStream({"\"Joyful", " Reunion\""});
        relay.emojiLines = RelayStandIn::gptStream({"Here you go: ", kSmile.toStdString(), " and 🎉"});
    }

    ThreadPtr stored(const QString& no) {
        auto t = makeThread(no, {makeItem("u", MessageOwner::user, {makeMessage("m", MessageOwner::user, {})})});
        t->threadEmoji = u("\xF0\x9F\x92\xAC");
        runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, "A1"));
        return t;
    }
    ThreadPtr read(const QString& no) { return runTask(VornHelper().getThread(ThreadNo(no), "A1")); }
    // Polls the store until the thread holds the title and emoji (the writes
    // follow the answers on the event loop).
    [[nodiscard]] bool storedEventually(const QString& no, const QString& title, const QString& emoji) {
        for (int i = 0; i < 300; ++i) {
            const ThreadPtr t = read(no);
            if (t && t->threadTitle == title && t->threadEmoji == emoji) return true;
            QTest::qWait(10);
        }
        return false;
    }
    static QList<ThreadItemPtr> firstTurn(const QString& text) {
        return {
            makeItem("u1", MessageOwner::user, {makeMessage("mu1", MessageOwner::user, {{"messageContent", text}})}),
            makeItem("b1", MessageOwner::bot, {makeMessage("mb1", MessageOwner::bot, {{"messageContent", ""}})})};
    }
    // Runs the step and waits until both providers have answered.
    void step(std::optional<QString> threadNo, QList<ThreadItemPtr> items = firstTurn("Hi")) {
        const std::size_t before = relay.count("/title-provider") + relay.count("/emoji-provider");
        OrvinaAssistantServices::titleAndEmojiStep(wallClock, app->queryThreads, std::move(items), std::move(threadNo),
                                                   "A1");
        EXPECT_TRUE(
            waitUntil([&] { return relay.count("/title-provider") + relay.count("/emoji-provider") == before + 2; }));
    }
    // For results that must not come: time enough for them to have come.
    static void settle() {
        QTest::qWait(200);
        drainEvents();
    }

    engine::Engine engine;
    RecordingPeer peer;
    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
    FakeWindowManager windows;
    HotKeyServiceSlot hotKeys;  // none
    FakeAuthService auth;       // nobody signed in
    std::unique_ptr<TestApp> app;
    OrviUserController* users = nullptr;
    QueryChatElementController* chat = nullptr;
    QuickChatElementController* quick = nullptr;
    QObject ctx;
    int userAnnouncements = 0;
};

}  // namespace

TEST(TitleConfigurator, RemovesQuotesAndCutsLongTitlesAtACodePoint) {
    const QString forty(40, u'a');
    const QString emojiAt38 = QString(38, u'a') + kSmile + "bb";  // the pair is units 38 and 39
    const struct {
        QString in, out;
    } cases[] = {
        {"\"Joyful Reunion\"", "Joyful Reunion"},
        {forty, forty},
        {forty + "b", QString(39, u'a')},
        {"\"" + forty + "\"", forty},  // quotes go before the length is counted
        {QString(37, u'a') + kSmile + "bb", QString(37, u'a') + kSmile},
        {emojiAt38, QString(38, u'a')},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(titleConfigurator(c.in), c.out) << c.in.toStdString();
}

TEST(EmojiFinder, FindsTheFirstEmojiClusterAsWritten) {
    const auto& finder = EmojiFinder::parser();
    const struct {
        const char* in;
        std::optional<const char*> out;
    } cases[] = {
        {"Sure! \xF0\x9F\x98\x8A", "\xF0\x9F\x98\x8A"},
        {"\xF0\x9F\x8E\x89\xF0\x9F\x98\x8A", "\xF0\x9F\x8E\x89"},  // two: the first
        {"no emoji here", std::nullopt},
        {"Chat 1 # * 0 \xF0\x9F\x98\x8A", "\xF0\x9F\x98\x8A"},                          // digits, # and * are not
        {"Step 1\xEF\xB8\x8F\xE2\x83\xA3 first", "1\xEF\xB8\x8F\xE2\x83\xA3"},          // keycap 1️⃣
        {"#\xE2\x83\xA3", "#\xE2\x83\xA3"},                                             // keycap without FE0F
        {"\xF0\x9F\x8C\xA7\xEF\xB8\x8F rain", "\xF0\x9F\x8C\xA7\xEF\xB8\x8F"},          // 🌧️ keeps its selector
        {"\xF0\x9F\x8C\xA7 rain", "\xF0\x9F\x8C\xA7"},                                  // 🌧 without one
        {"\xE2\x98\xBA", "\xE2\x98\xBA"},                                               // ☺ text-default
        {"\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7 flag", "\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7"},  // 🇹🇷
        {"\xF0\x9F\x87\xB9 alone", std::nullopt},                                       // a lone regional letter
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",   // 👨‍👩‍👧 whole
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"\xF0\x9F\x91\x81\xE2\x80\x8D\xF0\x9F\x97\xA8",
         "\xF0\x9F\x91\x81\xE2\x80\x8D\xF0\x9F\x97\xA8"},  // 👁‍🗨
        {"\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5",
         "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5"},
        {"ok \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // 👍🏽 with its tone
        {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF",
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = finder.firstEmoji(u(c.in));
        if (c.out)
            EXPECT_EQ(found, u(*c.out)) << c.in;
        else
            EXPECT_FALSE(found) << c.in;
    }
}

TEST_F(TitleEmojiTest, ShownThreadGetsBothInTheChatAndTheStore) {
    const auto t = stored("T1");
    chat->changeQueryThreadElement(t);
    step("T1");
    EXPECT_TRUE(storedEventually("T1", "Joyful Reunion", kSmile));
    EXPECT_TRUE(waitUntil([&] { return userAnnouncements == 1; }));
    EXPECT_EQ(chat->queryChatElement()->thread->threadTitle, "Joyful Reunion");
    EXPECT_EQ(chat->queryChatElement()->thread->threadEmoji, kSmile);
    EXPECT_EQ(quick->heldQuickChatElement()->thread->threadTitle, "New Chat");
}

TEST_F(TitleEmojiTest, ThreadNotShownGetsThemInTheStoreOnly) {
    stored("T2");
    chat->changeQueryThreadElement(makeThread("Other"));
    step("T2");
    EXPECT_TRUE(storedEventually("T2", "Joyful Reunion", kSmile));
    EXPECT_TRUE(waitUntil([&] { return userAnnouncements == 1; }));
    EXPECT_EQ(chat->queryChatElement()->thread->threadTitle, "New Chat");
}

TEST_F(TitleEmojiTest, QuickRequestGoesToTheQuickWindowOnly) {
    stored("Q1");
    for (const std::optional<QString>& no : {std::optional<QString>(""), std::optional<QString>()}) {
        quick->updateQuickChatTitle("old");
        quick->updateQuickChatEmoji("");
        step(no);
        EXPECT_TRUE(waitUntil([&] {
            const auto& t = *quick->heldQuickChatElement()->thread;
            return t.threadTitle == "Joyful Reunion" && t.threadEmoji == kSmile;
        }));
    }
    settle();
    EXPECT_EQ(read("Q1")->threadTitle, "New Chat");
    EXPECT_EQ(chat->queryChatElement()->thread->threadTitle, "New Chat");
    EXPECT_EQ(userAnnouncements, 0);
}

TEST_F(TitleEmojiTest, EmojiAnnouncementFollowsAFailedStoreWriteToo) {
    // A user number that names no box: the store write fails.
    auto user = std::make_shared<OrviUser>(*users->orviUser());
    user->userNo = "no/box";
    users->changeUser(user);
    drainEvents();
    userAnnouncements = 0;
    chat->changeQueryThreadElement(makeThread("T9"));
    step("T9");
    EXPECT_TRUE(waitUntil([&] { return userAnnouncements == 1; }));
    EXPECT_TRUE(waitUntil([&] { return chat->queryChatElement()->thread->threadTitle == "Joyful Reunion"; }));
    EXPECT_EQ(chat->queryChatElement()->thread->threadEmoji, kSmile);
}

// An answer without text keeps the title, one without an emoji keeps the
// emoji, and a relay without an answer changes nothing.
TEST_F(TitleEmojiTest, AnswersWithoutAResultChangeNothing) {
    const QString oldEmoji = u("\xF0\x9F\x92\xAC");
    struct Case {
        const char* name;
        std::vector<std::string> title, emoji;
        int relayStatus;
    };
    const std::vector<Case> cases = {
        {"empty answers", RelayStandIn::gptStream({}), RelayStandIn::gptStream({"no emoji at all"}), 200},
        {"only quotes and spaces", RelayStandIn::gptStream({"\" \"  "}), RelayStandIn::gptStream({"1 # *"}), 200},
        {"error bodies", {R"({"error":{"message":"bad key"}})"}, {R"({"error":{"message":"bad key"}})"}, 200},
    };
    for (const Case& c : cases) {
        stored("T3");
        relay.titleLines = c.title;
        relay.emojiLines = c.emoji;
        relay.relayStatus = c.relayStatus;
        step("T3");
        settle();
        EXPECT_EQ(read("T3")->threadTitle, "New Chat") << c.name;
        EXPECT_EQ(read("T3")->threadEmoji, oldEmoji) << c.name;
    }
    relay.relayStatus = 401;
    OrvinaAssistantServices::titleAndEmojiStep(wallClock, app->queryThreads, firstTurn("Hi"), "T3", "A1");
    ASSERT_TRUE(waitUntil([&] { return relay.count("/relay") >= 8; }));
    settle();
    EXPECT_EQ(relay.count("/title-provider") + relay.count("/emoji-provider"), 6u);
    EXPECT_EQ(read("T3")->threadTitle, "New Chat");
}

TEST_F(TitleEmojiTest, FormsCarryThePromptAroundTheFirstQuestion) {
    // The user turn's message at the first item's selected index.
    auto items = firstTurn("unused");
    items[0]->messages.append(
        makeMessage("mu1b", MessageOwner::user, {{"promptContent", "Fix"}, {"messageContent", "C++ & \"quotes\""}}));
    items[0]->selectedMessageIndex = 1;
    stored("T4");
    step("T4", items);
    const auto forms = relay.seen("/relay");
    ASSERT_EQ(forms.size(), 2u);
    QStringList prompts;
    for (const auto& f : forms) {
        const FormList form = f.form();
        ASSERT_EQ(form.size(), 6u);
        const std::vector<QString> keys{"api_type", "api_creativity", "app_version",
                                        "messages", "user_no",        "token_count"};
        const std::vector<QString> values{"gpt35", "determinist", "2.5.2", form[3].second, "A1", "0"};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(form[i].first, keys[i]);
            EXPECT_EQ(form[i].second, values[i]);
        }
        const Json messages = Json::parse(form[3].second.toStdString());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]["role"], "user");
        prompts << fromJsonString(messages[0]["content"].get<std::string>());
        EXPECT_EQ(f.authorization, "Bearer tok");
    }
    prompts.sort();
    EXPECT_TRUE(prompts[0].startsWith("Prompt for Emoji Generation Based on Text Input\n\n"));
    EXPECT_TRUE(prompts[0].contains("Input Text: [Prompt: Fix\nC++ & \"quotes\"\n]\n\n"));
    EXPECT_TRUE(prompts[1].startsWith("Title Generator for Chat-Based Content\n\n"));
    EXPECT_TRUE(prompts[1].contains("Input Content: [Prompt: Fix\nC++ & \"quotes\"\n]\n\n"));
}

TEST_F(TitleEmojiTest, StepWithoutAUsableQuestionSendsNothing) {
    auto noUser = QList<ThreadItemPtr>{makeItem("b", MessageOwner::bot, {makeMessage("mb", MessageOwner::bot, {})})};
    auto badIndex = firstTurn("Hi");
    badIndex[0]->selectedMessageIndex = 3;
    for (const auto& items : {QList<ThreadItemPtr>{}, noUser, badIndex})
        OrvinaAssistantServices::titleAndEmojiStep(wallClock, app->queryThreads, items, "T5", "A1");
    settle();
    EXPECT_EQ(relay.count("/relay"), 0u);
}
