#include "src/components/code/syntax_logic.h"

#include <QFont>
#include <QHash>

#include <algorithm>
#include <array>

#include "src/constants/kit_style.h"

namespace orvina {

namespace {

constexpr std::array<const char*, kLanguageCount> kLanguageNames{
    "java",   "python", "c",      "cpp",       "csharp",      "dart",      "go",     "javascript", "r",
    "swift",  "bash",   "ruby",   "sql",       "objective-c", "php",       "kotlin", "scala",      "perl",
    "matlab", "html",   "css",    "xml",       "typescript",  "plain",     "ada",    "assembly",   "clojure",
    "cobol",  "elixir", "erlang", "fortran",   "groovy",      "haskell",   "julia",  "lua",        "pascal",
    "prolog", "rust",   "scheme", "smalltalk", "vhdl",        "brainfuck", "racket", "fsharp"};

constexpr std::array<const char*, 15> kTokenTypeNames{
    "classType",        "comment", "constructor", "function", "identifier", "keyword",    "lineNumber", "method",
    "multilineComment", "number",  "operator",    "private",  "separator",  "staticType", "string"};

// The pieces the expressions share. ANY stands for (.|\n).
const QString kAny = QStringLiteral("[\\s\\S]");
const QString kOperators = QStringLiteral("[+-/*<>=&|\\^%?!~@\\.]+");
const QString kIdentifier = QStringLiteral("[a-zA-Z_]\\w*");
const QString kNumber = QStringLiteral("\\d+(\\.\\d+)?[lLfF]?|\\d+e\\d+");
const QString kLineComments = QStringLiteral("#.*|//.*");

QRegularExpression compile(const QString& pattern) {
    QRegularExpression re(pattern);
    re.optimize();
    return re;
}

// Whether the first (leftmost) match of re in text is the whole text. The
// leftmost match starts at 0 exactly when a match anchored at 0 exists, and
// then it is that match, so only position 0 is tried.
bool matchesWhole(const QRegularExpression& re, const QString& text) {
    const auto m = re.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size();
}

}  // namespace

QString languageName(LanguageEnum language) { return QString::fromLatin1(kLanguageNames[static_cast<int>(language)]); }

QString toString(LanguageEnum language) {
    const QString name = language == LanguageEnum::objectivec ? QStringLiteral("objectivec") : languageName(language);
    return QStringLiteral("LanguageEnum.") + name;
}

std::optional<LanguageEnum> toLanguageEnum(const QString& text) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (text == QLatin1String(kLanguageNames[i])) return static_cast<LanguageEnum>(i);
    return std::nullopt;
}

QString toString(TokenTypes type) {
    return QStringLiteral("TokenTypes.") + QString::fromLatin1(kTokenTypeNames[static_cast<int>(type)]);
}

