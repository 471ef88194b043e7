#include <gtest/gtest.h>

#include <QFile>
#include <QStringDecoder>

#include "src/services/ai/stream_parsers.h"

using namespace orvina;
using AIModelExtension::convertModelData;

namespace {

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(ORVINA_STREAM_FIXTURES "/") + QLatin1StringView(name));
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

// Feeds a body to the parser the way the chat listens to a provider: the bytes
// arrive in pieces of chunkSize (cutting multi-byte characters), are decoded
// as UTF-8, split into lines with empty lines dropped; Gemini gets every line
// so far, each after a line feed. Gives the text of every call in order.
// The line-by-line parser gets the same lines; when compare is set, the
// converter that reads everything so far must give the same texts.
QStringList feed(AIModel model, const QByteArray& body, qsizetype chunkSize, bool compare = false) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString pending, accumulated, emitted;
    QStringList outputs;
    AnswerStreamParser parser(model);
    auto takeLine = [&](QString line) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) return;
        const QString text = parser.addLine(line);
        if (compare) {
            QString input = line;
            if (model == AIModel::gemini) input = accumulated += u'\n' + line;
            EXPECT_EQ(convertModelData(model, input, emitted), text) << "line " << outputs.size();
        }
        emitted += text;
        outputs << text;
    };
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        pending += decoder.decode(body.mid(at, chunkSize));
        qsizetype nl;
        while ((nl = pending.indexOf(u'\n')) >= 0) {
            takeLine(pending.left(nl));
            pending.remove(0, nl + 1);
        }
    }
    pending += decoder.decode(QByteArray());
    takeLine(pending);
    EXPECT_FALSE(decoder.hasError());
    parser.finish();
    EXPECT_EQ(parser.providerError(), std::nullopt);
    return outputs;
}

QString answerOf(AIModel model, const QByteArray& body, qsizetype chunkSize, bool compare = false) {
    return feed(model, body, chunkSize, compare).join(QString());
}

struct LineCase {
    const char* what;
    const char* input;
    const char* expected;
};

void expectCases(AIModel model, const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases)
        EXPECT_EQ(convertModelData(model, QString::fromUtf8(c.input), QString()), QString::fromUtf8(c.expected))
            << enumName(model).toStdString() << ": " << c.what;
}

}  // namespace

TEST(StreamParsers, RecordedStreamsReassembleTheAnswer) {
    const QString answer = QString::fromUtf8(fixture("answer.txt"));
    ASSERT_GT(answer.size(), 1000);
    const struct {
        AIModel model;
        const char* file;
    } streams[] = {
        {AIModel::gpt4, "openai_stream.txt"},
        {AIModel::groqLlma, "groq_stream.txt"},
        {AIModel::claudeHaiku, "claude_stream.txt"},
        {AIModel::gemini, "gemini_stream.txt"},
    };
    for (const auto& s : streams) {
        const QByteArray body = fixture(s.file);
        EXPECT_EQ(answerOf(s.model, body, body.size(), true), answer) << s.file << " whole";
        for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(7), qsizetype(64)})
            EXPECT_EQ(answerOf(s.model, body, chunk), answer) << s.file << " in pieces of " << chunk << " bytes";
    }
}

