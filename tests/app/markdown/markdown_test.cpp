#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "src/components/app_fonts.h"
#include "src/components/code/syntax_code_block.h"
#include "src/components/markdown/image_loader.h"
#include "src/components/markdown/image_view.h"
#include "src/components/markdown/markdown_document.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "platform/core/clock.h"
#include "tests/support/fake_url_opener.h"

using namespace orvina;
using namespace orvina::markdown;

namespace {

const QString kShowcase = QStringLiteral(
    "# Title\n\nSome **bold**, *italic*, ~~gone~~ and `code` with a [link](https://example.org).\n\n"
    "## Lists\n\n1. first\n2. second\n   - nested\n\n- [x] done\n- [ ] open\n\n"
    "> quoted line\n> > deeper\n\n---\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\n"
    "```python\nprint('hi')  # note\n```\n\nText after ![alt](/no/such.png) the image.\n\n"
    "Setext\n===\n\n    indented code\n\nlast line www.example.com\n");

// The views' timers: the system clock, stateless, outliving every view.
platform::Clock& viewClock() {
    static platform::SystemClock clock;
    return clock;
}

MarkdownView* bubbleView(QString* copied = nullptr, int* rebuilds = nullptr) {
    registerAppFonts();
    auto* view =
        new MarkdownView(viewClock(), MarkdownConfigs::bubbleConfig([copied] { return copied ? *copied : QString(); },
                                                                    [rebuilds] {
                                                                        if (rebuilds) ++*rebuilds;
                                                                    }));
    view->setMaxWidth(600);
    view->setSelectable(true);
    return view;
}

struct FailingImageLoader : ImageLoader {
    FailingImageLoader() { setImageLoader(this); }
    ~FailingImageLoader() override { setImageLoader(nullptr); }
    void load(platform::Clock&, const QString& source, QObject*, std::function<void(LoadedImage)> done) override {
        requested << source;
        done({});
    }
    QStringList requested;
};

}  // namespace

TEST(MarkdownTest, BlockModelOfEveryElement) {
    const Document doc = parse(kShowcase);
    QStringList kinds;
    for (const Block& b : doc.blocks) {
        switch (b.kind) {
        case BlockKind::heading: kinds << QStringLiteral("h%1").arg(b.headingLevel); break;
        case BlockKind::paragraph:
            kinds << (b.listDepth    ? QStringLiteral("li%1").arg(b.listDepth)
                      : b.quoteDepth ? QStringLiteral("q%1").arg(b.quoteDepth)
                                     : "p");
            break;
        case BlockKind::code: kinds << "code"; break;
        case BlockKind::rule: kinds << "hr"; break;
        case BlockKind::table: kinds << "table"; break;
        case BlockKind::image: kinds << "img"; break;
        }
    }
    EXPECT_EQ(kinds, (QStringList{"h1", "p", "h2", "li1", "li1", "li2", "li1", "li1", "q1", "q2", "hr", "table", "code",
                                  "p", "img", "p", "h1", "code", "p"}));
    const Block& para = doc.blocks[1];
    QStringList styled;
    for (const InlineRun& r : para.content.runs)
        if (r.style != plain)
            styled << para.content.text.mid(r.start, r.length) + ":" + QString::number(r.style) + r.href;
    EXPECT_EQ(styled, (QStringList{"bold:1", "italic:2", "gone:4", "code:8", "link:16https://example.org"}));
    EXPECT_EQ(doc.blocks[6].task, TaskState::checked);
    EXPECT_EQ(doc.blocks[7].task, TaskState::unchecked);
    EXPECT_EQ(doc.blocks[11].rows[0].cells[1].align, Qt::AlignRight);
    EXPECT_EQ(doc.blocks[12].code, "print('hi')  # note");  // without the fence's info string
    EXPECT_EQ(doc.blocks[12].language, "python");
    EXPECT_EQ(doc.blocks[14].imageSource, "/no/such.png");
    EXPECT_EQ(doc.blocks[17].code, "indented code");
    EXPECT_EQ(doc.blocks[18].content.runs.back().href, "http://www.example.com");
}

