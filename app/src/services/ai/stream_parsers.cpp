#include "src/services/ai/stream_parsers.h"

#include "src/services/ai/gemini_models.h"
#include "src/services/ai/json_read.h"
#include "src/services/ai/openai_models.h"

namespace orvina {

using jsonread::Json;

namespace {

constexpr QStringView kDataPrefix = u"data: ";
constexpr QStringView kDone = u"[DONE]";

// A decoded JSON object, or nothing when the text is not one.
std::optional<Json> decodeObject(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    Json json = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    return json;
}

enum class Step { next, stop, fail };

// Walks the "data: " lines of a server-sent event text. onData gets each line
// without its prefix and appends to the result; it may skip, stop the reading
// (keeping what it has) or fail it (giving nothing).
template <class OnData>
std::optional<QString> readDataLines(const QString& data, OnData onData) {
    QString result;
    for (QStringView piece : QStringView(data).tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (!piece.startsWith(kDataPrefix)) continue;
        switch (onData(piece.mid(kDataPrefix.size()), result)) {
        case Step::next: break;
        case Step::stop: return result;
        case Step::fail: return std::nullopt;
        }
    }
    return result;
}

// The text of one element of the Gemini array: the first part of the first
// candidate. Nothing when the element has no readable candidate with content.
std::optional<QString> geminiElementText(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    auto candidates = element.find("candidates");
    if (candidates == element.end() || !candidates->is_array() || candidates->empty()) return std::nullopt;
    const Json& first = candidates->front();
    if (!first.is_object()) return std::nullopt;
    auto candidate = gemini::Candidate::fromJson(first);
    if (!candidate || !candidate->content || candidate->content->parts.isEmpty()) return std::nullopt;
    return candidate->content->parts.front().text.value_or(QString());
}

// Whether closing one object and one list can complete the text as JSON: the
// brackets still open outside strings must be exactly two. Most lines of the
// stream fail this, so the whole text is decoded only when it may succeed.
bool closesWithTwoBrackets(QStringView text) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (inString) {
            if (c == u'\\') ++i;
            else if (c == u'"') inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u']' || c == u'}') {
            --depth;
        }
    }
    return !inString && depth == 2;
}

}  // namespace

std::optional<QString> convertGptData(const QString& data, const QString&) {
    return readDataLines(data, [](QStringView rest, QString& result) {
        if (rest.contains(kDone)) return Step::next;
        auto json = decodeObject(rest);
        if (!json) return Step::fail;
        auto chunk = OpenAIStreamChatCompletionModel::fromMap(*json);
        if (!chunk) return Step::fail;
        if (!chunk->choices.isEmpty()) result += chunk->choices.front().delta.content;
        return Step::next;
    });
}

std::optional<QString> convertClaudeData(const QString& data, const QString&) {
    return readDataLines(data, [](QStringView rest, QString& result) {
        if (rest.contains(kDone)) return Step::stop;
        auto json = decodeObject(rest);
        if (!json) return Step::fail;
        auto type = json->find("type");
        if (type == json->end() || *type != "content_block_delta") return Step::next;
        auto delta = json->find("delta");
        if (delta == json->end() || !delta->is_object()) return Step::fail;
        auto text = delta->find("text");
        if (text == delta->end() || !text->is_string()) return Step::fail;
        result += jsonread::toQString(*text);
        return Step::next;
    });
}

std::optional<QString> convertGeminiData(const QString& data, const QString& emittedText) {
    // The array is closed after the newest line; this decodes only when that
    // line is the last member line of an element.
    if (!closesWithTwoBrackets(data)) return std::nullopt;
    const QByteArray utf8 = (data + QStringLiteral("\n}\n]")).toUtf8();
    const Json array = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (!array.is_array()) return std::nullopt;

    QString result;
    qsizetype emittedPos = 0;  // how far the elements so far match emittedText
    bool pastEmitted = false;
    for (const Json& element : array) {
        const std::optional<QString> text = geminiElementText(element);
        if (!text || text->isEmpty()) continue;
        if (!pastEmitted && QStringView(emittedText).sliced(emittedPos).startsWith(*text)) {
            emittedPos += text->size();
            continue;
        }
        pastEmitted = true;
        result += *text;
    }
    return result;
}

namespace AIModelExtension {
QString convertModelData(AIModel model, const QString& data, const QString& emittedText) {
    std::optional<QString> text;
    try {
        switch (model) {
        case AIModel::gpt35:
        case AIModel::gpt4:
        case AIModel::groqMixtral:
        case AIModel::groqLlma: text = convertGptData(data, emittedText); break;
        case AIModel::claudeHaiku:
        case AIModel::claudeOpus:
        case AIModel::claudeSonnet: text = convertClaudeData(data, emittedText); break;
        case AIModel::gemini: text = convertGeminiData(data, emittedText); break;
        }
    } catch (const std::exception&) {
        text.reset();
    }
    return text.value_or(QString());
}
}  // namespace AIModelExtension

}  // namespace orvina