TEST(StreamParsers, OpenAIStyleChunks) {
    const std::vector<LineCase> cases = {
        {"role chunk",
         R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"gpt-4o","system_fingerprint":"fp_x","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})",
         ""},
        {"content chunk",
         R"(data: {"id":"chatcmpl-1","created":1700000000,"choices":[{"index":0,"delta":{"content":"Hel"},"finish_reason":null}]})",
         "Hel"},
        {"multi-byte content", R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"Zürich 😀"}}]})",
         "Zürich 😀"},
        {"escaped content",
         R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"a\n\"b\" \u00e9 \ud83d\ude00"}}]})",
         "a\n\"b\" é 😀"},
        {"finish chunk",
         R"(data: {"id":"chatcmpl-1","created":1700000000,"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
         ""},
        {"done", "data: [DONE]", ""},
        {"done anywhere in the line",
         R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"[DONE]"}}]})", ""},
        {"unknown keys (Groq)",
         R"(data: {"id":"c","object":"chat.completion.chunk","created":1,"model":"llama3-70b-8192","x_groq":{"id":"req_1"},"choices":[{"index":0,"delta":{"content":"Hi"},"logprobs":null,"finish_reason":null}]})",
         "Hi"},
        {"content null", R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":null}}]})", ""},
        {"no choices", R"(data: {"id":"c","created":1,"choices":[]})", ""},
        {"only the first choice counts",
         R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"A"}},{"index":1,"delta":{"content":"B"}}]})",
         "A"},
        {"tool call delta",
         R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"f","arguments":"{}"}}]}}]})",
         ""},
        {"no space after data:", R"(data:{"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"Hi"}}]})", ""},
        {"event line", "event: message", ""},
        {"two lines in one call",
         "data: {\"id\":\"c\",\"created\":1,\"choices\":[{\"index\":0,\"delta\":{\"content\":\"A\"}}]}\n\n"
         "data: {\"id\":\"c\",\"created\":1,\"choices\":[{\"index\":0,\"delta\":{\"content\":\"B\"}}]}",
         "AB"},
        // Any unreadable chunk gives nothing for the whole call.
        {"bad role", R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"role":"robot","content":"Hi"}}]})",
         ""},
        {"bad second line drops the first",
         "data: {\"id\":\"c\",\"created\":1,\"choices\":[{\"index\":0,\"delta\":{\"content\":\"A\"}}]}\n"
         "data: {\"id\":\"c\",\"created\":1,\"choices\":[{\"index\":0,\"delta\":{\"role\":\"robot\",\"content\":\"B\"}}]}",
         ""},
        {"missing created", R"(data: {"id":"c","choices":[{"index":0,"delta":{"content":"Hi"}}]})", ""},
        {"id not a text", R"(data: {"id":7,"created":1,"choices":[{"index":0,"delta":{"content":"Hi"}}]})", ""},
        {"index not an integer", R"(data: {"id":"c","created":1,"choices":[{"index":"0","delta":{"content":"Hi"}}]})",
         ""},
        {"content not a text", R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":["Hi"]}}]})",
         ""},
        {"truncated JSON", R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"Hi"})", ""},
        {"JSON that is not an object", "data: [1,2]", ""},
    };
    for (AIModel m : {AIModel::gpt35, AIModel::gpt4, AIModel::groqMixtral, AIModel::groqLlma}) expectCases(m, cases);
}

TEST(StreamParsers, ClaudeStyleEvents) {
    const std::vector<LineCase> cases = {
        {"event line", "event: content_block_delta", ""},
        {"message_start",
         R"(data: {"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"claude-3-haiku-20240307","usage":{"input_tokens":25,"output_tokens":1}}})",
         ""},
        {"content_block_start",
         R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})", ""},
        {"content_block_delta",
         R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})", "Hello"},
        {"multi-byte delta",
         R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"一対十六 ☕"}})",
         "一対十六 ☕"},
        {"ping", R"(data: {"type": "ping"})", ""},
        {"message_delta",
         R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})", ""},
        {"message_stop", R"(data: {"type":"message_stop"})", ""},
        {"error event", R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", ""},
        {"event and data lines together",
         "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}",
         "Hi"},
        {"done stops the reading",
         "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"A\"}}\ndata: [DONE]\n"
         "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"B\"}}",
         "A"},
        {"no space after data:", R"(data:{"type":"content_block_delta","delta":{"text":"Hi"}})", ""},
        {"delta text not a text", R"(data: {"type":"content_block_delta","delta":{"text":5}})", ""},
        {"delta without text",
         R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})", ""},
        {"bad line drops the whole call",
         "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"A\"}}\ndata: {oops", ""},
    };
    for (AIModel m : {AIModel::claudeHaiku, AIModel::claudeOpus, AIModel::claudeSonnet}) expectCases(m, cases);
}