// CommonMark-style cases whose blocks depend on what comes later: list items
// that open on an empty line, code spans and fences opened on a line of their
// own, setext underlines, lazy continuations, interrupting blocks, tables
// that become tables at their delimiter row, loose and nested lists, quotes,
// indented code after blank lines, reference definitions.
const char* const kGrowingCases[] = {
    "-\n  foo\n",
    "- \n  foo\n\n  bar\n- baz\n",
    "1.\n   one\n2.\n   two\n",
    "`\nfoo`\n\nafter\n",
    "a `code\nspan` b\n",
    "``\n`x`\n``\n",
    "```\n```\nafter\n",
    "```js\nlet a = 1;\n\n\nlet b = 2;\n```\n\n```\nopen",
    "~~~\ncode\n~~~~\nstill\n~~~\n",
    "    indented\n\n    more\n\ntext\n",
    "para\n    lazy indented\n",
    "Title\n===\n\nSub\n---\n\ntext\n---\n",
    "a\n-\nb\n",
    "para\n# heading\nnext\n",
    "para\n> quote\nlazy\n\nout\n",
    "> a\n>\n> - b\n>   c\n\nd\n",
    "> ```\n> code\n\nafter\n",
    "- a\n  - b\n    - c\n\n  d\n\ne\n",
    "- a\n\n- b\n\n\n- c\n",
    "* one\n+ two\n- three\n",
    "1) a\n2) b\n\n3. c\n",
    "10. ten\n11. eleven\n",
    "- [ ] open\n- [x] done\n  more\n",
    "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 |\n\nafter\n",
    "a | b\n--|--\nc | d\nplain\n",
    "***\n---\n___\n",
    "- - -\n\n* * *\ntext\n",
    "**bold\nacross** and *it\nalic*\n",
    "![alt](/img.png) text ![b](/c.png)\n",
    "[link](https://example.org) and <https://a.example> and www.b.example\n",
    "&eacute; &amp; &#169; &#x1F600; &nope;\n",
    "[x]\n\n[x]: https://a.example\n",
    "line  \nbreak\\\nhere\n",
    "<div>\nraw\n</div>\n",
    "# h1 #\n## h2\n###### h6\n####### not\n",
    "a\n\n\n\nb\n",
    "  - x\n - y\n-z\n",
    "1. a\n\n   ```\n   code\n   ```\n2. b\n",
    "```\nunclosed\n\n- not a list\n",
    "\\# not a heading\n\\- not a list\n",
    "text with trailing spaces   \n\n",
    "- a\n-\n- c\n",
    "> # h\n> para\n---\n",
    "Setext after list\n- a\n\nb\n===\n",
};

// Every prefix fed one character at a time, with the typing cursor after it
// as the chat shows it and without, gives the blocks of a whole parse.
TEST(MarkdownTest, GrowingTextParsesLikeTheWholeTextAtEveryPrefix) {
    for (const char* raw : kGrowingCases) {
        const QString text = QString::fromUtf8(raw);
        for (const QString& cursor : {QString(), QStringLiteral(" |")}) {
            IncrementalParser incremental;
            for (qsizetype n = 1; n <= text.size(); ++n) {
                const QString prefix = text.left(n) + cursor;
                const Document& grown = incremental.parse(prefix);
                const Document whole = parse(prefix);
                ASSERT_EQ(grown.blocks, whole.blocks) << "case " << QString(raw).toStdString() << "prefix of " << n
                                                      << " characters: " << prefix.toStdString();
                ASSERT_EQ(grown.topLevelCount, whole.topLevelCount) << prefix.toStdString();
            }
        }
    }
    // A long text is mostly parsed from its last blocks only.
    {
        IncrementalParser incremental;
        const QString longText = kShowcase + kShowcase;
        int tails = 0;
        for (qsizetype n = 1; n <= longText.size(); ++n) {
            const Document& grown = incremental.parse(longText.left(n) + QStringLiteral(" |"));
            tails += incremental.lastWasIncremental();
            if (n % 50 == 0) {
                ASSERT_EQ(grown.blocks, parse(longText.left(n) + QStringLiteral(" |")).blocks) << n;
            }
        }
        EXPECT_GT(tails, longText.size() * 3 / 4);
    }
    // Any change, not only growth at the end, gives the whole parse too.
    IncrementalParser incremental;
    incremental.parse("para one\n\n- item\n\nlast");
    for (const char* next : {"para one\n\n- item\n\nlast line", "para one\n\n- itex\n\nlast line", "para\n\n# h", ""})
        EXPECT_EQ(incremental.parse(next).blocks, parse(next).blocks) << next;
}

