// Answers that would fill the disk, the memory or the screen with junk,
// through the real request road: the relay stand-in, its provider on a
// loopback server, the real typing queue and the real store.
#include "tests/app/chat_actions/chat_actions_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "src/services/ai/assistant_answer_reader.h"
#include "src/services/store/answer_pieces.h"
#include "vorn/vorn_impl.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

std::string gptLine(const std::string& contentJson) {
    return R"(data: {"id":"c1","object":"chat.completion.chunk","created":1700000000,"model":"gpt-3.5-turbo",)"
           R"("choices":[{"index":0,"delta":{"content":)" +
           contentJson + R"(},"finish_reason":null}]})";
}

class HostileAnswerTest : public ChatActionsFixture {
protected:
    HostileAnswerTest() {
        relay.relayModel = "\"gpt35\"";
        thread = makeThread("T", {makeItem("u0", MessageOwner::user,
                                           {makeMessage("mu0", MessageOwner::user, {{"messageContent", "Old"}}, 10)})});
        thread->threadAIModel = AIModel::gpt35;
        show(thread);
    }
    void ask() {
        chat->chatTextController().setText("Hello");
        runTask(actions->messageTypeRouter());
    }
    QString answerText() { return textOf(shownOf(shown()->threadItems.last())); }
    QString storedAnswer(const QString& no = "T") { return textOf(shownOf(stored(no)->threadItems.last())); }

    ThreadPtr thread;
};

}  // namespace

// A long answer types for seconds: what it revealed is written as a piece
// of its own at most every 250 ms (so a crash loses at most a quarter second
// of it) while the stored thread is left alone; the thread is written whole
// at once when it is left and once when the answer ends, and the pieces go.
TEST_F(HostileAnswerTest, GrowingAnswerIsSavedInPiecesEveryQuarterSecondAndWholeAtASwitchAndAtItsEnd) {
    const std::string text(3000, 'x');
    GatedStream provider{{{RelayStandIn::gptStream({text}).front()}, {"data: [DONE]"}}};
    relay.chatEndpoint = provider.url();
    std::vector<qint64> writeTimes;
    actions->threadsOperations().vornHelper().onDataChanged().listen(
        &ctx, [&](const QString&) { writeTimes.push_back(clock.nowMs()); });
    auto pieces = runTask(vorn::Vorn().openBox<vorn::Value>(AnswerPieces::boxName("A1")));
    std::vector<qint64> pieceTimes;
    std::vector<vorn::Key> pieceKeys;
    const int subscription = pieces->changes().subscribe([&](const vorn::BoxEvent& e) {
        if (!e.value) return;
        pieceKeys.push_back(e.key);
        if (e.value->get<QByteArray>()) pieceTimes.push_back(clock.nowMs());
    });
    ask();
    ASSERT_TRUE(waitUntil([&] { return !chat->messageFlowText().isEmpty(); }));
    // Each step waits until the queue sleeps again, so no write is in flight.
    auto step = [&](std::chrono::milliseconds by) {
        const std::size_t sleeps = clock.sleeps.size();
        advance(by);
        return waitUntil([&] { return clock.sleeps.size() > sleeps; });
    };
    while (answerText().size() < 2000) ASSERT_TRUE(step(10ms));
    // The thread was written with the question only.
    EXPECT_EQ(writeTimes.size(), 1u);
    ASSERT_GE(pieceTimes.size(), 6u);
    for (std::size_t i = 1; i < pieceTimes.size(); ++i) {
        EXPECT_GE(pieceTimes[i] - pieceTimes[i - 1], 250) << i;
        EXPECT_LE(pieceTimes[i] - pieceTimes[i - 1], 270) << i;
    }
    EXPECT_LE(clock.nowMs() - pieceTimes.back(), 270);

    const std::size_t beforeSwitch = writeTimes.size();
    const qint64 switchedAt = clock.nowMs();
    show(makeThread(
        "U", {makeItem("x", MessageOwner::user, {makeMessage("mx", MessageOwner::user, {{"messageContent", "Q"}})})}));
    ASSERT_TRUE(step(2ms));
    ASSERT_TRUE(waitUntil([&] { return writeTimes.size() > beforeSwitch; }));
    EXPECT_LE(writeTimes.back() - switchedAt, 3);

    // A stop reveals the rest in one step and writes it once.
    const std::size_t beforeStop = writeTimes.size();
    chat->streamingStop();
    provider.open(1);
    advance(2ms);
    ASSERT_TRUE(waitUntil([&] { return writeTimes.size() > beforeStop; }));
    EXPECT_EQ(storedAnswer(), QString::fromStdString(text));
    advance(300ms);
    QTest::qWait(50);
    EXPECT_EQ(writeTimes.size(), beforeStop + 1);
    for (const vorn::Key& key : pieceKeys) EXPECT_FALSE(pieces->containsKey(key)) << key.debugString().toStdString();
    pieces->changes().unsubscribe(subscription);
}