namespace {
// One Gemini element in the provider's pretty-printed layout.
QStringList geminiElement(const QString& text, bool first, const QString& probability = "NEGLIGIBLE") {
    return {first ? "[{" : "{",
            R"(  "candidates": [)",
            R"(    {)",
            R"(      "content": {)",
            R"(        "parts": [)",
            R"(          {)",
            R"(            "text": ")" + text + u'"',
            R"(          })",
            R"(        ],)",
            R"(        "role": "model")",
            R"(      },)",
            R"(      "index": 0,)",
            R"(      "safetyRatings": [)",
            R"(        {)",
            R"(          "category": "HARM_CATEGORY_HATE_SPEECH",)",
            R"(          "probability": ")" + probability + u'"',
            R"(        })",
            R"(      ])",
            R"(    })",
            R"(  ])",
            "}"};
}

// Feeds lines as the caller does and gives the text of every call; the
// line-by-line parser must give the same.
QStringList feedGeminiLines(const QStringList& lines) {
    QString accumulated, emitted;
    QStringList outputs;
    AnswerStreamParser parser(AIModel::gemini);
    for (const QString& line : lines) {
        accumulated += u'\n' + line;
        outputs << convertModelData(AIModel::gemini, accumulated, emitted);
        EXPECT_EQ(parser.addLine(line), outputs.back()) << "line " << outputs.size() - 1;
        emitted += outputs.back();
    }
    return outputs;
}
}  // namespace

TEST(StreamParsers, GeminiTextArrivesWithEachElementsLastMemberLine) {
    QStringList lines = geminiElement("Hello", true);
    lines << "," << geminiElement(" world", false) << "]";
    const QStringList out = feedGeminiLines(lines);
    ASSERT_EQ(out.size(), lines.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Element lines 0..20: line 19 ("  ]") closes the candidates; line 20 is "}".
        QString expected;
        if (i == 19) expected = "Hello";
        if (i == 21 + 1 + 19) expected = " world";
        EXPECT_EQ(out[i], expected) << "line " << i << ": " << lines[i].toStdString();
    }
    EXPECT_EQ(out.join(QString()), "Hello world");
}

TEST(StreamParsers, GeminiKeepsRepeatedTextAndSkipsUnreadableElements) {
    const QStringList texts = {"the", " cat", "\\n\\n", "the", " dog", "\\n\\n", "the"};
    QStringList lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i) lines << ",";
        lines << geminiElement(texts[i], i == 0, i == 1 ? "MEDIUM" : "NEGLIGIBLE");
        if (i == 3) {
            // A usage-only element and a candidate without content, as after a safety stop.
            lines << ","
                  << "{"
                  << R"(  "usageMetadata": {"promptTokenCount": 4})"
                  << "}";
            lines << ","
                  << "{"
                  << R"(  "candidates": [{"finishReason": "SAFETY", "index": 0}])"
                  << "}";
        }
    }
    lines << "]";
    EXPECT_EQ(feedGeminiLines(lines).join(QString()), "the cat\n\nthe dog\n\nthe");
}