// Long answers of every shape, each with the ending that tests the block it
// grows in: the text from `cut` on is fed one character at a time (the text
// before in pieces), and `bounded` says whether the parse reads only a
// bounded tail near the end all along the window.
struct LongAnswer {
    const char* name;
    QString text;
    qsizetype window;
    bool bounded;
};

QString repeatedLines(const QString& pattern, int count) {
    QString out;
    for (int i = 0; i < count; ++i) out += pattern.arg(i + 1);
    return out;
}

const QString kWords = QStringLiteral("The records keep their order and **each** pass reads `rows` once. ");

QList<LongAnswer> longAnswers() {
    const QString paragraph = kWords.repeated(60);
    const QString table = QStringLiteral("| # | name | value |\n|---|:-:|--:|\n") +
                          repeatedLines(QStringLiteral("| %1 | item with *some* words | 3.25 |\n"), 90);
    const QString bullets = repeatedLines(QStringLiteral("- Step %1: read the **rows** in order\n"), 90);
    const QString code = QStringLiteral("```python\n") + repeatedLines(QStringLiteral("    x_%1 = f(y) * 2  # `q`\n"), 120);
    return {
        {"one long line of a paragraph", QStringLiteral("Intro.\n\n") + paragraph + QStringLiteral("and the end."), 400,
         true},
        {"a paragraph of many lines", QStringLiteral("Intro.\n\n") + QString(kWords + u'\n').repeated(60) + "tail",
         400, true},
        {"a paragraph turned heading by a setext line", paragraph + QStringLiteral("\nlast line\n===\n\nafter"), 300,
         false},
        {"a paragraph with hard breaks", QString(kWords + QStringLiteral("  \n")).repeated(40) + "x\\\nend", 300,
         false},
        {"an emphasis opened early and closed late", QStringLiteral("Start *open ") + paragraph + "closed* end", 300,
         false},
        {"a bullet list", bullets + QStringLiteral("- last item with words\n  more of it\n\nafter the list"), 300,
         true},
        {"a list with nested items and code", repeatedLines(QStringLiteral("- item %1\n  - sub\n\n  ```\n  c\n  ```\n"), 60),
         300, true},
        {"an ordered list numbered all ones", repeatedLines(QStringLiteral("1. step %1 goes on\n"), 120), 300, true},
        {"an ordered list", repeatedLines(QStringLiteral("%1. step goes on\n"), 120) + "\n\n2) other", 300, true},
        {"a bullet list whose bullet changes", bullets + QStringLiteral("* other list\n- back\n"), 300, true},
        {"a list ending in a setext line", bullets + QStringLiteral("- last\n---\nx"), 200, true},
        {"a table", table + QStringLiteral("| last | row | 1 |\n\nafter the table"), 300, true},
        {"a table ended by a heading", table + QStringLiteral("| last | row |\n# heading\ntext"), 300, true},
        {"a table with an escaped pipe and a short row", table + QStringLiteral("| a \\| b |\n| c |\nplain"), 300,
         true},
        {"a table wider than the view",
         QStringLiteral("| key | text | n |\n|---|---|--:|\n") +
             repeatedLines(QStringLiteral("| k%1 | ") + kWords.repeated(3) + QStringLiteral(" | 1 |\n"), 16) +
             QStringLiteral("| last | ") + kWords.repeated(4) + QStringLiteral("| 22 |\n\ndone"),
         300, true},
        {"an open code block", code + QStringLiteral("    last = 1"), 300, true},
        {"a code block closed then text", code + QStringLiteral("```\n\nafter ``` the code\n"), 300, true},
        {"a tilde fence holding backtick fences", QStringLiteral("~~~\n") + code + QStringLiteral("```\n~~~\ndone"),
         300, true},
    };
}