// A crash mid-answer loses at most what the last quarter second revealed:
// the next start (a second engine on a copy of the store, taken while the
// answer types) finds the answer's text as far as its last piece.
TEST_F(HostileAnswerTest, AnswerCutShortByACrashIsRestoredFromItsPiecesAtTheNextStart) {
    QString text;
    for (int i = 0; text.size() < 3000; ++i) text += QString::number(i) + u' ';
    GatedStream provider{{{RelayStandIn::gptStream({text.toStdString()}).front()}, {"data: [DONE]"}}};
    relay.chatEndpoint = provider.url();
    auto pieces = runTask(vorn::Vorn().openBox<vorn::Value>(AnswerPieces::boxName("A1")));
    std::vector<QString> revealedAtPiece;
    const int subscription = pieces->changes().subscribe([&](const vorn::BoxEvent& e) {
        if (e.value && e.value->get<QByteArray>()) revealedAtPiece.push_back(answerText());
    });
    ask();
    ASSERT_TRUE(waitUntil([&] { return !chat->messageFlowText().isEmpty(); }));
    // Each step waits until the queue sleeps again, so the piece is on disk.
    while (revealedAtPiece.size() < 2) {
        const std::size_t sleeps = clock.sleeps.size();
        advance(10ms);
        ASSERT_TRUE(waitUntil([&] { return clock.sleeps.size() > sleeps; }));
    }
    pieces->changes().unsubscribe(subscription);
    QTemporaryDir crashed;
    for (const QFileInfo& f : QDir(vorn::Vorn().homePath()).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(f.filePath(), crashed.path() + "/" + f.fileName()));
    chat->streamingStop();

    vorn::VornImpl next;
    registerChatAdapters(next);
    next.init(crashed.path());
    const ThreadPtr restored = runTask(VornHelper(nullptr, &next).getThread(ThreadNo("T"), "A1"));
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->threadItems.size(), 3);
    EXPECT_EQ(textOf(shownOf(restored->threadItems[1])), "Hello");
    EXPECT_EQ(textOf(shownOf(restored->threadItems[2])), revealedAtPiece.back());
    EXPECT_TRUE(text.startsWith(revealedAtPiece.back()));
}

