#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "src/components/code/syntax_code_block.h"
#include "src/components/code/syntax_logic.h"
#include "src/components/app_fonts.h"
#include "src/components/markdown/rich_text_layout.h"
#include "src/constants/kit_style.h"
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
        {"chain across blanks",
         "Foo . bar",
         {"classType:Foo", "separator: ", "operator:.", "separator: ", "staticType:bar"}},
        {"method after a name", "foo.bar(", {"identifier:foo", "operator:.", "method:bar", "separator:("}},
        {"plain name after a name", "foo.bar", {"identifier:foo", "operator:.", "identifier:bar"}},
        {"function call", "baz(1)", {"function:baz", "separator:(", "number:1", "separator:)"}},
        {"constructor", "Foo(x)", {"constructor:Foo", "separator:(", "identifier:x", "separator:)"}},
        {"private name", "_abc", {"private:_abc"}},
        {"underscores then capital", "__Foo", {"classType:__Foo"}},
        {"float suffix", "3.14f", {"number:3.14f"}},
        {"minus and full stop in the operator range",
         "a-=b.",
         {"identifier:a", "operator:-=", "identifier:b", "operator:."}},
        {"C block comment", "/* a\nb */ x", {"multilineComment:/* a\nb */", "separator: ", "identifier:x"}},
        {"C preprocessor line",
         "#include <stdio.h>\nint x;",
         {"comment:#include <stdio.h>", "separator:\n", "identifier:int", "separator: ", "identifier:x",
          "separator:;"}},
        {"line comment", "x // y", {"identifier:x", "separator: ", "comment:// y"}},
        // Python: hashes, triple quotes.
        {"hash inside a string",
         "s = \"a # b\"",
         {"identifier:s", "separator: ", "operator:=", "separator: ", "string:\"a # b\""}},
        {"hash comment",
         "x = 1 # note",
         {"identifier:x", "separator: ", "operator:=", "separator: ", "number:1", "separator: ", "comment:# note"}},
        {"triple quotes",
         "'''doc\nmore''' + r'x'",
         {"string:'''doc\nmore'''", "separator: ", "operator:+", "separator: ", "string:r'x'"}},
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

TEST(HighlighterTest, TokenSplitMatchesTheTokenizerExpression) {
    QString withNul = QStringLiteral("a = \u0000; b");
    withNul[4] = QChar(0);
    const QStringList corpus = {
        "x1 = 3.14f + 1e5 - 2.x * 7L",
        "caf\u00e9 \u00fcber(\u4e00) // \u2603",
        "a,b;;  c\n\td",
        withNul,
        "$var @dec ~x !== y ?? z ... ->",
        "  \n  ",
        "9a _9 __ x.y.z()",
        "{[(<>)]} #1",
    };
    for (const QString& text : corpus) {
        QStringList byRegex;
        auto it = RegexCollection::regExpTokenizer().globalMatch(text);
        while (it.hasNext()) byRegex << it.next().captured(0);
        EXPECT_EQ(SyntaxLogic::splitTokens(text), byRegex) << text.toStdString();
    }
}

TEST(HighlighterTest, ExtractedTextsClassifyAsTheGeneralRulesSay) {
    const QString corpus = QString::fromUtf8(R"CODE(# it's "x"
// a 'b'
/* c
"d" */ <!-- e
--> 'f\'g' "h\
j" r'k' f"l" `m
n` '''o
''' """p""")CODE");
    auto it = RegexCollection::regExpStringOrComment().globalMatch(corpus);
    int count = 0;
    while (it.hasNext()) {
        const QString saved = it.next().captured(0);
        EXPECT_EQ(SyntaxLogic::getTokenBySavedText(saved), SyntaxLogic::getTokenByString(saved)) << saved.toStdString();
        ++count;
    }
    EXPECT_GE(count, 10);  // every kind of string and comment above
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
        platform::SystemClock clock;  // the copied notice's timer
        SyntaxCodeBlock block(clock, {.code = c.code});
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
    test::VirtualClock time;
    int copied = 0;
    SyntaxCodeBlock block(time, {.code = "\nx = 1\n", .copiedText = "x = 1", .onCopied = [&] { ++copied; }});
    EXPECT_EQ(block.copyButtonLabel(), "Copied");  // the clipboard already holds it
    block.setArgs({.code = "\nx = 1\n", .copiedText = "other", .onCopied = [&] { ++copied; }});
    EXPECT_EQ(block.copyButtonLabel(), "Copy code");

    block.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x = 1");
    time.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(copied, 0);
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(copied, 1);
    // An empty block's copy text is empty, so it reads "Copied" when nothing is known.
    SyntaxCodeBlock empty(time, {.code = ""});
    EXPECT_EQ(empty.copyButtonLabel(), "Copied");
}