// A growing answer of any shape, cut at every character of a window at its
// end, parses to the blocks of a whole parse; where the shape allows, the
// parse reads a bounded tail all along.
TEST(MarkdownTest, LongGrowingAnswersOfEveryShapeParseLikeTheWholeText) {
    for (const LongAnswer& answer : longAnswers()) {
        for (const QString& cursor : {QString(), QStringLiteral(" |")}) {
            IncrementalParser incremental;
            const qsizetype cut = answer.text.size() - answer.window;
            qsizetype longest = 0;
            for (qsizetype n = 1; n <= answer.text.size(); n += n < cut ? 53 : 1) {
                const QString prefix = answer.text.left(n) + cursor;
                const Document& grown = incremental.parse(prefix);
                const Document whole = parse(prefix);
                ASSERT_EQ(grown.blocks, whole.blocks) << answer.name << ", " << n << " characters: "
                                                      << prefix.right(80).toStdString();
                ASSERT_EQ(grown.topLevelCount, whole.topLevelCount) << answer.name << " at " << n;
                if (n > cut) longest = std::max(longest, prefix.size() - incremental.lastParsedFrom());
            }
            if (answer.bounded)
                EXPECT_LT(longest, 2100) << answer.name << ": the parse read back this far from the end";
            else
                EXPECT_GT(longest, answer.window) << answer.name << ": the block needs a whole parse";
        }
    }
}