// The array is followed character by character: brackets and quotes inside
// texts do not count, and an element that is not JSON is skipped alone.
TEST(StreamParsers, GeminiReadsElementsByTheirBrackets) {
    const struct {
        const char* what;
        QStringList lines;
        QString text;
    } cases[] = {
        {"brackets and an escaped quote in a text", geminiElement(R"(a } ] \" [ { b)", true) << "]",
         R"(a } ] " [ { b)"},
        {"an element that is not JSON, then a good one",
         QStringList{"[{", R"(  "candidates": oops)", "}", ","} << geminiElement("after", false) << "]", "after"},
        {"a text cut by a line break, then a good element",
         QStringList{"[{", R"(  "candidates": [{"content": {"parts": [{"text": "cut)", R"(off"}]}}])", "}", ","}
             << geminiElement("kept", false) << "]",
         "kept"},
        {"anything after the array",
         geminiElement("one", true) << "]"
                                    << "," << geminiElement("two", false),
         "one"},
        {"not an array", QStringList{R"(data: {"candidates": [{"content": {"parts": [{"text": "sse"}]}}]})"}, ""},
    };
    for (const auto& c : cases) {
        AnswerStreamParser parser(AIModel::gemini);
        QString text;
        for (const QString& line : c.lines) text += parser.addLine(line);
        parser.finish();
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(parser.providerError(), std::nullopt) << c.what;
    }
}

TEST(StreamParsers, GeminiGivesOnlyWhatFollowsTheEmittedText) {
    QStringList lines = geminiElement("Hello", true);
    lines << "," << geminiElement(" world", false);
    lines.removeLast();  // up to the second element's last member line
    const QString data = u'\n' + lines.join(u'\n');
    EXPECT_EQ(convertGeminiData(data, ""), "Hello world");
    EXPECT_EQ(convertGeminiData(data, "Hello"), " world");
    EXPECT_EQ(convertGeminiData(data, "Hello world"), "");
    // Only the last line decides whether the array can be closed.
    EXPECT_EQ(convertGeminiData(data + "\n}", "Hello world"), std::nullopt);
    EXPECT_EQ(convertGeminiData(data + "\n}\n,", "Hello world"), std::nullopt);
    // An element written on one line gives its text when it closes.
    EXPECT_EQ(convertModelData(AIModel::gemini, R"([{"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]}])", ""),
              "Hi");
}

TEST(StreamParsers, ModelChoosesTheParserAndNeverFails) {
    const QString gptLine = R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"gpt"}}]})";
    const QString claudeLine = R"(data: {"type":"content_block_delta","delta":{"text":"claude"}})";
    QStringList geminiLines = geminiElement("gemini", true);
    geminiLines.removeLast();
    const QString geminiData = u'\n' + geminiLines.join(u'\n');
    for (AIModel m : enumValues<AIModel>()) {
        const QString expected = m == AIModel::gemini ? "gemini"
                                 : (m == AIModel::claudeHaiku || m == AIModel::claudeOpus || m == AIModel::claudeSonnet)
                                     ? "claude"
                                     : "gpt";
        const QString got = convertModelData(m, gptLine, "") + convertModelData(m, claudeLine, "") +
                            convertModelData(m, geminiData, "");
        EXPECT_EQ(got, expected) << enumName(m).toStdString();
        for (const char* junk : {"", "data: ", "data: {", "\n\n", "data: null", "[{\n}\n]"})
            EXPECT_EQ(convertModelData(m, junk, ""), "") << enumName(m).toStdString() << " of " << junk;
    }
    EXPECT_EQ(convertModelData(static_cast<AIModel>(99), gptLine, ""), "");
}

// A line whose decode fails adds nothing and is counted, so the reader can say
// once per answer how many were left out; readable lines are not counted.
TEST(StreamParsers, LinesThatFailToDecodeAreCounted) {
    struct Row {
        AIModel model;
        QStringList lines;
        QString text;
        int unread;
    };
    const QString gptGood = R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":"ok"}}]})";
    const QString gptBad = R"(data: {"id":"c","created":1,"choices":[{"index":0,"delta":{"content":5}}]})";
    const QString claudeGood = R"(data: {"type":"content_block_delta","delta":{"text":"ok"}})";
    const QString claudeBad = R"(data: {"type":"content_block_delta","delta":{"text":[1]}})";
    const Row rows[] = {
        {AIModel::gpt4, {gptGood, gptBad, gptGood}, "okok", 1},
        {AIModel::gpt4, {gptGood, "data: [DONE]"}, "ok", 0},
        {AIModel::claudeSonnet, {claudeBad, claudeGood, claudeBad}, "ok", 2},
        {AIModel::claudeSonnet, {"event: content_block_delta", claudeGood}, "ok", 0},
    };
    for (const Row& row : rows) {
        AnswerStreamParser parser(row.model);
        QString text;
        for (const QString& line : row.lines) text += parser.addLine(line);
        parser.finish();
        EXPECT_EQ(text, row.text) << enumName(row.model).toStdString();
        EXPECT_EQ(parser.unreadLines(), row.unread) << enumName(row.model).toStdString() << " " << row.lines.join(" | ").toStdString();
    }
}
