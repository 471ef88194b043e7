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
    int headingLevel = 0;        // 1..6 for headings
    InlineText content;          // paragraph, heading; alt text for images
    QString code;                // code: the lines between the fences
    QString language;            // code: the fence's info word
    QString imageSource;         // image
    QList<TableRow> rows;        // table
    int listDepth = 0;           // 0: not in a list
    bool opensListItem = false;  // carries the item's marker
    bool orderedList = false;
    int itemNumber = 0;  // ordered lists
    TaskState task = TaskState::none;
    int quoteDepth = 0;
    int topLevel = 0;  // index of the top-level block (list, quote, paragraph...) it belongs to
    bool operator==(const Block&) const = default;
};

struct Document {
    QList<Block> blocks;
    int topLevelCount = 0;
};

// Parses Markdown (CommonMark with tables, task lists, strikethrough and
// autolinks; raw HTML is kept as text) into the block column.
Document parse(const QString& text);

// The length of the common beginning of two texts.
qsizetype commonPrefix(QStringView a, QStringView b);

// Parses a text that changes near its end, as a streamed answer does (the
// typing cursor after it included). Only the top-level blocks from the last
// one that starts before the changed line are parsed again; the blocks before
// it are kept. A block's start is used as such a restart point only once it
// is checked: parsing the text on both sides of it apart gives the same blocks
// as parsing them together. A text with a reference definition ("[name]: …",
// which later text anywhere can use) is parsed whole. The result always
// equals parse(text).
//
// Inside the last top-level block, when it is a top-level table, list,
// fenced code block or paragraph that grows long, the parse restarts from a
// point inside it instead: a body row's line (parsed after the table's head
// lines), a line opening an item of the list, a code line (parsed after the
// opening fence line), or a word of the paragraph after which nothing the
// paragraph says so far can still open or join anything (no literal
// emphasis, code, link or image marks, no hard line break). The blocks
// before that point are kept, and the parsed rest is joined to them. Such
// a point is taken only once checked against a parse of the block from its
// start, and used only while the rest still parses as the same kind of
// block (a setext underline later, for one, turns the paragraph into a
// heading and ends its use).
class IncrementalParser {
public:
    const Document& parse(const QString& text);
    const Document& document() const { return _document; }
    // Index of the first block that the last parse made anew.
    int firstChangedBlock() const { return _firstChanged; }
    // Whether the last parse was of a tail only.
    bool lastWasIncremental() const { return _incremental; }
    // Where the text the last parse read began (an inner point's context aside).
    qsizetype lastParsedFrom() const { return _parsedFrom; }
    // When the first changed block is a table parsed again from a row on:
    // how many of its first rows read as before; 0 otherwise.
    int unchangedRows() const { return _unchangedRows; }

private:
    struct Start {
        qsizetype at = -1;  // UTF-16 offset of the top-level block's first line; -1 unknown
        bool checked = false;
    };
    // A restart point inside the top-level block `block` (see above).
    struct Inner {
        enum class Kind { none, table, list, code, paragraph } kind = Kind::none;
        int block = -1;            // its top-level index
        qsizetype at = -1;         // the point: the rest is text[at, …)
        QString context;           // parsed before the rest (table: head lines; code: fence line); list: the item mark
        int keptBlocks = 0;        // list: the list's blocks before the point
        QList<TableRow> rows;      // table: the rows before the point (the head's included)
        QString code;              // code: the lines before the point
        InlineText head;           // paragraph: its text before the point
        int itemNumber = 0;        // list: the number of the item opening at the point
    };
    bool checkStart(const QString& text, int block, qsizetype base, int baseBlock);
    bool referenceDefinitionBefore(const QString& text, qsizetype end);
    // The blocks of the top-level block from the inner point on (its kept
    // part joined), then any later top-level blocks; false when the rest no
    // longer continues the block.
    // reuse: the rows the table showed after the last parse, whose start
    // is the point's kept rows (changed in place when no one else holds them).
    bool parseInner(const QString& text, const Inner& inner, QList<Block>& blocks, int& topLevels,
                    QList<qsizetype>& starts, QList<TableRow>* reuse = nullptr) const;
    // Looks for a new inner point near the end of the last top-level block.
    void placeInner(const QString& text);

    QString _text;
    Document _document;
    QList<Start> _starts;       // per top-level block
    qsizetype _refScanned = 0;  // [0, _refScanned) has been looked at for reference definitions
    bool _refFound = false;
    int _firstChanged = 0;
    bool _incremental = false;
    qsizetype _parsedFrom = 0;
    qsizetype _lastLine = 0;  // where the last line of _text starts
    int _unchangedRows = 0;
    bool _rowsFromInner = false;  // the last parse joined the inner point's table rows
    Inner _inner;
    qsizetype _innerTried = -1;  // the last point checked and found wanting
};

}  // namespace orvina::markdown