namespace {

// Texts whose strings and comments open on one line and close lines later,
// stay open, are escaped across lines, or end inside an opener.
const QStringList& growingCodeCorpus() {
    static const QStringList corpus = {
        QStringLiteral("python\nresult_1 = compute(values[1], factor=3.14f)  # step 1\nresult_2 = Foo.bar(x)\n"),
        QStringLiteral("js\nconst s = `multi\nline ${x}\ntemplate`;\nlet t = 'a';\n"),
        QStringLiteral("py\n'''doc\nstring''' + '''again'''\nx = ''\ny = \"\"\"q\n\"\"\"\n"),
        QStringLiteral("c\n/* block\n * comment */ int a = 1; // tail\n<!-- html\n--> b\n"),
        QStringLiteral("c\nchar* s = \"line \\\ncontinued\\\" still\";\nchar c = '\\'';\n"),
        QStringLiteral("rb\nr'raw' f\"fmt\" r'''tri\nple''' for'x'\n# c1\n#c2\n"),
        QStringLiteral("x\n\"unterminated\nnext 'also\nObj.method(a).Other.Static.call()\n  _priv.name\n"),
        QStringLiteral("sh\necho `date` ` open\nfi\n\n\n  /  * not a comment\n< !-- neither\n"),
        QStringLiteral("\n\n  leading blank lines  \n\tand\ttabs \n  ( [ { } ] )\n   \n"),
    };
    return corpus;
}

}  // namespace

TEST(HighlighterTest, GrowingCodeTokenizedFromTheLastSettledLineEqualsAWholeTokenizeAtEveryPrefix) {
    const QSet<LanguageEnum> languages{LanguageEnum::python, LanguageEnum::c};
    // Fed as it grows, and as a streamed block is: with a typing mark after
    // the text that moves on with every character.
    for (const QString& mark : {QString(), QStringLiteral(" |")})
        for (const QString& text : growingCodeCorpus()) {
            SyntaxLogic::IncrementalTokenizer growing;
            for (qsizetype n = 0; n <= text.size(); ++n) {
                const QString prefix = text.left(n) + (n < text.size() ? mark : QString());
                const SyntaxMessageElement& got = growing.update(prefix, languages);
                const SyntaxMessageElement whole = SyntaxLogic::tokenize(prefix, languages);
                ASSERT_EQ(got.tokens, whole.tokens) << "prefix " << n << " of '" << text.toStdString() << "'";
                ASSERT_EQ(got.code, whole.code) << "prefix " << n;
                ASSERT_EQ(got.copyText(), whole.copyText());
                ASSERT_EQ(got.language, whole.language);
            }
            // A text that does not extend the last one is tokenized whole.
            const QString edited = text.left(text.size() / 2) + QStringLiteral("\"*/`");
            EXPECT_EQ(growing.update(edited, languages).tokens, SyntaxLogic::tokenize(edited, languages).tokens);
        }
}

TEST(HighlighterTest, AGrowingBlockRetokenizesOnlyItsLastLinesAndCutsTheSameLines) {
    QString code = QStringLiteral("python\n");
    for (int i = 0; i < 60; ++i) code += QStringLiteral("    value_%1 = f(x, 'a')  # n\n").arg(i);
    code += QStringLiteral("    tail = ");
    SyntaxLogic::IncrementalTokenizer growing;
    growing.update(code);
    const qsizetype before = growing.element().tokens.size();
    growing.update(code + QStringLiteral("g |"));
    // Only the last line's tokens (and the one before, for the context pass) are made again.
    EXPECT_GT(growing.firstChangedToken(), before - 12);

    // The block's lines and copy text after many appends equal a block made whole.
    platform::SystemClock clock;  // the copied notice's timer
    SyntaxCodeBlock block(clock, {.code = code});
    block.resize(500, block.heightForWidth(500));
    const QString more = QStringLiteral("g(\"s\")\n    # done\n    /* open");
    for (qsizetype i = 1; i <= more.size(); ++i) block.setArgs({.code = code + more.left(i) + QStringLiteral(" |")});
    block.setArgs({.code = code + more});
    SyntaxCodeBlock whole(clock, {.code = code + more});
    EXPECT_EQ(block.copyText(), whole.copyText());
    EXPECT_EQ(block.heightForWidth(500), whole.heightForWidth(500));
    EXPECT_EQ(block.selectableText(), whole.selectableText());
}

TEST(HighlighterTest, ABlockPaintedInPartsEqualsItPaintedWhole) {
    QString code = QStringLiteral("python\n");
    for (int i = 0; i < 12; ++i) code += QStringLiteral("x_%1 = f('a')  # n\n").arg(i);
    platform::SystemClock clock;  // the copied notice's timer
    SyntaxCodeBlock block(clock, {.code = code});
    block.resize(420, block.heightForWidth(420));
    QImage whole(block.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::black);
    block.render(&whole, {}, QRegion(block.rect()));
    // Bands in the header, the straight middle and across the bottom corners.
    QImage parts(block.size(), QImage::Format_ARGB32_Premultiplied);
    parts.fill(Qt::black);
    const int h = block.height();
    for (const auto& [top, bottom] : {std::pair{0, 30}, {30, 70}, {70, h - 20}, {h - 20, h - 4}, {h - 4, h}})
        block.render(&parts, QPoint(0, top), QRegion(0, top, block.width(), bottom - top));
    EXPECT_EQ(parts, whole);
}