// An endless answer stops at the length limit: the provider's transfer is
// dropped (its second batch never comes, so the answer would never end
// otherwise), the text so far is kept and the notice follows it.
TEST_F(HostileAnswerTest, AnswerPastTheLengthLimitIsStoppedKeptAndMarkedAsCut) {
    const qsizetype limit = AssistantAnswerReader::kMaxCharacters;
    std::vector<std::string> flood;
    const std::string piece(100'000, 'y');
    for (int i = 0; i < 11; ++i) flood.push_back(RelayStandIn::gptStream({piece}).front());
    GatedStream provider{{flood, {"data: [DONE]"}}};
    relay.chatEndpoint = provider.url();
    ask();
    ASSERT_TRUE(waitUntil([&] { return !streaming(); }, 30000));
    advance(2ms);
    drainEvents();
    const QString expected = QString(limit, u'y') + "\n\n" + AssistantAnswerReader::kCutNotice;
    EXPECT_EQ(answerText().size(), expected.size());
    // Compared whole without printing a million characters on failure.
    EXPECT_TRUE(answerText() == expected);
    EXPECT_TRUE(storedAnswer() == expected);
    EXPECT_EQ(shownOf(stored("T")->threadItems.last())->messageOwner, MessageOwner::bot);
    EXPECT_TRUE(chat->messageFlowText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
}

// A provider that sends valid events with no text, without end, is dropped
// once the stream passes its size limit: the answer ends with the general
// error after the text it had, instead of keeping the window reading forever.
TEST_F(HostileAnswerTest, EndlessStreamOfEmptyEventsIsDroppedAtTheStreamLimit) {
    const QString error = ApiErrorTypeExtension::errorText(ApiErrorType::generalError);
    const std::string empty = gptLine(R"("")") + "\n";
    std::string batch;
    for (int i = 0; i < 4096; ++i) batch += empty;
    const auto limit = std::size_t(AssistantAnswerReader::kMaxStreamCharacters);
    // The [DONE] that would end the answer normally comes only after the limit.
    std::string first;
    LoopbackServer provider;
    provider.server().Post("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
            if (!sink.write(first.data(), first.size())) return false;
            for (std::size_t sent = first.size(); sent < limit + batch.size(); sent += batch.size())
                if (!sink.write(batch.data(), batch.size())) return false;
            const std::string done = "data: [DONE]\n";
            sink.write(done.data(), done.size());
            sink.done();
            return true;
        });
    });
    provider.start();
    relay.chatEndpoint = (provider.baseUrl() + "/endless").toStdString();
    const std::pair<std::string, QString> rows[] = {
        {gptLine(R"("Some text")") + "\n", "Some text\n\n" + error},
        {empty, error},
    };
    for (const auto& [opening, shown] : rows) {
        first = opening;
        ask();
        ASSERT_TRUE(waitUntil([&] { return !streaming(); }, 120000));
        settleAnswer();
        EXPECT_EQ(answerText(), shown);
        EXPECT_EQ(storedAnswer(), shown);
        // The newest row hears of the error (it showed the typing mark).
        ASSERT_FALSE(announcements.empty());
        EXPECT_EQ(announcements.back(), QStringList{"lastMessage"});
        chat->setNewChat();
        show(thread);
    }
}

// Control characters never reach the answer; a NUL or a lone surrogate,
// raw or escaped, becomes U+FFFD instead of costing the whole event.
TEST_F(HostileAnswerTest, ControlCharactersAreLeftOutAndBrokenCharactersReplaced) {
    const QString fffd(QChar(0xFFFD));
    struct Row {
        const char* name;
        std::string content;  // the JSON value of "content", as sent
        QString shown;
    };
    const Row rows[] = {
        {"tab and line feed stay", R"("a\tb\nc")", "a\tb\nc"},
        {"escaped NUL", R"("a\u0000b")", "a" + fffd + "b"},
        {"raw NUL", std::string("\"a") + '\0' + "b\"", "a" + fffd + "b"},
        {"lone high surrogate", R"("a\ud83db")", "a" + fffd + "b"},
        {"lone low surrogate", R"("a\ude00b")", "a" + fffd + "b"},
        {"pair stays", R"("a\ud83d\ude00b")",
         QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b")},
        {"escape sequence", R"("\u001b[31mred\u001b[0m")", "[31mred[0m"},
        {"carriage return, bell, DEL, C1", R"("a\r\u0007\u007f\u0085b")", "ab"},
    };
    for (const Row& row : rows) {
        relay.chatEndpoint.clear();
        relay.attempts = {{false, 200, {gptLine(row.content), "data: [DONE]"}}};
        ask();
        settleAnswer();
        EXPECT_EQ(answerText(), row.shown) << row.name;
        EXPECT_EQ(storedAnswer(), row.shown) << row.name;
        chat->setNewChat();
        show(thread);
    }
}
