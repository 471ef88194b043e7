#include "tests/app/chat_actions/chat_actions_fixture.h"

#include <QFile>

#include "src/model/enums/enum_names.h"
#include "src/model/formatter/formatter_functions.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// A 2×2 PNG (left column red, right column blue), and its Base64 text.
const char* const kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR42mP4zwAE/xkgFAAb8gP9PpddpAAAAABJRU5ErkJggg==";

QString formValue(const FormList& form, const QString& key) {
    for (const auto& [k, v] : form)
        if (k == key) return v;
    return "absent";
}

// The chat with images attached: PNG files in a folder of their own, the
// vision relay on the stand-in, the answer from its provider.
class VisionTurnTest : public ChatActionsFixture {
protected:
    VisionTurnTest() {
        thread = makeThread("V", {});
        thread->threadAIModel = AIModel::claudeSonnet;
        show(thread);
        relay.relayModel = "\"gpt4\"";
    }
    QString image(const QString& name) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromBase64(kPngBase64));
        return path;
    }
    void useImageModel(ImageModel model) {
        auto user = std::make_shared<OrviUser>(*users->orviUser());
        user->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)},
                              {UserSettingType::imageModel, "imageModel", model}};
        users->changeUser(user);
    }
    void answerWith(std::vector<std::string> lines, int status = 200) {
        relay.attempts = {RelayStandIn::Attempt{false, status, std::move(lines)}};
    }
    MessageModelPtr question() { return shownOf(stored("V")->threadItems.at(0)); }
    QString answer() { return textOf(shownOf(stored("V")->threadItems.at(1))); }
    Json lastMessagesSent() {
        return Json::parse(formValue(relay.seen("/vision").back().form(), "messages").toStdString());
    }

    QTemporaryDir dir;
    ThreadPtr thread;
};

TEST_F(VisionTurnTest, BothImageModelsSendTheirGoldenFormAndTheAnswerIsRevealedAndReported) {
    const QString png = image("shot.png");
    const std::string data = kPngBase64;
    // Each answer in two batches: the first, then the rest once the pace was seen.
    auto split = [](std::vector<std::string> lines, std::size_t firstCount) {
        return std::vector<std::vector<std::string>>{{lines.begin(), lines.begin() + firstCount},
                                                     {lines.begin() + firstCount, lines.end()}};
    };
    const std::vector<std::string> gemini = RelayStandIn::geminiStream({"It is ", "red."});
    struct Case {
        ImageModel model;
        std::vector<std::vector<std::string>> batches;
        std::string messages;
    } cases[] = {
        {ImageModel::gpt4v, split(RelayStandIn::gptStream({"It is ", "red."}), 2),
         R"([{"role":"user","content":[{"type":"text","text":"Look at this"},)"
         R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,)" +
             data +
             R"(","detail":"low"}},)"
             R"({"type":"text","text":"What is it?"}]}])"},
        {ImageModel::geminiv, split(gemini, std::find(gemini.begin(), gemini.end(), ",") + 1 - gemini.begin()),
         R"({"parts":[{"text":"Look at this"},{"inline_data":{"mime_type":"image/jpeg","data":")" + data +
             R"("}},{"text":"What is it?"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.model).toStdString());
        const std::size_t visionBefore = relay.count("/vision");
        const std::size_t quotaBefore = relay.count("/quota");
        useImageModel(c.model);
        GatedStream gate(c.batches);
        relay.chatEndpoint = gate.url();
        const ThreadPtr t = makeThread(enumName(c.model), {});
        t->threadAIModel = AIModel::claudeSonnet;
        show(t);
        clock.sleeps.clear();
        strip->addSwipableClipboardContentItem("Look at this");
        strip->addSwipableVisionContentItem(png);
        chat->chatTextController().setText("  What is it?  ");
        runTask(actions->messageTypeRouter());
        // The pace is the thread's own model's (claudeSonnet: 2000 µs), not
        // the parser's (gpt35 1000, gemini 4000) nor the relay's (gpt4 4000).
        ASSERT_TRUE(waitUntil([&] { return chat->messageFlowText() == "It is " && !clock.sleeps.empty(); }));
        advance(2ms);
        ASSERT_GE(clock.sleeps.size(), 2u);
        EXPECT_EQ(clock.sleeps[0], 2000);
        EXPECT_EQ(clock.sleeps[1], 2000 * 100 / 5);  // five of "It is " left
        gate.open(1);
        settleAnswer();

        ASSERT_EQ(relay.count("/vision"), visionBefore + 1);
        const FormList expected{{"app_version", "2.5.2"},
                                {"messages", QString::fromStdString(c.messages)},
                                {"user_no", "A1"},
                                {"user_email", "ada@example.org"},
                                {"image_model", enumName(c.model)},
                                {"usage_checker_active", "active"}};
        EXPECT_EQ(relay.seen("/vision").back().form(), expected);
        EXPECT_EQ(relay.seen("/vision").back().authorization, "Bearer tok");

        // The stored turn: the text turn's contents plus the image paths.
        const ThreadPtr saved = stored(t->threadNo);
        ASSERT_EQ(saved->threadItems.size(), 2);
        const MessageModelPtr q = shownOf(saved->threadItems[0]);
        EXPECT_EQ(q->messageContents.value("messageContent"), "What is it?");
        EXPECT_EQ(q->messageContents.value("visionContent"), compactJsonText(Json::array({jsonString(png)})));
        EXPECT_TRUE(q->messageContents.value("clipboardContent").contains("Look at this"));
        EXPECT_EQ(textOf(shownOf(saved->threadItems[1])), "It is red.");
        EXPECT_FALSE(strip->getSwipableVisionContents().has_value() && !strip->getSwipableVisionContents()->isEmpty());
        EXPECT_EQ(chat->chatTextController().text(), "");

        ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == quotaBefore + 1; }));
        const FormList quota = relay.seen("/quota").back().form();
        EXPECT_EQ(formValue(quota, "action_type"), "OrvinaAssistant-" + enumName(c.model));
        EXPECT_EQ(formValue(quota, "action_input_token"), "1");
    }
}

