#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "src/components/app_fonts.h"
#include "src/components/code/syntax_code_block.h"
#include "src/components/markdown/image_loader.h"
#include "src/components/markdown/markdown_document.h"
#include "src/components/markdown/markdown_view.h"
#include "src/constants/custom_markdown_configs/custom_markdown_configs.h"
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

MarkdownView* bubbleView(QString* copied = nullptr, int* rebuilds = nullptr) {
    registerAppFonts();
    auto* view = new MarkdownView(MarkdownConfigs::bubbleConfig([copied] { return copied ? *copied : QString(); },
                                                                [rebuilds] { if (rebuilds) ++*rebuilds; }));
    view->setMaxWidth(600);
    view->setSelectable(true);
    return view;
}

struct FailingImageLoader : ImageLoader {
    FailingImageLoader() { setImageLoader(this); }
    ~FailingImageLoader() override { setImageLoader(nullptr); }
    void load(const QString& source, QObject*, std::function<void(std::optional<QImage>)> done) override {
        requested << source;
        done(std::nullopt);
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
                kinds << (b.listDepth ? QStringLiteral("li%1").arg(b.listDepth) : b.quoteDepth ? QStringLiteral("q%1").arg(b.quoteDepth) : "p");
                break;
            case BlockKind::code: kinds << "code"; break;
            case BlockKind::rule: kinds << "hr"; break;
            case BlockKind::table: kinds << "table"; break;
            case BlockKind::image: kinds << "img"; break;
        }
    }
    EXPECT_EQ(kinds, (QStringList{"h1", "p", "h2", "li1", "li1", "li2", "li1", "li1", "q1", "q2", "hr", "table", "code", "p",
                                  "img", "p", "h1", "code", "p"}));
    const Block& para = doc.blocks[1];
    QStringList styled;
    for (const InlineRun& r : para.content.runs)
        if (r.style != plain) styled << para.content.text.mid(r.start, r.length) + ":" + QString::number(r.style) + r.href;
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

TEST(MarkdownTest, GrowingTextParsesLikeTheWholeText) {
    // Every prefix of the showcase, fed one character at a time, gives the
    // same blocks as parsing that prefix from scratch.
    const QString corpus = kShowcase + QStringLiteral("\n* a\n\n  b\n\n```\nopen fence\n\nstill code\n```\n1) x\n2) y\n");
    IncrementalParser incremental;
    int tailParses = 0;
    for (qsizetype n = 1; n <= corpus.size(); ++n) {
        const QString prefix = corpus.left(n);
        const Document& grown = incremental.parse(prefix);
        tailParses += incremental.lastWasIncremental();
        const Document whole = parse(prefix);
        ASSERT_EQ(grown.blocks, whole.blocks) << "prefix of " << n << " characters: " << prefix.right(20).toStdString();
    }
    EXPECT_GT(tailParses, corpus.size() * 3 / 4);
    // A reference definition reaches back, so such a text is parsed whole.
    incremental.parse("[x]\n\n[x]: https://a.example");
    incremental.parse("[x]\n\n[x]: https://a.example/b");
    EXPECT_FALSE(incremental.lastWasIncremental());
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
    MarkdownView view(MarkdownConfigs::previewConfig([&] { ++rebuilds; }));
    view.setMaxWidth(300);
    view.setMarkdown("# A\n\n###### F\n\n![x](https://example.org/a.png)\n\n```\n\n```\n\n```\nprint(1)\n```");
    const auto config = MarkdownConfigs::previewConfig({});
    EXPECT_EQ(config.h[0]->style().font.pixelSize(), 13);
    EXPECT_NEAR(config.h[3]->style().font.pointSizeF() * 96 / 72, 8.5, 0.01);
    EXPECT_NEAR(config.h[5]->style().font.pointSizeF() * 96 / 72, 6.5, 0.01);
    EXPECT_EQ(config.p->textStyle.color.rgba(), 0x8CFFFFFFu);
    QApplication::processEvents();
    EXPECT_EQ(images.requested, QStringList{"https://example.org/a.png"});
    QStringList labels;
    for (QLabel* l : view.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Image not found"));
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
    QObject::connect(view.get(), &MarkdownView::selectionChanged, [&](bool present, const QString& text) {
        seen << (present ? text : QStringLiteral("<none>"));
    });
    view->selectAll();
    EXPECT_EQ(view->selectedText(), "Para one\ncode x\na\tb\nc\td\nitem\nLast words");
    // From inside the first paragraph to inside the last one.
    const QRect first = view->blockRect(0);
    const QRect last = view->blockRect(view->blockCount() - 1);
    view->selectBetween(first.topLeft() + QPoint(1, first.height() / 2), last.topLeft() + QPoint(20, last.height() / 2));
    EXPECT_TRUE(view->selectedText().startsWith("Para one\ncode x\n")) << view->selectedText().toStdString();
    EXPECT_TRUE(view->selectedText().contains("\nitem\nL")) << view->selectedText().toStdString();
    EXPECT_FALSE(view->selectedText().contains("words"));
    view->clearSelection();
    EXPECT_FALSE(view->hasSelection());
    EXPECT_EQ(seen.last(), "<none>");
    // A drag with the mouse selects too; a click clears.
    view->show();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, first.topLeft() + QPoint(1, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(first.topLeft() + QPoint(40, 10)), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, first.topLeft() + QPoint(40, 10));
    EXPECT_TRUE(view->hasSelection());
    EXPECT_TRUE(QStringLiteral("Para one").startsWith(view->selectedText()));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, last.topLeft() + QPoint(2, 5));
    EXPECT_FALSE(view->hasSelection());
}

TEST(MarkdownTest, LinkClickReachesTheOpenerOnlyForWebAndMailAddresses) {
    struct Case {
        QString markdown;
        bool opens;
    };
    const QList<Case> cases = {
        {"[x](https://example.org/a?b=1)", true},
        {"[x](http://example.org)", true},
        {"[x](mailto:someone@example.org)", true},
        {"<https://example.org/auto>", true},
        {"[x](javascript:alert(1))", false},
        {"[x](file:///etc/passwd)", false},
        {"[x](orvina://auth?accessToken=abc)", false},
        {"[x](/relative/path)", false},
    };
    for (const Case& c : cases) {
        test::ScopedRecordingUrlOpener opener;
        std::unique_ptr<MarkdownView> view(bubbleView());
        view->setMarkdown(c.markdown);
        view->show();
        const QRect r = view->blockRect(0);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, r.topLeft() + QPoint(3, r.height() / 2));
        EXPECT_EQ(opener.opened.size(), c.opens ? 1 : 0) << c.markdown.toStdString();
    }
    // A drag across a link selects and opens nothing.
    test::ScopedRecordingUrlOpener opener;
    std::unique_ptr<MarkdownView> view(bubbleView());
    view->setMarkdown("[a long link text](https://example.org)");
    view->show();
    const QRect r = view->blockRect(0);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, r.topLeft() + QPoint(3, 8));
    QMouseEvent move(QEvent::MouseMove, QPointF(r.topLeft() + QPoint(60, 8)), QPointF(), Qt::NoButton, Qt::LeftButton, {});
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
}