// A view that grows with the answer, cut at every character of a window at
// its end, shows what a view given the whole text at once shows: the same
// blocks at the same places, and the same pixels when only the area it says
// changed is painted over what it showed before.
TEST(MarkdownTest, LongGrowingAnswersOfEveryShapeShowWhatAWholeBuildShows) {
    // A code block's header labels repaint themselves when their text changes.
    const auto labels = [](const MarkdownView& view) {
        QList<std::pair<QRect, QString>> out;
        for (QWidget* w : view.embeddedViews())
            if (auto* code = qobject_cast<SyntaxCodeBlock*>(w))
                out.append({code->geometry(), code->languageLabel() + u'|' + code->copyButtonLabel()});
        return out;
    };
    for (const LongAnswer& answer : longAnswers()) {
        std::unique_ptr<MarkdownView> grown(bubbleView());
        QImage shown;
        QList<std::pair<QRect, QString>> labelsBefore;
        const qsizetype cut = answer.text.size() - 60;
        for (qsizetype n = 1; n <= answer.text.size(); n += n < cut ? 97 : 1) {
            const QString text = answer.text.left(n) + QStringLiteral(" |");
            grown->setMarkdown(text);
            // What the grown view shows: what it showed, with the changed area painted anew.
            QImage canvas(grown->size(), QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            if (!shown.isNull()) {
                QPainter painter(&canvas);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(0, 0, shown);
            }
            // A view that got wider is painted whole, and one that got higher below its old end, as Qt does.
            QRegion area = shown.isNull() || shown.width() != grown->width()
                               ? QRegion(grown->rect())
                               : QRegion(grown->lastChangedRect().intersected(grown->rect())) |
                                     QRect(0, shown.height(), grown->width(), grown->height() - shown.height());
            const auto labelsNow = labels(*grown);
            for (const auto& [rect, text] : labelsNow)
                if (!labelsBefore.contains(std::pair(rect, text))) area |= rect;
            labelsBefore = labelsNow;
            if (!area.isEmpty()) grown->render(&canvas, area.boundingRect().topLeft(), area);
            shown = canvas;
            if (n < cut) continue;
            std::unique_ptr<MarkdownView> fresh(bubbleView());
            fresh->setMarkdown(text);
            ASSERT_EQ(grown->size(), fresh->size()) << answer.name << " at " << n;
            ASSERT_EQ(grown->blockCount(), fresh->blockCount()) << answer.name << " at " << n;
            for (int b = 0; b < fresh->blockCount(); ++b) {
                ASSERT_EQ(grown->blockText(b), fresh->blockText(b)) << answer.name << " at " << n << " block " << b;
                ASSERT_EQ(grown->blockRect(b), fresh->blockRect(b)) << answer.name << " at " << n << " block " << b;
            }
            ASSERT_EQ(grown->plainText(), fresh->plainText()) << answer.name << " at " << n;
            QImage whole(fresh->size(), QImage::Format_ARGB32_Premultiplied);
            whole.fill(Qt::transparent);
            fresh->render(&whole, QPoint(), QRegion(fresh->rect()));
            ASSERT_TRUE(canvas == whole) << answer.name << " at " << n << ": the painted pixels differ (changed area "
                                         << area.boundingRect().y() << "+" << area.boundingRect().height() << ")";
        }
    }
}

// The view shows the same blocks as a view given the whole text at once.
TEST(MarkdownTest, GrowingViewShowsWhatAFreshViewShows) {
    for (const char* raw : kGrowingCases) {
        const QString text = QString::fromUtf8(raw);
        std::unique_ptr<MarkdownView> grown(bubbleView());
        for (qsizetype n = 1; n <= text.size(); ++n) {
            grown->setMarkdown(text.left(n) + QStringLiteral(" |"));
            if (n % 7 && n != text.size()) continue;  // compare now and then: a fresh view is costly
            std::unique_ptr<MarkdownView> fresh(bubbleView());
            fresh->setMarkdown(text.left(n) + QStringLiteral(" |"));
            ASSERT_EQ(grown->plainText(), fresh->plainText()) << raw << " at " << n;
            ASSERT_EQ(grown->blockCount(), fresh->blockCount()) << raw << " at " << n;
            for (int b = 0; b < fresh->blockCount(); ++b) {
                ASSERT_EQ(grown->blockText(b), fresh->blockText(b)) << raw << " at " << n;
                ASSERT_EQ(grown->blockRect(b), fresh->blockRect(b)) << raw << " at " << n << " block " << b;
            }
            ASSERT_EQ(grown->size(), fresh->size()) << raw << " at " << n;
        }
    }
}

// Named references of the whole HTML5 table are decoded; unknown names stay as written.
TEST(MarkdownTest, NamedCharacterReferences) {
    const struct {
        const char* input;
        const char* shown;
    } cases[] = {
        {"&eacute;&ouml;&Ouml;&szlig;", "éöÖß"},
        {"&amp; &lt; &gt; &quot; &nbsp;", "& < > \" \u00A0"},
        {"&rarr; &hearts; &euro; &frac12;", "→ ♥ € ½"},
        {"&nvlt; &NotEqualTilde;", "<\u20D2 \u2242\u0338"},  // two code points each
        {"&bogus; &Eacute &EACUTE;", "&bogus; &Eacute &EACUTE;"},
        {"&#233; &#xE9; &#0;", "é é \uFFFD"},
    };
    for (const auto& c : cases) {
        const Document doc = parse(QString::fromUtf8(c.input));
        ASSERT_EQ(doc.blocks.size(), 1) << c.input;
        EXPECT_EQ(doc.blocks[0].content.text, QString::fromUtf8(c.shown)) << c.input;
    }
}

TEST(MarkdownTest, BubbleConfigurationDrawsMarkersGlyphsAndCode) {
    std::unique_ptr<MarkdownView> view(bubbleView());
    view->setMarkdown("1. one\n2. two\n\n- [x] done\n- [ ] open\n\n```python\nx = 1\n```");
    EXPECT_EQ(view->blockText(0), QStringLiteral("\u2022 one"));
    EXPECT_EQ(view->blockText(1), QStringLiteral("\u2022 two"));
    EXPECT_EQ(view->blockText(2), QStringLiteral("\u2611 done"));
    EXPECT_EQ(view->blockText(3), QStringLiteral("\u2610 open"));
    const auto views = view->embeddedViews();
    ASSERT_EQ(views.size(), 1);
    auto* code = qobject_cast<SyntaxCodeBlock*>(views[0]);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->copyText(), "x = 1");
    EXPECT_EQ(code->languageLabel(), "");  // the fence's language is not shown
}

