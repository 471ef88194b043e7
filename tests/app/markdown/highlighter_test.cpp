#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

#include "src/components/code/syntax_code_block.h"
#include "src/components/code/syntax_logic.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;

namespace {

// The tokens as "type:value" texts, separators included.
QStringList tokensOf(const QString& code) {
    QStringList out;
    for (const Token& t : SyntaxLogic::tokenize(code).tokens)
        out << toString(t.type).mid(QStringLiteral("TokenTypes.").size()) + QLatin1Char(':') + t.value;
    return out;
}

struct TokenCase {
    const char* family;
    QString code;
    QStringList expected;
};

}  // namespace

TEST(HighlighterTest, TokenTablePerLanguageFamily) {
    const QList<TokenCase> cases = {
        // C-like expressions and access chains.
        {"comma is an operator", "a, b", {"identifier:a", "operator:,", "separator: ", "identifier:b"}},
        {"semicolon with its blanks", "x;   y", {"identifier:x", "separator:;   ", "identifier:y"}},
        {"class then static", "Foo.bar", {"classType:Foo", "operator:.", "staticType:bar"}},
        {"chain across blanks", "Foo . bar", {"classType:Foo", "separator: ", "operator:.", "separator: ", "staticType:bar"}},
        {"method after a name", "foo.bar(", {"identifier:foo", "operator:.", "method:bar", "separator:("}},
        {"plain name after a name", "foo.bar", {"identifier:foo", "operator:.", "identifier:bar"}},
        {"function call", "baz(1)", {"function:baz", "separator:(", "number:1", "separator:)"}},
        {"constructor", "Foo(x)", {"constructor:Foo", "separator:(", "identifier:x", "separator:)"}},
        {"private name", "_abc", {"private:_abc"}},
        {"underscores then capital", "__Foo", {"classType:__Foo"}},
        {"float suffix", "3.14f", {"number:3.14f"}},
        {"minus and full stop in the operator range", "a-=b.", {"identifier:a", "operator:-=", "identifier:b", "operator:."}},
        {"C block comment", "/* a\nb */ x", {"multilineComment:/* a\nb */", "separator: ", "identifier:x"}},
        {"C preprocessor line", "#include <stdio.h>\nint x;",
         {"comment:#include <stdio.h>", "separator:\n", "identifier:int", "separator: ", "identifier:x", "separator:;"}},
        {"line comment", "x // y", {"identifier:x", "separator: ", "comment:// y"}},
        // Python: hashes, triple quotes.
        {"hash inside a string", "s = \"a # b\"", {"identifier:s", "separator: ", "operator:=", "separator: ", "string:\"a # b\""}},
        {"hash comment", "x = 1 # note", {"identifier:x", "separator: ", "operator:=", "separator: ", "number:1", "separator: ", "comment:# note"}},
        {"triple quotes", "'''doc\nmore''' + r'x'", {"string:'''doc\nmore'''", "separator: ", "operator:+", "separator: ", "string:r'x'"}},
        {"escaped quote", "'it\\'s'", {"string:'it\\'s'"}},
        // JavaScript template strings.
        {"backtick string", "`t ${x}`;", {"string:`t ${x}`", "separator:;"}},
        // Markup and style sheets.
        {"markup comment", "<!-- c -->", {"multilineComment:<!-- c -->"}},
        {"style sheet colour", "color: #fff;", {"identifier:color", "separator:: ", "comment:#fff;"}},
        // Text that opens a string but never closes it is ordinary text.
        {"unterminated quote", "\"abc", {"separator:\"", "identifier:abc"}},
    };
    for (const TokenCase& c : cases) EXPECT_EQ(tokensOf(c.code), c.expected) << c.family;
}

TEST(HighlighterTest, NoTokenIsAKeywordWithoutSelectedLanguages) {
    for (const Token& t : SyntaxLogic::tokenize("class Foo { public: int x; return 0; }").tokens)
        EXPECT_NE(t.type, TokenTypes::keyword) << t.value.toStdString();
    // A block that selects its language colours the reserved words.
    const auto element = SyntaxLogic::tokenize("return x", {LanguageEnum::cpp});
    EXPECT_EQ(element.tokens.first().type, TokenTypes::keyword);
}