namespace {

// The glyphs the font draws for a text, in order.
QList<quint32> glyphsOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> out;
    for (const QGlyphRun& run : layout.glyphRuns()) out += run.glyphIndexes();
    return out;
}

}  // namespace

// The code font's ligatures would draw "<=" as one sign and "++" as one
// glyph; code is drawn as its characters, in the blocks and in inline code.
TEST(HighlighterTest, CodeIsDrawnWithoutLigatures) {
    registerAppFonts();
    const QFont block = SyntaxLogic::styleFor(TokenTypes::operator_).font();
    const QFont inlineCode = markdown::fontAtPixelSize(kit::familyName(kit::FontFace::jetBrainsMono), 14);
    for (const QFont& font : {block, inlineCode}) {
        ASSERT_EQ(QFontInfo(font).family(), "JetBrains Mono");
        for (const QString op : {"<=", "++", "->", "!=", "===", "=>", "//", "..."}) {
            SCOPED_TRACE(op.toStdString());
            QList<quint32> apart;
            for (const QChar c : op) apart += glyphsOf(QString(c), font);
            EXPECT_EQ(glyphsOf(op, font), apart);
        }
    }
}

// A long code line wraps under its own indentation, not at column 0.
TEST(HighlighterTest, ALongCodeLineWrapsUnderItsIndentation) {
    registerAppFonts();
    const QFont font = kit::font(kit::FontFace::jetBrainsMono, 13);
    const qreal space = QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
    struct Row {
        QString line;
        qreal continuationX;  // where the lines it wraps into start
    };
    const std::vector<Row> rows = {
        {"        let total = frames.iter().filter(|f| f.ok()).map(|f| f.len()).sum::<usize>();", 8 * space},
        {"let total = frames.iter().filter(|f| f.ok()).map(|f| f.len()).sum::<usize>();", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.toStdString());
        markdown::RichTextLayout layout(r.line, {}, font, Qt::white, 18);
        layout.setHangingIndent(true);
        layout.layout(260);
        const QList<QLineF> lines = layout.baselineSegments(0, int(r.line.size()));
        ASSERT_GE(lines.size(), 3);
        EXPECT_NEAR(lines[0].x1(), 0, 0.5);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].x1(), r.continuationX, 0.5) << "line " << i;
            EXPECT_LE(lines[i].x2(), 260.5) << "line " << i;
        }
    }
    // An indentation deeper than half the width holds at half of it.
    const QString deep = QString(40, QLatin1Char(' ')) + QStringLiteral("value = first + second + third + fourth;");
    markdown::RichTextLayout layout(deep, {}, font, Qt::white, 18);
    layout.setHangingIndent(true);
    layout.layout(300);
    const QList<QLineF> lines = layout.baselineSegments(40, int(deep.size()));
    ASSERT_GE(lines.size(), 2);
    EXPECT_NEAR(lines.last().x1(), 150, 0.5);
}

// Drawn in a block: the lines a wrapped, indented code line runs into start
// at its indentation, not at the block's margin.
TEST(HighlighterTest, AWrappedIndentedLineIsDrawnUnderItsIndentation) {
    registerAppFonts();
    const QString code = QStringLiteral(
        "fn main() {\n"
        "        total = first_value + second_value + third_value + fourth_value + fifth_value");
    platform::SystemClock clock;  // the copied notice's timer
    SyntaxCodeBlock block(clock, {.code = code});
    block.resize(300, block.heightForWidth(300));
    QImage img(block.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    block.render(&img, {}, QRegion(block.rect()), QWidget::DrawChildren);
    const int codeTop = SyntaxCodeBlock::kTopMargin + SyntaxCodeBlock::kHeaderHeight + SyntaxCodeBlock::kCodePadding;
    const int codeLeft = 1 + SyntaxCodeBlock::kCodePadding;
    const qreal scale = 0.8;
    const qreal indent =
        8 * QFontMetricsF(kit::font(kit::FontFace::jetBrainsMono, 13)).horizontalAdvance(QLatin1Char(' ')) * scale;
    const qreal lineHeight = 18 * scale;
    // Where each drawn line's ink starts.
    QList<int> starts;
    for (qreal top = codeTop; top + lineHeight <= img.height() - SyntaxCodeBlock::kCodePadding + 1; top += lineHeight) {
        int first = -1;
        for (int x = codeLeft - 4; x < img.width() - 8 && first < 0; ++x)
            for (int y = int(top) + 2; y < int(top + lineHeight) - 1; ++y)
                if (qGray(img.pixel(x, y)) > 80) {
                    first = x;
                    break;
                }
        if (first >= 0) starts << first;
    }
    ASSERT_GE(starts.size(), 3) << "the long line wraps at least once";
    EXPECT_NEAR(starts.first(), codeLeft, 2);  // "fn main() {"
    for (qsizetype i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i], codeLeft + indent - 1) << "line " << i;
}
