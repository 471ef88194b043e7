#include "src/services/ai/stream_parsers.h"

#include "platform/json/bounded_json.h"

#include "src/services/ai/gemini_models.h"
#include "src/services/ai/json_read.h"
#include "src/services/ai/openai_models.h"

namespace orvina {

using jsonread::Json;

namespace {

constexpr QStringView kDataPrefix = u"data: ";
constexpr QStringView kDone = u"[DONE]";

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// The \uXXXX escape at i (i at the backslash), or -1.
int escapedUnit(QStringView text, qsizetype i) {
    if (i + 6 > text.size() || text.at(i + 1) != u'u') return -1;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!isHexDigit(text.at(k))) return -1;
    return text.mid(i + 2, 4).toString().toInt(nullptr, 16);
}

// A provider line made readable where a strict reader would drop the whole
// event for one character: inside strings a raw NUL, a \u0000 escape and a
// lone surrogate escape become U+FFFD. Everything else is left as it came.
QString repairedJsonLine(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!inString) {
            if (c == u'"') inString = true;
            out += c;
            continue;
        }
        if (c == u'"') {
            inString = false;
            out += c;
        } else if (c == u'\\') {
            const int unit = escapedUnit(text, i);
            if (unit < 0) {
                // Any other escape: copied with the character it escapes.
                out += c;
                if (i + 1 < text.size()) out += text.at(++i);
                continue;
            }
            const bool high = QChar::isHighSurrogate(char16_t(unit));
            const bool low = QChar::isLowSurrogate(char16_t(unit));
            const int next = high ? escapedUnit(text, i + 6) : -1;
            if (high && next >= 0 && QChar::isLowSurrogate(char16_t(next))) {
                out += text.mid(i, 12);
                i += 11;
            } else {
                out += unit == 0 || high || low ? QStringLiteral("\\ufffd") : text.mid(i, 6).toString();
                i += 5;
            }
        } else if (c.unicode() == 0) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

// A decoded JSON object, or nothing when the text is not one (or when it
// passes the reader's size and nesting limits).
std::optional<Json> decodeObject(QStringView text) {
    const QByteArray utf8 = repairedJsonLine(text).toUtf8();
    auto read = platform::json::read(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                                     "provider stream");
    if (!read.value || !read.value->is_object()) return std::nullopt;
    return std::move(*read.value);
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

// The type of a provider's error value, fit for the console: the provider's
// own words stay out (they may repeat the request), only its type name is
// kept, reduced to a plain identifier.
QString errorTypeOf(const Json& error) {
    QString type;
    if (error.is_object()) {
        for (const char* key : {"type", "status", "code"}) {
            auto it = error.find(key);
            if (it == error.end()) continue;
            if (it->is_string())
                type = jsonread::toQString(*it);
            else if (it->is_number_integer())
                type = QString::number(it->get<std::int64_t>());
            if (!type.isEmpty()) break;
        }
    }
    QString clean;
    for (const QChar c : type) {
        if (clean.size() == 64) break;
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
            c == u'.' || c == u'-')
            clean += c;
    }
    return clean.isEmpty() ? QStringLiteral("unknown") : clean;
}

// The error type when the object is a provider's error report: it has an
// "error" member (the OpenAI, Gemini and Claude bodies all do).
std::optional<QString> errorReport(const Json& object) {
    auto it = object.find("error");
    if (it == object.end() || it->is_null()) return std::nullopt;
    return errorTypeOf(*it);
}

std::optional<QString> gptChunkText(const Json& json) {
    auto chunk = OpenAIStreamChatCompletionModel::fromMap(json);
    if (!chunk) return std::nullopt;
    return chunk->choices.isEmpty() ? QString() : chunk->choices.front().delta.content;
}

// The delta text of a Claude event; "" for events that carry none.
std::optional<QString> claudeEventText(const Json& json) {
    auto type = json.find("type");
    if (type == json.end() || *type != "content_block_delta") return QString();
    auto delta = json.find("delta");
    if (delta == json.end() || !delta->is_object()) return std::nullopt;
    auto text = delta->find("text");
    if (text == delta->end() || !text->is_string()) return std::nullopt;
    return jsonread::toQString(*text);
}

bool isClaude(AIModel model) {
    return model == AIModel::claudeHaiku || model == AIModel::claudeOpus || model == AIModel::claudeSonnet;
}

// Lines of a server-sent event stream that are not data.
bool isEventFieldLine(QStringView line) {
    return line.startsWith(u"data:") || line.startsWith(u"event:") || line.startsWith(u"id:") ||
           line.startsWith(u"retry:") || line.startsWith(u':');
}

constexpr qsizetype kMaxPlainBody = 256 * 1024;
constexpr qsizetype kMaxGeminiElement = 8 * 1024 * 1024;
// How often an element may be tried before its closing brace has come; the
// provider's layout needs one try (its last member line), and a hostile one
// must not make each line decode the element again.
constexpr int kMaxEarlyTries = 4;

}  // namespace