QString Token::toString() const {
    return QStringLiteral(" Token{type: ") + orvina::toString(type) + QStringLiteral(",value: ") + value +
           QStringLiteral(",isClassContext: ") + (isClassContext ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("} ");
}

namespace RegexCollection {

const QRegularExpression& regExpOperators() {
    static const QRegularExpression re = compile(kOperators);
    return re;
}
const QRegularExpression& regExpTitle() {
    static const QRegularExpression re = compile(QStringLiteral("_*[A-Z]\\w*"));
    return re;
}
const QRegularExpression& regExpIdentifier() {
    static const QRegularExpression re = compile(kIdentifier);
    return re;
}
const QRegularExpression& regExpNumber() {
    static const QRegularExpression re = compile(kNumber);
    return re;
}
const QRegularExpression& regExpPrivate() {
    static const QRegularExpression re = compile(QStringLiteral("_+\\w*"));
    return re;
}
const QRegularExpression& regExpAnyString() {
    static const QRegularExpression re = compile(QStringLiteral("[rf]?(\"%1*\"|'%1*')|`%1*?`").arg(kAny));
    return re;
}
const QRegularExpression& regExpSingleLineComment() {
    static const QRegularExpression re = compile(kLineComments);
    return re;
}
const QRegularExpression& regExpAnyComment() {
    static const QRegularExpression re = compile(kLineComments + QStringLiteral("|/\\*%1*?\\*/|<!--%1*?-->").arg(kAny));
    return re;
}
const QRegularExpression& regExpTokenizer() {
    static const QRegularExpression re =
        compile(QStringLiteral("\\x00|") + kIdentifier + QLatin1Char('|') + kNumber + QLatin1Char('|') + kOperators +
                QStringLiteral("|[^\\w\\x00+-/*<>=&|\\^%?@!~\\.]+"));
    return re;
}
const QRegularExpression& regExpStringOrComment() {
    static const QRegularExpression re =
        compile(QStringLiteral("`%1*?`|[rf]?'''%1*?'''|[rf]?\"\"\"%1*?\"\"\"|[rf]?'(\\\\\\n|(\\\\')|[^'\\n])*'|"
                               "[rf]?\"(\\\\\\n|\\\\\"|[^\"\\n])*\"|#.*|//.*|/\\*%1*?\\*/|<!--%1*?-->")
                    .arg(kAny));
    return re;
}

bool isOperator(const QString& text) { return matchesWhole(regExpOperators(), text); }
bool isTitle(const QString& text) { return matchesWhole(regExpTitle(), text); }
bool isIdentifier(const QString& text) { return matchesWhole(regExpIdentifier(), text); }
bool isNumber(const QString& text) { return matchesWhole(regExpNumber(), text); }
bool isSingleLineComment(const QString& text) { return matchesWhole(regExpSingleLineComment(), text); }
bool isComment(const QString& text) { return matchesWhole(regExpAnyComment(), text); }
bool isString(const QString& text) { return matchesWhole(regExpAnyString(), text); }
bool isNullChar(const QString& text) { return text.contains(QChar(0)); }

}  // namespace RegexCollection

namespace ReservedWords {

QHash<LanguageEnum, QSet<QString>>& userReservedWords() {
    static QHash<LanguageEnum, QSet<QString>> words;
    return words;
}

bool isReservedWord(const QString& word, const QSet<LanguageEnum>& languages) {
    for (LanguageEnum language : languages) {
        if (wordsOf(language).contains(word)) return true;
        const auto it = userReservedWords().constFind(language);
        if (it != userReservedWords().constEnd() && it->contains(word)) return true;
    }
    return false;
}

}  // namespace ReservedWords

QString SyntaxMessageElement::copyText() const {
    QString out;
    for (const SyntaxSpan& span : spans) out += span.text;
    return out;
}

namespace SyntaxLogic {

PreparedCode splitTextIntoSectionsWithTypes(const QString& text) {
    PreparedCode out;
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    out.languageName = (firstBreak < 0 ? text : text.left(firstBreak)).trimmed();
    out.code = text.trimmed();
    out.language = toLanguageEnum(out.languageName);
    return out;
}

Token getTokenByString(const QString& text, const QSet<LanguageEnum>& languages) {
    using namespace RegexCollection;
    if (isString(text)) return {text, TokenTypes::string};
    if (isComment(text)) return {text, isSingleLineComment(text) ? TokenTypes::comment : TokenTypes::multilineComment};
    if (isNumber(text)) return {text, TokenTypes::number};
    if (isIdentifier(text)) {
        if (ReservedWords::isReservedWord(text, languages)) return {text, TokenTypes::keyword};
        if (isTitle(text)) return {text, TokenTypes::classType, true};
        return {text, TokenTypes::identifier};
    }
    if (isOperator(text)) return {text, TokenTypes::operator_};
    return {text, TokenTypes::separator};
}

namespace {
// regExpPrivate over a whole value; a value of word characters only matches
// exactly when it starts with '_'.
bool isPrivateName(const QString& value) {
    for (QChar c : value)
        if (!(c.isDigit() && c.unicode() < 128) && !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'))
            return matchesWhole(RegexCollection::regExpPrivate(), value);
    return value.startsWith(QLatin1Char('_'));
}
}  // namespace

void applyContext(QList<Token>& tokens) { applyContextFrom(tokens, 0); }

void applyContextFrom(QList<Token>& tokens, qsizetype from) {
    const Token* previous = nullptr;
    for (qsizetype i = from - 1; i >= 0 && !previous; --i)
        if (tokens[i].type != TokenTypes::separator) previous = &tokens[i];
    const auto nextOpensCall = [&](qsizetype i) {
        return i + 1 < tokens.size() && tokens[i + 1].value.trimmed().startsWith(QLatin1Char('('));
    };
    const auto previousEndsWithDot = [&] { return previous && previous->value.endsWith(QLatin1Char('.')); };
    for (qsizetype i = from; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        switch (t.type) {
        case TokenTypes::identifier:
            if (previousEndsWithDot() && previous->isClassContext) {
                t.type = TokenTypes::staticType;
                t.isClassContext = true;
            } else if (nextOpensCall(i)) {
                t.type = previousEndsWithDot() ? TokenTypes::method : TokenTypes::function;
                t.isClassContext = false;
            } else {
                t.type = isPrivateName(t.value) ? TokenTypes::private_ : TokenTypes::identifier;
                t.isClassContext = false;
            }
            break;
        case TokenTypes::classType:
            if (nextOpensCall(i)) {
                t.type = TokenTypes::constructor;
                t.isClassContext = false;
            } else {
                t.isClassContext = true;
            }
            break;
        default: {
            const bool carries = (t.type == TokenTypes::operator_ && t.value.endsWith(QLatin1Char('.'))) ||
                                 t.type == TokenTypes::separator;
            t.isClassContext = carries && previous ? previous->isClassContext : false;
            break;
        }
        }
        if (t.type != TokenTypes::separator) previous = &t;
    }
}

namespace {

bool isAsciiLetterOrUnderscore(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }

// getTokenByString for a piece of the tokenizer, by the branch that made it:
// a word (it starts with a letter or '_') can only be an identifier, a piece
// starting with a digit is a whole number, and a run of other characters
// without quotes or '#' can only be a separator. Anything else takes the
// general rules.
Token classifyPiece(const QString& piece, const QSet<LanguageEnum>& languages) {
    const QChar first = piece.front();
    if (isAsciiLetterOrUnderscore(first)) {
        if (ReservedWords::isReservedWord(piece, languages)) return {piece, TokenTypes::keyword};
        qsizetype i = 0;
        while (i < piece.size() && piece[i] == u'_') ++i;
        if (i < piece.size() && piece[i] >= u'A' && piece[i] <= u'Z') return {piece, TokenTypes::classType, true};
        return {piece, TokenTypes::identifier};
    }
    if (first >= u'0' && first <= u'9') return {piece, TokenTypes::number};
    static const QString kOperatorChars = QStringLiteral("+,-./*<>=&|^%?!~@");
    static const QString kStringStarts = QStringLiteral("\"'`#");
    bool plainRun = !kOperatorChars.contains(first);
    for (qsizetype i = 0; plainRun && i < piece.size(); ++i) plainRun = !kStringStarts.contains(piece[i]);
    if (plainRun) return {piece, TokenTypes::separator};
    return getTokenByString(piece, languages);
}

}  // namespace

Token getTokenBySavedText(const QString& text) {
    // A comment's first characters are no quote, so it is never a string, and
    // it is one whole comment match; every other extracted text is a string.
    if (text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1String("//"))) return {text, TokenTypes::comment};
    if (text.startsWith(QLatin1String("/*")) || text.startsWith(QLatin1String("<!--")))
        return {text, TokenTypes::multilineComment};
    return {text, TokenTypes::string};
}

QStringList splitTokens(const QString& text) {
    // The branches of regExpTokenizer, tried in order at each position; every
    // character starts one of them, so the pieces cover the text.
    static const QString kOperatorChars = QStringLiteral("+,-./*<>=&|^%?!~@");
    const auto isWord = [](QChar c) { return isAsciiLetterOrUnderscore(c) || (c >= u'0' && c <= u'9'); };
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        qsizetype j = i + 1;
        if (c.unicode() == 0) {
        } else if (isAsciiLetterOrUnderscore(c)) {
            while (j < n && isWord(text[j])) ++j;
        } else if (isDigit(c)) {
            // \d+(\.\d+)?[lLfF]? always matches here, so \d+e\d+ is never tried.
            while (j < n && isDigit(text[j])) ++j;
            if (j + 1 < n && text[j] == u'.' && isDigit(text[j + 1])) {
                j += 2;
                while (j < n && isDigit(text[j])) ++j;
            }
            if (j < n && QStringLiteral("lLfF").contains(text[j])) ++j;
        } else if (kOperatorChars.contains(c)) {
            while (j < n && kOperatorChars.contains(text[j])) ++j;
        } else {
            while (j < n && !isWord(text[j]) && text[j].unicode() != 0 && !kOperatorChars.contains(text[j])) ++j;
        }
        out << text.mid(i, j - i);
        i = j;
    }
    return out;
}

SyntaxMessageElement tokenize(const QString& codeText, const QSet<LanguageEnum>& languages) {
    // A NUL in the text itself would be taken for an extracted string and
    // shift every later string onto the wrong token; show it as U+FFFD.
    QString text = codeText;
    text.replace(QChar(0), QChar(0xFFFD));
    const PreparedCode prepared = splitTextIntoSectionsWithTypes(text);

    QString working = prepared.code;
    QStringList saved;
    auto it = RegexCollection::regExpStringOrComment().globalMatch(prepared.code);
    while (it.hasNext()) {
        const QString found = it.next().captured(0);
        if (found.isEmpty()) continue;
        saved << found;
        const qsizetype at = working.indexOf(found);
        if (at >= 0) working.replace(at, found.size(), QChar(0));
    }

    SyntaxMessageElement out;
    out.code = working;
    out.language = prepared.language;
    qsizetype nextSaved = 0;
    for (const QString& piece : splitTokens(working)) {
        if (RegexCollection::isNullChar(piece) && nextSaved < saved.size())
            out.tokens << getTokenBySavedText(saved[nextSaved++]);
        else
            out.tokens << classifyPiece(piece, languages);
    }
    applyContext(out.tokens);
    out.spans.reserve(out.tokens.size());
    for (const Token& t : out.tokens) out.spans << SyntaxSpan{t.value, t.type};
    return out;
}

const SyntaxMessageElement& IncrementalTokenizer::update(const QString& codeText, const QSet<LanguageEnum>& languages) {
    QString text = codeText;
    text.replace(QChar(0), QChar(0xFFFD));
    const PreparedCode prepared = splitTextIntoSectionsWithTypes(text);
    _element.language = prepared.language;
    // What decided the tokens before the restart line lies before it, so a
    // text that reads the same up to there (grown, or changed after it, as
    // the typing mark at the end is) is tokenized again from there.
    const bool sameBefore = prepared.code.size() >= _restartLine &&
                            QStringView(prepared.code).left(_restartLine) == QStringView(_code).left(_restartLine);
    if (_valid && languages == _languages && prepared.code == _code) {
        _firstChanged = _element.tokens.size();
        return _element;
    }
    if (_valid && languages == _languages && sameBefore) {
        tokenizeFrom(prepared.code, _restart, _restartToken);
    } else {
        _languages = languages;
        _restart = _restartToken = _restartLine = 0;
        tokenizeFrom(prepared.code, 0, 0);
    }
    _code = prepared.code;
    _valid = true;
    return _element;
}

void IncrementalTokenizer::tokenizeFrom(const QString& code, qsizetype from, qsizetype fromToken) {
    const qsizetype n = code.size();
    // The strings and comments from `from` on, as the whole scan finds them:
    // every position before `from` is settled and no match runs across it.
    struct Found {
        qsizetype start, end;
    };
    QList<Found> found;
    QStringList saved;
    QString working = _element.code.left(fromToken == 0 ? 0 : _workingStarts[fromToken]);
    const qsizetype workingFrom = working.size();
    qsizetype at = from;
    auto it = RegexCollection::regExpStringOrComment().globalMatch(code, from);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength() == 0) continue;
        found.append({m.capturedStart(), m.capturedEnd()});
        saved << m.captured(0);
        working += QStringView(code).mid(at, m.capturedStart() - at);
        working += QChar(0);
        at = m.capturedEnd();
    }
    working += QStringView(code).mid(at);

    // The first position whose scan result later text may still change: a
    // quoted run that reaches the end, a triple quote, backtick or block
    // comment left open, or a match that ends at the text's end.
    const auto runReachesEnd = [&](qsizetype quote) {
        const QChar q = code[quote];
        qsizetype i = quote + 1;
        while (i < n) {
            const QChar c = code[i];
            if (c == u'\\' && i + 1 < n && (code[i + 1] == u'\n' || code[i + 1] == q))
                i += 2;
            else if (c != q && c != u'\n')
                ++i;
            else
                return false;
        }
        return true;
    };
    const auto opensAtEnd = [&](qsizetype p, QStringView opener) {
        // opener at p and never closed, or the text ends inside opener
        const QStringView rest = QStringView(code).mid(p, opener.size());
        return opener.startsWith(rest);
    };
    const auto quoteOpen = [&](qsizetype p, bool matchedTriple) {
        const QChar q = code[p];
        const QString triple(3, q);
        if (matchedTriple) return false;
        if (opensAtEnd(p, triple)) return true;  // an unclosed triple, or the text ends in one
        return runReachesEnd(p);
    };
    qsizetype firstOpen = n;
    const auto gapOpen = [&](qsizetype p) {
        const QChar c = code[p];
        if (c == u'`') return true;
        if (c == u'\'' || c == u'"') return quoteOpen(p, false);
        if (c == u'/') return opensAtEnd(p, u"/*");
        if (c == u'<') return opensAtEnd(p, u"<!--");
        return false;
    };
    qsizetype gap = from;
    for (qsizetype f = 0; f <= found.size() && firstOpen == n; ++f) {
        const qsizetype gapEnd = f < found.size() ? found[f].start : n;
        for (qsizetype p = gap; p < gapEnd; ++p)
            if (gapOpen(p)) {
                firstOpen = p;
                break;
            }
        if (firstOpen != n || f == found.size()) break;
        const Found& m = found[f];
        qsizetype q = m.start;
        const QChar first = code[q];
        if ((first == u'r' || first == u'f') && m.end - q > 1 && (code[q + 1] == u'\'' || code[q + 1] == u'"')) ++q;
        bool open = m.end == n;
        if (!open && (code[q] == u'\'' || code[q] == u'"')) {
            const QString triple(3, code[q]);
            open = quoteOpen(q, QStringView(code).mid(q, m.end - q).startsWith(triple));
        }
        if (open) firstOpen = m.start;
        gap = m.end;
    }

    // Tokens from `fromToken` on.
    _raw.resize(fromToken);
    _starts.resize(fromToken);
    _workingStarts.resize(fromToken);
    qsizetype codeAt = from;
    qsizetype workingAt = workingFrom;
    qsizetype nextSaved = 0;
    for (const QString& piece : splitTokens(working.mid(workingFrom))) {
        _starts << codeAt;
        _workingStarts << workingAt;
        if (RegexCollection::isNullChar(piece) && nextSaved < saved.size()) {
            _raw << getTokenBySavedText(saved[nextSaved]);
            codeAt += saved[nextSaved++].size();
        } else {
            _raw << classifyPiece(piece, _languages);
            codeAt += piece.size();
        }
        workingAt += piece.size();
    }
    _element.code = working;
    // The token before the first new one looks at it in the context pass.
    const qsizetype redo = std::max<qsizetype>(fromToken - 1, 0);
    _element.tokens.resize(redo);
    _element.tokens.append(_raw.mid(redo));
    applyContextFrom(_element.tokens, redo);
    _element.spans.resize(redo);
    for (qsizetype i = redo; i < _element.tokens.size(); ++i)
        _element.spans << SyntaxSpan{_element.tokens[i].value, _element.tokens[i].type};
    _firstChanged = redo;

    // The next restart: the last line start up to the first open position
    // that no match runs across, from the token holding its line feed.
    qsizetype f = found.size() - 1;
    for (qsizetype p = std::min(firstOpen, n - 1); p > from; --p) {
        const qsizetype br = code.lastIndexOf(u'\n', p - 1);
        if (br < from) break;
        const qsizetype lineStart = br + 1;
        while (f >= 0 && found[f].start >= lineStart) --f;
        if (f >= 0 && found[f].end > lineStart) {
            p = found[f].start;
            ++p;  // the loop steps back one
            continue;
        }
        // A quoted run may go on past an escaped line feed.
        if (br > 0 && code[br - 1] == u'\\') {
            p = br + 1;
            continue;
        }
        // The token holding the line feed before it.
        const auto holder = std::upper_bound(_starts.begin() + fromToken, _starts.end(), br) - 1;
        if (holder < _starts.begin() + fromToken) break;
        _restartToken = holder - _starts.begin();
        _restart = *holder;
        _restartLine = lineStart;
        break;
    }
}

