#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTextCharFormat>

#include <optional>

namespace orvina {

// The languages a code block can be labelled with, in their fixed order.
enum class LanguageEnum {
    // clang-format off
    java, python, c, cpp, csharp, dart, go, javascript, r, swift, bash, ruby, sql, objectivec, php, kotlin,
    scala, perl, matlab, html, css, xml, typescript, plain, ada, assembly, clojure, cobol, elixir, erlang,
    fortran, groovy, haskell, julia, lua, pascal, prolog, rust, scheme, smalltalk, vhdl, brainfuck, racket,
    fsharp,
    // clang-format on
};
inline constexpr int kLanguageCount = 44;

// The name text that identifies a language ("objective-c" for objectivec).
QString languageName(LanguageEnum language);
// "LanguageEnum." + the value's name.
QString toString(LanguageEnum language);
// The language whose name text equals text exactly (case-sensitive), or none.
std::optional<LanguageEnum> toLanguageEnum(const QString& text);

enum class TokenTypes {
    // clang-format off
    classType, comment, constructor, function, identifier, keyword, lineNumber, method, multilineComment,
    number, operator_, private_, separator, staticType, string,
    // clang-format on
};
// "TokenTypes." + the value's name ("operator", "private" without the underscore).
QString toString(TokenTypes type);

struct Token {
    QString value;
    TokenTypes type;
    bool isClassContext = false;  // continues a class or static access chain

    // " Token{type: TokenTypes.x,value: v,isClassContext: false} "
    QString toString() const;
    bool operator==(const Token&) const = default;
};

// The highlighter's regular expressions, compiled once on first use and
// shared. All are case-sensitive, ASCII \w and \d, and the dot stops at a
// line feed; (.|\n) is written as [\s\S], which matches the same texts.
namespace RegexCollection {
const QRegularExpression& regExpOperators();
const QRegularExpression& regExpTitle();
const QRegularExpression& regExpIdentifier();
const QRegularExpression& regExpNumber();
const QRegularExpression& regExpPrivate();
const QRegularExpression& regExpAnyString();
const QRegularExpression& regExpSingleLineComment();
const QRegularExpression& regExpAnyComment();
const QRegularExpression& regExpTokenizer();
const QRegularExpression& regExpStringOrComment();

// True when the first (leftmost) match in text is the whole text.
bool isOperator(const QString& text);
bool isTitle(const QString& text);
bool isIdentifier(const QString& text);
bool isNumber(const QString& text);
bool isSingleLineComment(const QString& text);
bool isComment(const QString& text);
bool isString(const QString& text);
// True when text holds the NUL character anywhere.
bool isNullChar(const QString& text);
}  // namespace RegexCollection

// Reserved words per language (common_keywords.cpp) and the user-added
// words, which nothing fills.
namespace ReservedWords {
const QSet<QString>& wordsOf(LanguageEnum language);
QHash<LanguageEnum, QSet<QString>>& userReservedWords();
// True when word is reserved (or user-added) in one of the languages.
bool isReservedWord(const QString& word, const QSet<LanguageEnum>& languages);
}  // namespace ReservedWords

// One styled run of a highlighted block.
struct SyntaxSpan {
    QString text;
    TokenTypes type;
};

struct SyntaxMessageElement {
    QString code;                          // the working text, strings and comments as NUL
    std::optional<LanguageEnum> language;  // from the first line
    QList<SyntaxSpan> spans;               // one per token
    QList<Token> tokens;

    // The spans' texts joined: the prepared code with strings and comments in place.
    QString copyText() const;
};

namespace SyntaxLogic {
// The code prepared for tokenizing: the language named by its first line
// (trimmed), and the whole text trimmed (the first line stays part of it).
struct PreparedCode {
    QString languageName;
    QString code;
    std::optional<LanguageEnum> language;
};
PreparedCode splitTextIntoSectionsWithTypes(const QString& text);

// getTokenByString for a text that regExpStringOrComment matched.
Token getTokenBySavedText(const QString& text);
// The texts of all matches of regExpTokenizer in text, in order.
QStringList splitTokens(const QString& text);
// The type of one token text, before the context pass.
Token getTokenByString(const QString& text, const QSet<LanguageEnum>& languages = {});
// The context pass over tokens, in order.
void applyContext(QList<Token>& tokens);
// The context pass over tokens from index from on, the ones before it done.
void applyContextFrom(QList<Token>& tokens, qsizetype from);
// Prepares, extracts strings and comments, tokenizes, classifies and runs
// the context pass. NUL characters already in the code are shown as U+FFFD,
// so that only the extracted strings and comments stand as NUL.
SyntaxMessageElement tokenize(const QString& codeText, const QSet<LanguageEnum>& languages = {});

// tokenize for a text that changes at its end, as a streamed code block
// does: each result equals tokenize of the same text, but only the part from
// the last line start whose state is settled is tokenized again. A line
// start is settled when every string and comment before it is closed (or
// can no longer be) and none runs across it, so what lies before it depends
// on nothing after it. A text that differs before that line is tokenized whole.
class IncrementalTokenizer {
public:
    const SyntaxMessageElement& update(const QString& codeText, const QSet<LanguageEnum>& languages = {});
    const SyntaxMessageElement& element() const { return _element; }
    // The index of the first token that may differ from the previous result.
    qsizetype firstChangedToken() const { return _firstChanged; }
    // Where token i starts in the copy text.
    const QList<qsizetype>& tokenStarts() const { return _starts; }

private:
    void tokenizeFrom(const QString& code, qsizetype from, qsizetype fromToken);

    bool _valid = false;
    QString _code;  // the prepared code of the last result
    QSet<LanguageEnum> _languages;
    SyntaxMessageElement _element;
    QList<Token> _raw;                // the tokens before the context pass
    QList<qsizetype> _starts;         // each token's offset in the prepared code
    QList<qsizetype> _workingStarts;  // and in the working text
    qsizetype _restart = 0;           // offset of the token tokenizing restarts from
    qsizetype _restartToken = 0;
    qsizetype _restartLine = 0;  // the line start it stands for
    qsizetype _firstChanged = 0;
};

// Character format of a token type: "JetBrainsMono" 13 px (times textScale).
QTextCharFormat styleFor(TokenTypes type, qreal textScale = 1.0);
}  // namespace SyntaxLogic

}  // namespace orvina