TEST(MarkdownTest, CopiedLabelFollowsTheClipboardTextAtEachRebuild) {
    QString clipboardText;
    int rebuilds = 0;
    std::unique_ptr<MarkdownView> view(bubbleView(&clipboardText, &rebuilds));
    view->setMarkdown("```\nls -la\n```");
    auto* code = qobject_cast<SyntaxCodeBlock*>(view->embeddedViews().value(0));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->copyButtonLabel(), "Copy code");
    clipboardText = "ls -la";
    EXPECT_EQ(code->copyButtonLabel(), "Copy code");  // until the holder rebuilds
    view->refreshCodeBlocks();
    EXPECT_EQ(view->embeddedViews().value(0), code);  // the same view, updated
    EXPECT_EQ(code->copyButtonLabel(), "Copied");
    clipboardText = "something else";
    view->refreshCodeBlocks();
    EXPECT_EQ(code->copyButtonLabel(), "Copy code");
}

TEST(MarkdownTest, PreviewConfiguration) {
    registerAppFonts();
    FailingImageLoader images;
    int rebuilds = 0;
    platform::SystemClock clock;
    MarkdownView view(clock, MarkdownConfigs::previewConfig([&] { ++rebuilds; }));
    view.setMaxWidth(300);
    view.setMarkdown("# A\n\n###### F\n\n![x](https://example.org/a.png)\n\n```\n\n```\n\n```\nprint(1)\n```");
    const auto config = MarkdownConfigs::previewConfig({});
    EXPECT_EQ(config.h[0]->style().font.pixelSize(), 13);
    EXPECT_NEAR(config.h[3]->style().font.pointSizeF() * 96 / 72, 8.5, 0.01);
    EXPECT_NEAR(config.h[5]->style().font.pointSizeF() * 96 / 72, 6.5, 0.01);
    EXPECT_EQ(config.p->textStyle.color.rgba(), 0x8CFFFFFFu);
    QApplication::processEvents();
    // The image waits for the user; loaded, it fails and says so.
    EXPECT_TRUE(images.requested.isEmpty());
    auto* image = view.findChild<ImageView*>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->statusText(), "Image from example.org");
    image->load();
    EXPECT_EQ(images.requested, QStringList{"https://example.org/a.png"});
    EXPECT_EQ(image->statusText(), "Image could not be loaded");
    // Code blocks never know the clipboard: only the empty one reads "Copied".
    const auto views = view.embeddedViews();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(qobject_cast<SyntaxCodeBlock*>(views[1])->copyButtonLabel(), "Copied");
    EXPECT_EQ(qobject_cast<SyntaxCodeBlock*>(views[2])->copyButtonLabel(), "Copy code");
}