QTextCharFormat styleFor(TokenTypes type, qreal textScale) {
    QTextCharFormat f;
    if (type == TokenTypes::lineNumber) {
        f.setForeground(QColor(Qt::white));
        // Tabular figures: the code font's digits are already of one width.
        return f;
    }
    QFont font = kit::font(kit::FontFace::jetBrainsMono, 13);
    if (textScale != 1.0) font.setPixelSize(qMax(1, qRound(13 * textScale)));
    f.setFont(font);
    QColor color(Qt::white);
    switch (type) {
    case TokenTypes::keyword:
        color = QColor(0xF9, 0x26, 0x72);
        f.setFontWeight(QFont::Bold);
        break;
    case TokenTypes::number: color = QColor(0xAE, 0x81, 0xFF); break;
    case TokenTypes::classType:
    case TokenTypes::function: color = QColor(0xA6, 0xE2, 0x2E); break;
    case TokenTypes::identifier: color = QColor(0xFF, 0xFF, 0xFF); break;
    case TokenTypes::staticType: color = QColor(0x95, 0xA3, 0x16, 205); break;
    case TokenTypes::constructor: color = QColor(0x71, 0xB0, 0xFB); break;
    case TokenTypes::comment: color = QColor(0x97, 0x8F, 0x64); break;
    case TokenTypes::string: color = QColor(0xE6, 0xDB, 0x74); break;
    case TokenTypes::operator_:
        color = QColor(0xFB, 0x72, 0x74, 206);
        f.setFontWeight(QFont::Bold);
        break;
    case TokenTypes::separator: color = QColor(0x03, 0x66, 0xD6); break;
    case TokenTypes::method: color = QColor(0xC8, 0x84, 0xFB); break;
    case TokenTypes::private_: color = QColor(0x08, 0x87, 0xB9, 204); break;
    case TokenTypes::multilineComment: color = QColor(0xB1, 0x85, 0x77); break;
    case TokenTypes::lineNumber: break;
    }
    f.setForeground(color);
    return f;
}

}  // namespace SyntaxLogic

}  // namespace orvina
