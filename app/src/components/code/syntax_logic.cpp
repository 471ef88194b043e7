#include "src/components/code/syntax_logic.h"

#include <QFont>
#include <QHash>

#include <array>

#include "src/constants/kit_style.h"

namespace orvina {

namespace {

constexpr std::array<const char*, kLanguageCount> kLanguageNames{
    "java",    "python",  "c",       "cpp",    "csharp", "dart",      "go",      "javascript", "r",
    "swift",   "bash",    "ruby",    "sql",    "objective-c", "php",  "kotlin",  "scala",      "perl",
    "matlab",  "html",    "css",     "xml",    "typescript", "plain", "ada",     "assembly",   "clojure",
    "cobol",   "elixir",  "erlang",  "fortran", "groovy", "haskell",  "julia",   "lua",        "pascal",
    "prolog",  "rust",    "scheme",  "smalltalk", "vhdl", "brainfuck", "racket", "fsharp"};

constexpr std::array<const char*, 15> kTokenTypeNames{
    "classType", "comment", "constructor", "function", "identifier", "keyword", "lineNumber", "method",
    "multilineComment", "number", "operator", "private", "separator", "staticType", "string"};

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

bool matchesWhole(const QRegularExpression& re, const QString& text) {
    const auto m = re.match(text);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size();
}

}  // namespace

QString languageName(LanguageEnum language) {
    return QString::fromLatin1(kLanguageNames[static_cast<int>(language)]);
}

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
    static const QRegularExpression re =
        compile(QStringLiteral("[rf]?(\"%1*\"|'%1*')|`%1*?`").arg(kAny));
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
    static const QRegularExpression re = compile(QStringLiteral("\\x00|") + kIdentifier + QLatin1Char('|') + kNumber +
                                                 QLatin1Char('|') + kOperators +
                                                 QStringLiteral("|[^\\w\\x00+-/*<>=&|\\^%?@!~\\.]+"));
    return re;
}
const QRegularExpression& regExpStringOrComment() {
    static const QRegularExpression re = compile(
        QStringLiteral("`%1*?`|[rf]?'''%1*?'''|[rf]?\"\"\"%1*?\"\"\"|[rf]?'(\\\\\\n|(\\\\')|[^'\\n])*'|"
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

void applyContext(QList<Token>& tokens) {
    const Token* previous = nullptr;
    const auto nextOpensCall = [&](qsizetype i) {
        return i + 1 < tokens.size() && tokens[i + 1].value.trimmed().startsWith(QLatin1Char('('));
    };
    const auto previousEndsWithDot = [&] { return previous && previous->value.endsWith(QLatin1Char('.')); };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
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

bool isAsciiLetterOrUnderscore(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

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
    auto tokens = RegexCollection::regExpTokenizer().globalMatch(working);
    while (tokens.hasNext()) {
        const QString piece = tokens.next().captured(0);
        if (piece.isEmpty()) continue;
        if (RegexCollection::isNullChar(piece) && nextSaved < saved.size())
            out.tokens << getTokenByString(saved[nextSaved++], languages);
        else
            out.tokens << classifyPiece(piece, languages);
    }
    applyContext(out.tokens);
    out.spans.reserve(out.tokens.size());
    for (const Token& t : out.tokens) out.spans << SyntaxSpan{t.value, t.type};
    return out;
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
        case TokenTypes::keyword: color = QColor(0xF9, 0x26, 0x72); f.setFontWeight(QFont::Bold); break;
        case TokenTypes::number: color = QColor(0xAE, 0x81, 0xFF); break;
        case TokenTypes::classType:
        case TokenTypes::function: color = QColor(0xA6, 0xE2, 0x2E); break;
        case TokenTypes::identifier: color = QColor(0xFF, 0xFF, 0xFF); break;
        case TokenTypes::staticType: color = QColor(0x95, 0xA3, 0x16, 205); break;
        case TokenTypes::constructor: color = QColor(0x71, 0xB0, 0xFB); break;
        case TokenTypes::comment: color = QColor(0x97, 0x8F, 0x64); break;
        case TokenTypes::string: color = QColor(0xE6, 0xDB, 0x74); break;
        case TokenTypes::operator_: color = QColor(0xFB, 0x72, 0x74, 206); f.setFontWeight(QFont::Bold); break;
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