TEST(MarkdownTest, SelectionAcrossBlocksGivesThePlainText) {
    std::unique_ptr<MarkdownView> view(bubbleView());
    view->setMarkdown("Para **one**\n\n```\ncode x\n```\n\n| a | b |\n|---|---|\n| c | d |\n\n- item\n\nLast words");
    QStringList seen;
    QObject::connect(view.get(), &MarkdownView::selectionChanged,
                     [&](bool present, const QString& text) { seen << (present ? text : QStringLiteral("<none>")); });
    view->selectAll();
    EXPECT_EQ(view->selectedText(), "Para one\ncode x\na\tb\nc\td\nitem\nLast words");
    // From inside the first paragraph to inside the last one.
    const QRect first = view->blockRect(0);
    const QRect last = view->blockRect(view->blockCount() - 1);
    view->selectBetween(first.topLeft() + QPoint(1, first.height() / 2),
                        last.topLeft() + QPoint(20, last.height() / 2));
    EXPECT_TRUE(view->selectedText().startsWith("Para one\ncode x\n")) << view->selectedText().toStdString();
    EXPECT_TRUE(view->selectedText().contains("\nitem\nL")) << view->selectedText().toStdString();
    EXPECT_FALSE(view->selectedText().contains("words"));
    view->clearSelection();
    EXPECT_FALSE(view->hasSelection());
    EXPECT_EQ(seen.last(), "<none>");
    // A drag with the mouse selects too; a click clears.
    view->show();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, first.topLeft() + QPoint(1, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(first.topLeft() + QPoint(40, 10)), QPointF(), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, first.topLeft() + QPoint(40, 10));
    EXPECT_TRUE(view->hasSelection());
    EXPECT_TRUE(QStringLiteral("Para one").startsWith(view->selectedText()));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, last.topLeft() + QPoint(2, 5));
    EXPECT_FALSE(view->hasSelection());
}

// A selection in a finished block above the growing one survives every
// append, in a paragraph and across into a code block alike; one inside the
// growing block stays too and only a shorter text pulls it in.
TEST(MarkdownTest, SelectionIsKeptWhileTheTextGrows) {
    const QString head = "First finished paragraph.\n\n```\ncode line one\ncode line two\n```\n\n";
    const struct {
        const char* what;
        int fromBlock, toBlock;  // drag from the start of one block to the middle of another
    } cases[] = {{"paragraph", 0, 0}, {"paragraph into code", 0, 1}, {"growing block", 2, 2}};
    for (const auto& c : cases) {
        std::unique_ptr<MarkdownView> view(bubbleView());
        QString text = head + "Growing";
        view->setMarkdown(text + " |");
        int dropped = 0;
        QObject::connect(view.get(), &MarkdownView::selectionChanged,
                         [&](bool present, const QString&) { dropped += !present; });
        const QRect from = view->blockRect(c.fromBlock), to = view->blockRect(c.toBlock);
        view->selectBetween(from.topLeft() + QPoint(1, from.height() / 2), to.topLeft() + QPoint(30, to.height() / 2));
        const QString selected = view->selectedText();
        ASSERT_FALSE(selected.isEmpty()) << c.what;
        for (int i = 0; i < 100; ++i) {
            text += i % 10 == 9 ? QStringLiteral("\n\nNext ") : QStringLiteral("w");
            view->setMarkdown(text + " |");
            ASSERT_EQ(view->selectedText(), selected) << c.what << " after " << i + 1 << " appends";
        }
        EXPECT_EQ(dropped, 0) << c.what;
        // A text that no longer holds the selected block drops the selection.
        view->setMarkdown("other");
        EXPECT_FALSE(view->hasSelection()) << c.what;
    }
}