TEST_F(VisionTurnTest, TwoImagesInStripOrderWithAPromptAndNoTypedText) {
    const QString first = image("first.png");
    const QString second = image("second.jpg");
    answerWith(RelayStandIn::gptStream({"Two."}));
    strip->addSwipableVisionContentItem(first);
    strip->addSwipableVisionContentItem(second);
    PromptModel prompt = makePrompt("p1", "Compare");
    prompt.promptText = "Compare the images";
    runTask(actions->messageTypeRouter(prompt));
    settleAnswer();

    const Json content = lastMessagesSent().at(0).at("content");
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0]["type"], "image_url");
    EXPECT_EQ(content[1]["type"], "image_url");
    EXPECT_EQ(content[2], (Json{{"type", "text"}, {"text", "Compare the images"}}));
    EXPECT_EQ(question()->messageContents.value("visionContent"),
              compactJsonText(Json::array({jsonString(first), jsonString(second)})));
    EXPECT_EQ(question()->messageContents.value("promptContent"), "Compare the images");
    EXPECT_EQ(answer(), "Two.");
}

TEST_F(VisionTurnTest, FailuresOnTheWayEndTheAnswerWithTheErrorText) {
    const QString general = ApiErrorTypeExtension::errorText(ApiErrorType::generalError);
    const QString refused = ApiErrorTypeExtension::errorText(ApiErrorType::contentLengthExceeded);
    struct Case {
        const char* name;
        int relayStatus;
        int providerStatus;
        bool imageMissing;
        QString expected;
        bool relayAsked;
    } cases[] = {
        {"relay refuses", 500, 200, false, general, true},
        {"image file gone", 200, 200, true, general, false},
        {"provider key rejected", 200, 401, false, general, true},
        {"provider overloaded", 200, 503, false, general, true},
        {"provider refuses", 200, 400, false, refused, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadPtr t = makeThread(QString("F%1").arg(n++), {});
        show(t);
        const std::size_t visionBefore = relay.count("/vision");
        relay.relayStatus = c.relayStatus;
        answerWith(RelayStandIn::gptStream({"never shown"}), c.providerStatus);
        strip->addSwipableVisionContentItem(c.imageMissing ? dir.path() + "/gone.png" : image("ok.png"));
        chat->chatTextController().setText("What is it?");
        runTask(actions->messageTypeRouter());
        ASSERT_TRUE(waitUntil([&] { return !streaming(); }));
        drainEvents();
        const MessageModelPtr a = shownOf(stored(t->threadNo)->threadItems.at(1));
        EXPECT_EQ(textOf(a), c.expected);
        EXPECT_EQ(a->messageOwner, MessageOwner::system);
        EXPECT_EQ(relay.count("/vision"), visionBefore + (c.relayAsked ? 1 : 0));
    }
}

// The image turn with a recording, its transcription scripted; a
// transcript ends the transcribing state as the real one does.
class ScriptedTranscription final : public QueryChatActions {
public:
    template <class... Rest>
    ScriptedTranscription(Transcription result, platform::Clock& clock, IdTokenProvider& idTokens,
                          std::shared_ptr<QueryChatElementController> chat, Rest&&... rest)
        : QueryChatActions(clock, idTokens, chat, std::forward<Rest>(rest)...), _chat(chat), _result(std::move(result)) {}
    QCoro::Task<Transcription> visionVoiceTranscription() override {
        if (_result.outcome == Transcription::Outcome::transcript) _chat->stopVoiceGenerating();
        co_return Transcription(_result);
    }

private:
    std::shared_ptr<QueryChatElementController> _chat;
    Transcription _result;
};

TEST_F(VisionTurnTest, WithARecordingTheTranscriptionDecidesWhatIsSent) {
    using Outcome = Transcription::Outcome;
    struct Case {
        const char* name;
        Transcription transcription;
        bool sent;
        QString storedText;
    } cases[] = {
        {"cancelled", {Outcome::cancelled, {}}, false, "Describe"},
        {"failed", {Outcome::failed, {}}, true, "Describe"},
        {"a transcript", {Outcome::transcript, "and the colours"}, true, "Describeand the colours"},
        // What was said is the transcript, even where it reads like a status.
        {"a transcript of the error's words",
         {Outcome::transcript, FormatterFunctions::kVoiceTranscriptionErrorText},
         true,
         "Describe" + FormatterFunctions::kVoiceTranscriptionErrorText},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadPtr t = makeThread(QString("R%1").arg(n++), {});
        show(t);
        const std::size_t visionBefore = relay.count("/vision");
        answerWith(RelayStandIn::gptStream({"Ok."}));
        const auto scripted = makeQueryChatActions<ScriptedTranscription>(*app, c.transcription);
        ScriptedTranscription& voiceActions = *scripted;
        strip->addSwipableVisionContentItem(image("r.png"));
        chat->chatTextController().setText("Describe");
        runTask(voiceActions.sendVisionMessageToQueryChat(true, std::nullopt));
        if (c.sent) settleAnswer();
        drainEvents();

        const ThreadPtr saved = stored(t->threadNo);
        ASSERT_EQ(saved->threadItems.size(), 2);
        const MessageModelPtr q = shownOf(saved->threadItems[0]);
        EXPECT_EQ(textOf(q), c.storedText);
        ASSERT_EQ(relay.count("/vision"), visionBefore + (c.sent ? 1 : 0));
        if (!c.sent) {
            // Stored as a dictated turn, still transcribing until the user's cancel.
            EXPECT_EQ(q->messageType, MessageType::transcribe);
            continue;
        }
        // A failed transcription does not leave the chat refusing sends.
        EXPECT_FALSE(chat->isVoiceGenerating());
        const Json content = lastMessagesSent()[0]["content"];
        EXPECT_EQ(content.back()["text"],
                  c.transcription.outcome == Outcome::failed ? "Describe" : c.transcription.text.toStdString());
        EXPECT_EQ(textOf(shownOf(saved->threadItems[1])), "Ok.");
    }
}

TEST_F(VisionTurnTest, WithoutAnImageTheImageTurnDoesNothing) {
    // Nothing attached, or a clipboard text only: there is no image to ask about.
    for (const bool clipboard : {false, true}) {
        SCOPED_TRACE(clipboard ? "clipboard text only" : "nothing attached");
        if (clipboard) strip->addSwipableClipboardContentItem("int x;");
        chat->chatTextController().setText("Hello");
        runTask(actions->sendVisionMessageToQueryChat(false, std::nullopt));
        drainEvents();
        EXPECT_EQ(stored("V")->threadItems.size(), 0);
        EXPECT_EQ(relay.count("/vision"), 0u);
        EXPECT_EQ(chat->chatTextController().text(), "Hello");
        EXPECT_EQ(strip->getSwipableItemsByThreadNo().size(), clipboard ? 1 : 0);
    }
}

}  // namespace