namespace detail {

// Gemini's array, read one character at a time: the bracket depth and string
// state carry over from line to line, and the element being read is kept
// apart. An element is decoded once when it closes, or earlier at a line end
// where closing its brace would complete it (its last member line, which is
// when the provider's text is due).
class GeminiArrayReader {
public:
    enum class Layout { unknown, array, object, other };
    Layout layout = Layout::unknown;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool closed = false;

    bool inElement = false;
    QString element;
    bool settled = false;  // its text (or its error) has been taken
    bool tooLong = false;
    int earlyTries = 0;
    QChar lastSignificant;

    int elementDepth() const { return layout == Layout::array ? 1 : 0; }

    // Decodes the element read so far plus closing; true when it gave its text or an error.
    bool settle(QStringView closing, QStringList& texts, std::optional<QString>& error) {
        if (tooLong || !element.startsWith(u'{')) return false;
        const std::optional<Json> json =
            closing.isEmpty() ? decodeObject(element) : decodeObject(QString(element + closing.toString()));
        if (!json) return false;
        if (auto report = errorReport(*json)) {
            error = report;
            return true;
        }
        if (layout != Layout::array) return false;
        std::optional<QString> text;
        try {
            text = geminiElementText(*json);
        } catch (const std::exception&) {
            text.reset();
        }
        if (!text) return false;
        texts << *text;
        return true;
    }

    void startElement() {
        inElement = true;
        element.clear();
        settled = false;
        tooLong = false;
        earlyTries = 0;
    }

    void take(QStringView piece) {
        if (tooLong) return;
        element += piece;
        if (element.size() > kMaxGeminiElement) {
            tooLong = true;
            element.clear();
        }
    }

    // Reads one line; the texts of the elements it completes go to texts.
    // True when the line completed at least one element (or an error).
    bool addLine(QStringView line, QStringList& texts, std::optional<QString>& error) {
        bool any = false;
        qsizetype from = 0;  // where the open element's text on this line begins
        for (qsizetype i = 0; i < line.size() && !closed && layout != Layout::other; ++i) {
            const QChar c = line[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == u'\\')
                    escaped = true;
                else if (c == u'"')
                    inString = false;
                continue;
            }
            if (c.isSpace()) continue;
            if (layout == Layout::unknown) {
                if (c == u'[') {
                    layout = Layout::array;
                    depth = 1;
                } else if (c == u'{') {
                    layout = Layout::object;
                    depth = 1;
                    startElement();
                    from = i;
                } else {
                    layout = Layout::other;
                }
                lastSignificant = c;
                continue;
            }
            if (c == u'"') {
                inString = true;
            } else if (c == u'{' || c == u'[') {
                if (!inElement && depth == elementDepth()) {
                    startElement();
                    from = i;
                }
                ++depth;
            } else if (c == u'}' || c == u']') {
                --depth;
                if (inElement && depth == elementDepth()) {
                    take(line.sliced(from, i + 1 - from));
                    if (!settled) any |= settle({}, texts, error);
                    inElement = false;
                    element.clear();
                    if (layout == Layout::object) closed = true;
                } else if (depth <= 0) {
                    closed = true;
                }
            }
            lastSignificant = c;
        }
        if (!inElement) return any;
        // A text cut by a line break is followed to its closing quote as if
        // the break were part of it; the element then fails to decode alone.
        take(line.sliced(from));
        take(u"\n");
        if (!settled && !inString && depth == elementDepth() + 1 && earlyTries < kMaxEarlyTries &&
            !QStringView(u",:[{").contains(lastSignificant)) {
            if (settle(u"}", texts, error)) {
                settled = true;
                any = true;
            } else {
                ++earlyTries;
            }
        }
        return any;
    }
};

}  // namespace detail

std::optional<QString> convertGptData(const QString& data, const QString&) {
    return readDataLines(data, [](QStringView rest, QString& result) {
        if (rest.contains(kDone)) return Step::next;
        auto json = decodeObject(rest);
        if (!json) return Step::fail;
        auto text = gptChunkText(*json);
        if (!text) return Step::fail;
        result += *text;
        return Step::next;
    });
}

std::optional<QString> convertClaudeData(const QString& data, const QString&) {
    return readDataLines(data, [](QStringView rest, QString& result) {
        if (rest.contains(kDone)) return Step::stop;
        auto json = decodeObject(rest);
        if (!json) return Step::fail;
        auto text = claudeEventText(*json);
        if (!text) return Step::fail;
        result += *text;
        return Step::next;
    });
}

namespace {
// The reading of the last data given to convertGeminiData. A listener hands
// over the same text with one more line each time, so only that line is read;
// the rest is compared (a memory compare, still in proportion to the whole
// text, which is why a listener uses AnswerStreamParser); any other text is
// read afresh.
struct GeminiReplay {
    QString data;
    detail::GeminiArrayReader reader;
    QStringList texts;
    std::optional<QString> error;
    bool lastLineCompleted = false;
};
}  // namespace