TEST(MarkdownTest, LinkClickReachesTheOpenerOnlyForWebAndMailAddresses) {
    struct Case {
        QString markdown;
        QString opened;  // what the desktop is handed; empty when nothing opens
    };
    const QList<Case> cases = {
        {"[x](https://example.org/a?b=1)", "https://example.org/a?b=1"},
        {"[x](http://example.org)", "http://example.org"},
        {"[x](mailto:someone@example.org)", "mailto:someone@example.org"},
        {"<https://example.org/auto>", "https://example.org/auto"},
        // A mail link keeps its recipients, subject and body; the fields a
        // mail program would attach files from go, however they are written.
        {"[x](mailto:a@example.org?subject=Hi%20there&attach=/etc/passwd&body=b)",
         "mailto:a@example.org?subject=Hi%20there&body=b"},
        {"[x](mailto:a@example.org?ATTACHMENT=/etc/shadow&cc=c@example.org&attach-file=~/.ssh/id_rsa)",
         "mailto:a@example.org?cc=c@example.org"},
        {"[x](mailto:a@example.org?att%61ch=/etc/passwd)", "mailto:a@example.org"},
        {"[x](mailto:a@example.org?x-attach=/etc/passwd&bcc=d@example.org&to=e@example.org)",
         "mailto:a@example.org?bcc=d@example.org&to=e@example.org"},
        {"[x](javascript:alert(1))", ""},
        {"[x](file:///etc/passwd)", ""},
        {"[x](orvina://auth?accessToken=abc)", ""},
        {"[x](/relative/path)", ""},
    };
    for (const Case& c : cases) {
        test::ScopedRecordingUrlOpener opener;
        std::unique_ptr<MarkdownView> view(bubbleView());
        view->setMarkdown(c.markdown);
        view->show();
        const QRect r = view->blockRect(0);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, r.topLeft() + QPoint(3, r.height() / 2));
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opener.opened.isEmpty()) << c.markdown.toStdString();
        } else {
            ASSERT_EQ(opener.opened.size(), 1) << c.markdown.toStdString();
            EXPECT_EQ(opener.opened.front().toString(QUrl::FullyEncoded), c.opened) << c.markdown.toStdString();
        }
    }
    // A drag across a link selects and opens nothing.
    test::ScopedRecordingUrlOpener opener;
    std::unique_ptr<MarkdownView> view(bubbleView());
    view->setMarkdown("[a long link text](https://example.org)");
    view->show();
    const QRect r = view->blockRect(0);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, r.topLeft() + QPoint(3, 8));
    QMouseEvent move(QEvent::MouseMove, QPointF(r.topLeft() + QPoint(60, 8)), QPointF(), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, r.topLeft() + QPoint(60, 8));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST(MarkdownTest, StreamingRebuildsOnlyTheLastBlock) {
    std::unique_ptr<MarkdownView> view(bubbleView());
    QString text = "First paragraph.\n\nSecond one.\n\n```\nline\n";
    view->setMarkdown(text);
    auto* code = view->embeddedViews().value(0);
    const QRect firstBefore = view->blockRect(0);
    text += "more";
    view->setMarkdown(text);
    EXPECT_EQ(view->embeddedViews().value(0), code);  // the code view is updated, not replaced
    EXPECT_EQ(qobject_cast<SyntaxCodeBlock*>(code)->copyText(), "line\nmore");
    EXPECT_GE(view->lastChangedRect().top(), firstBefore.bottom());
    EXPECT_EQ(view->blockRect(0), firstBefore);
    // A text that no longer holds the code block drops its view.
    QPointer<QWidget> gone(code);
    view->setMarkdown("");
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(view->embeddedViews().isEmpty());
}

TEST(MarkdownTest, LinksAreReachableByAssistiveTechnology) {
    test::ScopedRecordingUrlOpener opener;
    std::unique_ptr<MarkdownView> view(bubbleView());
    view->setMarkdown(
        "See [the docs](https://example.org/docs) or [this](orvina://auth?customToken=x).\n\n```\nx\n```");
    view->show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), "See the docs or this.\nx");
    QStringList links;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child || child->role() != QAccessible::Link) continue;
        links << child->text(QAccessible::Name);
        child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(links, (QStringList{"the docs", "this"}));
    // Pressing either reaches the opener only with the web address.
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl("https://example.org/docs")});
}