TEST(HighlighterTest, LanguageLabelComesFromTheFirstLine) {
    struct Case {
        QString code;
        QString label;
        QString preparedCode;
    };
    const QList<Case> cases = {
        {"python\nprint(1)", "python", "python\nprint(1)"},  // the line stays part of the code
        {"  objective-c  \nx", "objective-c", "objective-c  \nx"},
        {"Python\nprint(1)", "", "Python\nprint(1)"},
        {"objectivec\nx", "", "objectivec\nx"},
        {"x = 1\ny", "", "x = 1\ny"},
        {"rust", "rust", "rust"},
        {"\n\n  a = 1  \n\n", "", "a = 1"},
    };
    for (const Case& c : cases) {
        const auto prepared = SyntaxLogic::splitTextIntoSectionsWithTypes(c.code);
        EXPECT_EQ(prepared.language ? languageName(*prepared.language) : QString(), c.label) << c.code.toStdString();
        EXPECT_EQ(prepared.code, c.preparedCode);
        SyntaxCodeBlock block({.code = c.code});
        EXPECT_EQ(block.languageLabel(), c.label);
    }
}

TEST(HighlighterTest, CopyTextIsThePreparedCodeWithStringsAndCommentsInPlace) {
    const QStringList corpus = {
        "def f(x):\n    \"\"\"Doc # not a comment\"\"\"\n    return x * 2  # double\n",
        "const s = `a ${b}`; // tail\nlet t = 'q' + \"r\";",
        "/* one */ int a = 1; /* one */",
        "SELECT * FROM t WHERE name = 'x' -- note",
        "<div class=\"a\"><!-- c --></div>",
        "\"open and 'half",
        "\"same\" \"same\" 'same'",
    };
    for (const QString& code : corpus) {
        const auto element = SyntaxLogic::tokenize(code);
        EXPECT_EQ(element.copyText(), code.trimmed()) << code.toStdString();
    }
}

TEST(HighlighterTest, NulCharactersInTheCodeAreShownSafely) {
    QString code = QStringLiteral("a\u0000b = \"s\" # c\u0000d");
    code[1] = QChar(0);
    const auto element = SyntaxLogic::tokenize(code);
    const QString replaced = QStringLiteral("a\uFFFDb = \"s\" # c\uFFFDd");
    EXPECT_EQ(element.copyText(), replaced);
    // The extracted string and comment stay on their own tokens.
    QStringList strings;
    for (const Token& t : element.tokens)
        if (t.type == TokenTypes::string || t.type == TokenTypes::comment) strings << t.value;
    EXPECT_EQ(strings, (QStringList{"\"s\"", QStringLiteral("# c\uFFFDd")}));
    EXPECT_TRUE(RegexCollection::isNullChar(QString(QChar(0))));
}

TEST(HighlighterTest, TextForms) {
    EXPECT_EQ(toString(LanguageEnum::objectivec), "LanguageEnum.objectivec");
    EXPECT_EQ(languageName(LanguageEnum::objectivec), "objective-c");
    EXPECT_EQ(languageName(LanguageEnum::fsharp), "fsharp");
    EXPECT_EQ(toLanguageEnum("fsharp"), LanguageEnum::fsharp);
    EXPECT_EQ(toString(TokenTypes::operator_), "TokenTypes.operator");
    EXPECT_EQ((Token{"Foo", TokenTypes::classType, true}).toString(),
              " Token{type: TokenTypes.classType,value: Foo,isClassContext: true} ");
}

TEST(HighlighterTest, TokenStyles) {
    const auto color = [](TokenTypes t) { return SyntaxLogic::styleFor(t).foreground().color().rgba(); };
    EXPECT_EQ(color(TokenTypes::string), 0xFFE6DB74u);
    EXPECT_EQ(color(TokenTypes::operator_), 0xCEFB7274u);
    EXPECT_EQ(color(TokenTypes::private_), 0xCC0887B9u);
    EXPECT_EQ(color(TokenTypes::staticType), 0xCD95A316u);
    EXPECT_EQ(SyntaxLogic::styleFor(TokenTypes::operator_).fontWeight(), QFont::Bold);
    EXPECT_EQ(SyntaxLogic::styleFor(TokenTypes::number).font().family(), "JetBrainsMono");
}

TEST(HighlighterTest, CopyButtonLabelFollowsTheCopiedText) {
    test::ScopedVirtualClock time;
    int copied = 0;
    SyntaxCodeBlock block({.code = "\nx = 1\n", .copiedText = "x = 1", .onCopied = [&] { ++copied; }});
    EXPECT_EQ(block.copyButtonLabel(), "Copied");  // the clipboard already holds it
    block.setArgs({.code = "\nx = 1\n", .copiedText = "other", .onCopied = [&] { ++copied; }});
    EXPECT_EQ(block.copyButtonLabel(), "Copy code");

    block.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x = 1");
    time.clock.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(copied, 0);
    time.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(copied, 1);
    // An empty block's copy text is empty, so it reads "Copied" when nothing is known.
    SyntaxCodeBlock empty({.code = ""});
    EXPECT_EQ(empty.copyButtonLabel(), "Copied");
}
