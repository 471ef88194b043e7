// The Markdown text of a streamed answer, grown by random and hostile
// appends up to 1 MB: the incremental parser must give what parsing the
// whole text gives, and each block's text must lay out, with no crash, no
// read out of bounds (this program runs under ASan and UBSan) and no append
// that hangs. The per-append limit only catches work that blows up with the
// text's length (a hang); it is far above any real append's cost.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <random>

#include "src/components/markdown/markdown_document.h"
#include "src/components/markdown/rich_text_layout.h"

using namespace orvina::markdown;

namespace {

// A guard against an append that spins, not a speed measure (the benchmarks
// hold those): under the sanitizers on a loaded two-core machine a 64 KiB
// append to a 1 MB text took 5 s.
constexpr qint64 kAppendLimitMs = 60000;

// Lays out the text blocks the append made anew, as the view does, at the
// bubble's width (code blocks are laid out line by line by their own view).
void layOut(const Document& doc, int from) {
    const QFont font(QStringLiteral("Inter"), 13);
    for (int i = std::max(from, 0); i < doc.blocks.size(); ++i) {
        const Block& block = doc.blocks[i];
        if (block.kind == BlockKind::code) continue;
        RichTextLayout layout(block.content.text, {}, font, Qt::black, 18);
        layout.layout(560);
        layout.naturalWidth();
    }
}

// Grows text by the pieces, checking each append against a whole parse at
// checkEvery appends (and at the end), and the time of every append.
void grow(const QStringList& pieces, int checkEvery, const char* name) {
    IncrementalParser parser;
    QString text;
    for (int i = 0; i < pieces.size(); ++i) {
        text += pieces[i];
        QElapsedTimer timer;
        timer.start();
        const Document& doc = parser.parse(text);
        layOut(doc, parser.firstChangedBlock());
        ASSERT_LT(timer.elapsed(), kAppendLimitMs) << name << " append " << i << " at " << text.size();
        if (i % checkEvery == 0 || i + 1 == pieces.size()) {
            ASSERT_EQ(doc.blocks, parse(text).blocks) << name << " append " << i;
        }
    }
}

QStringList chunks(const QString& text, int size) {
    QStringList out;
    for (qsizetype at = 0; at < text.size(); at += size) out << text.mid(at, size);
    return out;
}

}  // namespace

TEST(MarkdownAppendFuzz, RandomMarkdownPiecesGrowLikeTheWholeText) {
    const QStringList alphabet{"*",
                               "_",
                               "**",
                               "`",
                               "```",
                               "~~",
                               "[",
                               "]",
                               "(",
                               ")",
                               "!",
                               "#",
                               "> ",
                               "- ",
                               "1. ",
                               "|",
                               "\n",
                               "\n\n",
                               " ",
                               "a",
                               "é",
                               "<",
                               ">",
                               "&",
                               "\\",
                               "---",
                               "\t",
                               "😀",
                               "[x]: http://e.org\n",
                               "http://e.org",
                               "<div>",
                               QString(QChar(0))};
    std::mt19937 rng(20261216);
    for (int round = 0; round < 12; ++round) {
        QStringList pieces;
        const int count = 100 + int(rng() % 300);
        for (int i = 0; i < count; ++i) {
            QString piece;
            const int n = 1 + int(rng() % 4);
            for (int k = 0; k < n; ++k) piece += alphabet[rng() % alphabet.size()];
            pieces << piece;
        }
        grow(pieces, 10, "random");
        if (HasFatalFailure()) return;
    }
}

// Inputs shaped against the parser and the layout, each to about 1 MB.
TEST(MarkdownAppendFuzz, HostileAnswersUpTo1MB) {
    struct Row {
        const char* name;
        QString text;
        int pieceSize;
    };
    const Row rows[] = {
        {"emphasis delimiters", QString(100000, u'*') + u'a' + QString(100000, u'_'), 4093},
        {"open code block at the end", QStringLiteral("Intro\n\n```cpp\n") + QString("x = y + z;\n").repeated(90000),
         65536},
        {"nested quotes and lists", QStringLiteral("> - ").repeated(2000) + QString("word ").repeated(150000), 65536},
        {"one endless line", QString(1'000'000, u'w'), 65536},
        {"brackets and backticks", QStringLiteral("[`](").repeated(250000), 65536},
        {"table rows", QStringLiteral("| a | b |\n|---|---|\n") + QStringLiteral("| 1 | 2 |\n").repeated(90000), 65536},
    };
    for (const Row& row : rows) {
        grow(chunks(row.text, row.pieceSize), 8, row.name);
        if (HasFatalFailure()) return;
    }
}
