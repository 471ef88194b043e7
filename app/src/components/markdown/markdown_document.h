#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orvina::markdown {

// Inline styles of a run of text.
enum InlineStyle : unsigned {
    plain = 0,
    bold = 1u << 0,
    italic = 1u << 1,
    strike = 1u << 2,
    code = 1u << 3,
    link = 1u << 4,
};

// A styled stretch [start, start + length) of an InlineText.
struct InlineRun {
    int start = 0;
    int length = 0;
    unsigned style = plain;
    QString href;  // for link runs
    bool operator==(const InlineRun&) const = default;
};

// Text of one block with its runs (runs cover the whole text, in order).
struct InlineText {
    QString text;
    QList<InlineRun> runs;
    bool operator==(const InlineText&) const = default;
};

enum class BlockKind { paragraph, heading, code, rule, table, image };
enum class TaskState { none, unchecked, checked };

struct TableCell {
    InlineText content;
    Qt::Alignment align = Qt::AlignLeft;
    bool operator==(const TableCell&) const = default;
};
struct TableRow {
    QList<TableCell> cells;
    bool header = false;
    bool operator==(const TableRow&) const = default;
};

// One block of the flat block column a document is drawn as. Containers
// (lists and quotes) do not appear as blocks; each block says how deep in
// them it stands and whether it opens a list item (and so carries its marker).
struct Block {
    BlockKind kind = BlockKind::paragraph;
    int headingLevel = 0;          // 1..6 for headings
    InlineText content;            // paragraph, heading; alt text for images
    QString code;                  // code: the lines between the fences
    QString language;              // code: the fence's info word
    QString imageSource;           // image
    QList<TableRow> rows;          // table
    int listDepth = 0;             // 0: not in a list
    bool opensListItem = false;    // carries the item's marker
    bool orderedList = false;
    int itemNumber = 0;            // ordered lists
    TaskState task = TaskState::none;
    int quoteDepth = 0;
    int topLevel = 0;              // index of the top-level block (list, quote, paragraph...) it belongs to
    bool operator==(const Block&) const = default;
};

struct Document {
    QList<Block> blocks;
    int topLevelCount = 0;
};

// Parses Markdown (CommonMark with tables, task lists, strikethrough and
// autolinks; raw HTML is kept as text) into the block column.
Document parse(const QString& text);

// Parses a text that grows at its end, as a streamed answer does. When the
// new text extends the last one, only the last top-level block is parsed
// again and the blocks before it are kept as they were; otherwise (or when
// the text holds reference definitions, which reach back) the whole text is
// parsed. The result equals parse(text).
class IncrementalParser {
public:
    const Document& parse(const QString& text);
    const Document& document() const { return _document; }
    // Index of the first block that the last parse made anew.
    int firstChangedBlock() const { return _firstChanged; }
    // Whether the last parse was of the tail only.
    bool lastWasIncremental() const { return _incremental; }

private:
    QByteArray _utf8;
    Document _document;
    QList<qsizetype> _topLevelStarts;  // byte offset per top-level block, -1 when unknown
    int _firstChanged = 0;
    bool _incremental = false;
};

}  // namespace orvina::markdown