std::optional<QString> convertGeminiData(const QString& data, const QString& emittedText) {
    thread_local GeminiReplay replay;
    QStringView unread = data;
    if (!replay.data.isEmpty() && data.startsWith(replay.data) &&
        (data.size() == replay.data.size() || data.at(replay.data.size()) == u'\n')) {
        unread = unread.sliced(replay.data.size());
    } else {
        replay = GeminiReplay();
    }
    for (QStringView line : unread.tokenize(u'\n', Qt::SkipEmptyParts))
        replay.lastLineCompleted = replay.reader.addLine(line, replay.texts, replay.error);
    // A copy of its own, so that the caller's next append does not copy the whole text.
    replay.data += unread;
    if (!replay.lastLineCompleted) return std::nullopt;
    const QStringList& texts = replay.texts;

    QString result;
    qsizetype emittedPos = 0;  // how far the elements so far match emittedText
    bool pastEmitted = false;
    for (const QString& text : texts) {
        if (text.isEmpty()) continue;
        if (!pastEmitted && QStringView(emittedText).sliced(emittedPos).startsWith(text)) {
            emittedPos += text.size();
            continue;
        }
        pastEmitted = true;
        result += text;
    }
    return result;
}

AnswerStreamParser::AnswerStreamParser(AIModel model) : _model(model) {
    if (model == AIModel::gemini) _gemini = std::make_unique<detail::GeminiArrayReader>();
}
AnswerStreamParser::~AnswerStreamParser() = default;
AnswerStreamParser::AnswerStreamParser(AnswerStreamParser&&) noexcept = default;
AnswerStreamParser& AnswerStreamParser::operator=(AnswerStreamParser&&) noexcept = default;

QString AnswerStreamParser::addLine(QStringView line) {
    if (_providerError || line.isEmpty()) return QString();
    try {
        if (_gemini) {
            QStringList texts;
            _gemini->addLine(line, texts, _providerError);
            _sawEnd = _gemini->closed && _gemini->layout == detail::GeminiArrayReader::Layout::array;
            return _providerError ? QString() : texts.join(QString());
        }
        if (line.startsWith(kDataPrefix)) return addDataLine(line.mid(kDataPrefix.size()));
        if (isClaude(_model) && line.startsWith(u"event:")) {
            _errorEventNamed = line.mid(6).trimmed() == u"error";
        } else if (!isEventFieldLine(line) && !_plainBodyTooLong) {
            _plainBody += line;
            _plainBody += u'\n';
            if (_plainBody.size() > kMaxPlainBody) {
                _plainBodyTooLong = true;
                _plainBody.clear();
            }
        }
    } catch (const std::exception&) {
        // Counted, and said once when the answer ends (the reader prints it).
        ++_unreadLines;
    }
    return QString();
}

QString AnswerStreamParser::addDataLine(QStringView rest) {
    const bool done = rest.contains(kDone);
    if (done && !isClaude(_model)) _sawEnd = true;
    const std::optional<Json> json = done ? std::nullopt : decodeObject(rest);
    if (_errorEventNamed) {
        // The data of a Claude "error" event: the answer is over, whatever it says.
        _providerError = json ? errorReport(*json).value_or(QStringLiteral("unknown")) : QStringLiteral("unknown");
        return QString();
    }
    if (!json) {
        if (!done) ++_unreadLines;
        return QString();
    }
    // A record its reader refuses loses its text: counted like a line that does not decode.
    auto counted = [this](std::optional<QString> text) {
        if (!text) ++_unreadLines;
        return text.value_or(QString());
    };
    if (isClaude(_model)) {
        if (json->value("type", Json()) == "error") {
            _providerError = errorReport(*json).value_or(QStringLiteral("unknown"));
            return QString();
        }
        if (json->value("type", Json()) == "message_stop") _sawEnd = true;
        return counted(claudeEventText(*json));
    }
    switch (_model) {
    case AIModel::gpt35:
    case AIModel::gpt4:
    case AIModel::groqMixtral:
    case AIModel::groqLlma:
        if ((_providerError = errorReport(*json))) return QString();
        return counted(gptChunkText(*json));
    default: return QString();
    }
}

void AnswerStreamParser::finish() {
    if (_providerError) return;
    if (_errorEventNamed) {
        _providerError = QStringLiteral("unknown");
        return;
    }
    if (_gemini || _plainBody.isEmpty()) return;
    try {
        if (const std::optional<Json> json = decodeObject(_plainBody)) _providerError = errorReport(*json);
    } catch (const std::exception&) {
        // Not an error object after all: the body was only cut-off text.
        ++_unreadLines;
    }
    _plainBody.clear();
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

QString shownAnswerText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (u == 0 || c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else if ((u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7F && u <= 0x9F)) {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace orvina
