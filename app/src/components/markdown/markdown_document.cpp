#include "src/components/markdown/markdown_document.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include <md4c.h>

namespace orvina::markdown {

namespace {

constexpr unsigned kParserFlags =
    MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;

struct NamedEntity {
    const char* name;
    const char* value;
};

// The HTML5 named character references, sorted by name.
constexpr NamedEntity kNamedEntities[] = {
#include "src/components/markdown/html_entities.inc"
};

// "&name;" decoded, or the text itself when no reference has that name.
QString namedEntity(const QString& entity) {
    if (entity.size() < 3 || !entity.endsWith(QLatin1Char(';'))) return entity;
    const QByteArray name = entity.mid(1, entity.size() - 2).toLatin1();
    const auto* end = std::end(kNamedEntities);
    const auto* it = std::lower_bound(
        std::begin(kNamedEntities), end, name,
        [](const NamedEntity& e, const QByteArray& n) { return std::strcmp(e.name, n.constData()) < 0; });
    if (it == end || name != it->name) return entity;
    return QString::fromUtf8(it->value);
}

QString decodeEntity(const QString& entity) {
    if (entity.startsWith(QLatin1String("&#"))) {
        bool ok = false;
        const bool hex = entity.size() > 3 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    return namedEntity(entity);
}

QString attributeText(const MD_ATTRIBUTE& a) {
    QString out;
    if (!a.text) return out;
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
        const MD_OFFSET begin = a.substr_offsets[i];
        const MD_OFFSET end = a.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(a.text + begin, end - begin);
        switch (a.substr_types[i]) {
        case MD_TEXT_ENTITY: out += decodeEntity(piece); break;
        case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
        default: out += piece; break;
        }
    }
    return out;
}

// Builds the flat block column from md4c's callbacks.
class Builder {
public:
    Builder(const char* buffer, qsizetype size) : _buffer(buffer), _size(size) {}

    Document document;
    QList<qsizetype> topLevelStarts;

    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        if (_depth == 1) {  // a child of the document: a new top-level block
            _topLevel = document.topLevelCount++;
            topLevelStarts << -1;
            _firstFenced = -1;
        }
        ++_depth;
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE:
            closeImplicit();
            ++_quoteDepth;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            closeImplicit();
            _lists.push_back(
                {type == MD_BLOCK_OL, type == MD_BLOCK_OL ? int(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start) : 0});
            break;
        case MD_BLOCK_LI: {
            closeImplicit();
            auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            _itemPending = true;
            _itemTask = !d->is_task                                    ? TaskState::none
                        : (d->task_mark == 'x' || d->task_mark == 'X') ? TaskState::checked
                                                                       : TaskState::unchecked;
            if (!_lists.isEmpty()) _itemNumber = _lists.back().next++;
            break;
        }
        case MD_BLOCK_HR:
            closeImplicit();
            pushBlock(newBlock(BlockKind::rule));
            break;
        case MD_BLOCK_H:
            closeImplicit();
            openText(BlockKind::heading);
            _open->headingLevel = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE: {
            closeImplicit();
            auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            openText(BlockKind::code);
            _open->language = attributeText(d->lang);
            if (d->fence_char && _firstFenced < 0 && topLevelStarts.back() < 0) _firstFenced = 1;
            break;
        }
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            closeImplicit();
            openText(BlockKind::paragraph);
            break;
        case MD_BLOCK_TABLE:
            closeImplicit();
            _table = newBlock(BlockKind::table);
            break;
        case MD_BLOCK_THEAD: _inHead = true; break;
        case MD_BLOCK_TBODY: _inHead = false; break;
        case MD_BLOCK_TR: _table.rows.append(TableRow{{}, _inHead}); break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            auto* d = static_cast<MD_BLOCK_TD_DETAIL*>(detail);
            const Qt::Alignment align = d->align == MD_ALIGN_CENTER  ? Qt::AlignHCenter
                                        : d->align == MD_ALIGN_RIGHT ? Qt::AlignRight
                                                                     : Qt::AlignLeft;
            if (!_table.rows.isEmpty()) _table.rows.back().cells.append(TableCell{{}, align});
            _inCell = true;
            break;
        }
        default: break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type) {
        --_depth;
        switch (type) {
        case MD_BLOCK_QUOTE:
            closeImplicit();
            --_quoteDepth;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            closeImplicit();
            if (!_lists.isEmpty()) _lists.pop_back();
            break;
        case MD_BLOCK_LI:
            closeImplicit();
            if (_itemPending) {  // an empty item still shows its marker
                Block b = newBlock(BlockKind::paragraph);
                pushBlock(b);
            }
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_P:
        case MD_BLOCK_HTML: closeText(); break;
        case MD_BLOCK_CODE:
            if (_open) {
                // The text ends with the last line's break; the block shows the lines.
                if (_open->code.endsWith(QLatin1Char('\n'))) _open->code.chop(1);
            }
            closeText();
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: _inCell = false; break;
        case MD_BLOCK_TABLE:
            pushBlock(_table);
            _table = {};
            break;
        default: break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_EM: _styles.push_back({italic, {}}); break;
        case MD_SPAN_STRONG: _styles.push_back({bold, {}}); break;
        case MD_SPAN_DEL: _styles.push_back({strike, {}}); break;
        case MD_SPAN_CODE: _styles.push_back({code, {}}); break;
        case MD_SPAN_A: {
            QString href = attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
                href.prepend(QLatin1String("http://"));
            else if (!href.contains(QLatin1Char(':')) && href.contains(QLatin1Char('@')))
                href.prepend(QLatin1String("mailto:"));
            _styles.push_back({link, href});
            break;
        }
        case MD_SPAN_IMG:
            // The image stands as a block of its own; its alt text is collected apart.
            if (_open && _open->kind != BlockKind::code) closeText(true);
            _image = newBlock(BlockKind::image);
            _image.imageSource = attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
            _inImage = true;
            break;
        default: _styles.push_back({plain, {}}); break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type) {
        if (type == MD_SPAN_IMG) {
            _inImage = false;
            pushBlock(_image);
            _image = {};
            _continueParagraph = true;
            return 0;
        }
        if (!_styles.isEmpty()) _styles.pop_back();
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
        noteStart(text);
        QString piece;
        switch (type) {
        case MD_TEXT_NULLCHAR: piece = QChar(0xFFFD); break;
        case MD_TEXT_BR: piece = QStringLiteral("\n"); break;
        case MD_TEXT_SOFTBR: piece = QStringLiteral(" "); break;
        case MD_TEXT_ENTITY: piece = decodeEntity(QString::fromUtf8(text, size)); break;
        default: piece = QString::fromUtf8(text, size); break;
        }
        if (_inImage) {
            _image.content.text += piece;
            return 0;
        }
        if (_inCell && !_table.rows.isEmpty() && !_table.rows.back().cells.isEmpty()) {
            append(_table.rows.back().cells.back().content, piece);
            return 0;
        }
        if (!_open) {
            openText(BlockKind::paragraph);
            _implicit = true;
        }
        if (_open->kind == BlockKind::code)
            _open->code += piece;
        else
            append(_open->content, piece);
        return 0;
    }

private:
    struct ListState {
        bool ordered;
        int next;
    };
    struct SpanState {
        InlineStyle style;
        QString href;
    };

    void noteStart(const MD_CHAR* text) {
        if (topLevelStarts.isEmpty() || topLevelStarts.back() >= 0) return;
        if (text < _buffer || text > _buffer + _size) return;
        qsizetype at = text - _buffer;
        while (at > 0 && _buffer[at - 1] != '\n') --at;
        if (_firstFenced > 0) {  // step back over the opening fence line
            if (at > 0) --at;
            while (at > 0 && _buffer[at - 1] != '\n') --at;
        }
        topLevelStarts.back() = at;
    }

    Block newBlock(BlockKind kind) {
        Block b;
        b.kind = kind;
        b.quoteDepth = _quoteDepth;
        b.listDepth = int(_lists.size());
        b.orderedList = !_lists.isEmpty() && _lists.back().ordered;
        b.topLevel = _topLevel;
        return b;
    }

    void openText(BlockKind kind) {
        _pending = newBlock(kind);
        _open = &_pending;
        _implicit = false;
        if (_continueParagraph) _continueParagraph = false;
    }

    void closeImplicit() {
        if (_implicit) closeText();
        _continueParagraph = false;
    }

    // Ends the open text block; keepOpen starts a continuation of it (after an image).
    void closeText(bool keepOpen = false) {
        if (!_open) return;
        Block done = *_open;
        _open = nullptr;
        const bool wasImplicit = _implicit;
        _implicit = false;
        if (!(keepOpen && done.content.text.isEmpty() && done.kind == BlockKind::paragraph)) pushBlock(done);
        if (keepOpen) {
            Q_UNUSED(wasImplicit);
        }
    }

    void pushBlock(Block b) {
        if (_itemPending) {
            b.opensListItem = true;
            b.itemNumber = _itemNumber;
            b.task = _itemTask;
            _itemPending = false;
        }
        document.blocks.append(std::move(b));
    }

    void append(InlineText& target, const QString& piece) {
        if (piece.isEmpty()) return;
        unsigned style = plain;
        QString href;
        for (const SpanState& s : _styles) {
            style |= s.style;
            if (s.style == link) href = s.href;
        }
        if (!target.runs.isEmpty() && target.runs.back().style == style && target.runs.back().href == href)
            target.runs.back().length += int(piece.size());
        else
            target.runs.append(InlineRun{int(target.text.size()), int(piece.size()), style, href});
        target.text += piece;
    }

    const char* _buffer;
    qsizetype _size;
    int _depth = 0;
    int _topLevel = 0;
    int _firstFenced = -1;
    int _quoteDepth = 0;
    QList<ListState> _lists;
    bool _itemPending = false;
    int _itemNumber = 0;
    TaskState _itemTask = TaskState::none;
    Block _pending;
    Block* _open = nullptr;
    bool _implicit = false;
    bool _continueParagraph = false;
    Block _table;
    bool _inHead = false;
    bool _inCell = false;
    Block _image;
    bool _inImage = false;
    QList<SpanState> _styles;
};

Builder run(const QByteArray& utf8) {
    Builder b(utf8.constData(), utf8.size());
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = kParserFlags;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Builder*>(u)->enterBlock(t, d); };
    parser.leave_block = [](MD_BLOCKTYPE t, void*, void* u) { return static_cast<Builder*>(u)->leaveBlock(t); };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Builder*>(u)->enterSpan(t, d); };
    parser.leave_span = [](MD_SPANTYPE t, void*, void* u) { return static_cast<Builder*>(u)->leaveSpan(t); };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
        return static_cast<Builder*>(u)->text(t, s, n);
    };
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &b);
    return b;
}

// Whether a line starting at `at` looks like a link reference definition
// ("[name]:" after any container marks). Generous: a false yes only costs a
// whole parse.
bool definesReference(QStringView text, qsizetype at) {
    const qsizetype n = text.size();
    while (at < n) {
        const QChar c = text[at];
        if (c == u' ' || c == u'\t' || c == u'>' || c == u'-' || c == u'*' || c == u'+' || c == u'.' || c == u')' ||
            (c >= u'0' && c <= u'9'))
            ++at;
        else
            break;
    }
    if (at >= n || text[at] != u'[') return false;
    qsizetype close = at + 1;
    while (close < n && text[close] != u']' && text[close] != u'\n') ++close;
    return close > at + 1 && close + 1 < n && text[close] == u']' && text[close + 1] == u':';
}

bool hasReferenceDefinition(QStringView text, qsizetype from, qsizetype to) {
    for (qsizetype at = from; at < to;) {
        if (definesReference(text, at)) return true;
        const qsizetype nl = text.indexOf(u'\n', at);
        if (nl < 0) break;
        at = nl + 1;
    }
    return false;
}

// UTF-16 length of the first `bytes` bytes of a UTF-8 text made from a QString.
qsizetype utf16Length(const char* utf8, qsizetype bytes) {
    qsizetype units = 0;
    for (qsizetype i = 0; i < bytes; ++i) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The blocks of text[from, to) parsed as a document of its own, with the
// UTF-16 offsets (in text) where its top-level blocks seem to start.
struct Piece {
    Document document;
    QList<qsizetype> starts;
};

Piece parsePiece(QStringView text, qsizetype from, qsizetype to = -1) {
    const QByteArray utf8 = text.sliced(from, (to < 0 ? text.size() : to) - from).toUtf8();
    Builder b = run(utf8);
    Piece piece{std::move(b.document), {}};
    piece.starts.reserve(b.topLevelStarts.size());
    qsizetype bytes = 0, units = 0;
    for (qsizetype start : b.topLevelStarts) {
        if (start < bytes) {  // unknown (-1), or out of order
            piece.starts << -1;
            continue;
        }
        units += utf16Length(utf8.constData() + bytes, start - bytes);
        bytes = start;
        piece.starts << from + units;
    }
    return piece;
}

// Appends a piece's blocks after the top-level blocks a document has.
void appendBlocks(Document& into, Document&& piece) {
    const int offset = into.topLevelCount;
    for (Block& b : piece.blocks) {
        b.topLevel += offset;
        into.blocks.append(std::move(b));
    }
    into.topLevelCount += piece.topLevelCount;
}

qsizetype lineStartOf(QStringView text, qsizetype at) {
    if (at <= 0) return 0;
    const qsizetype nl = text.lastIndexOf(u'\n', at - 1);
    return nl < 0 ? 0 : nl + 1;
}

qsizetype nextLineStart(QStringView text, qsizetype at) {
    const qsizetype nl = text.indexOf(u'\n', at);
    return nl < 0 ? text.size() : nl + 1;
}

}  // namespace

qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    constexpr qsizetype kPiece = 4096;
    qsizetype at = 0;
    while (at + kPiece <= n && std::memcmp(a.data() + at, b.data() + at, kPiece * sizeof(QChar)) == 0) at += kPiece;
    const qsizetype end = std::min(n, at + kPiece);
    return std::mismatch(a.data() + at, a.data() + end, b.data() + at).first - a.data();
}

namespace {

// The mark of a list item opening at a line start (its bullet, or the
// delimiter after its number), or 0 when the line opens none.
QChar itemMark(QStringView text, qsizetype at) {
    const qsizetype n = text.size();
    const auto spaceAt = [&](qsizetype i) { return i >= n || text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n'; };
    if (at >= n) return {};
    if ((text[at] == u'-' || text[at] == u'*' || text[at] == u'+') && spaceAt(at + 1)) return text[at];
    qsizetype i = at;
    while (i < n && i - at < 9 && text[i] >= u'0' && text[i] <= u'9') ++i;
    if (i == at || i >= n || (text[i] != u'.' && text[i] != u')') || !spaceAt(i + 1)) return {};
    return text[i];
}

// Whether the line at `at` could close a code block opened with `fence`.
bool mayCloseFence(QStringView text, qsizetype at, QChar fence) {
    qsizetype i = at;
    while (i < text.size() && i - at < 3 && text[i] == u' ') ++i;
    return i < text.size() && text[i] == fence;
}

// Whether a paragraph's text so far leaves nothing open that later text could
// close or join: none of its plain text is a literal emphasis, code, link or
// image mark (which a mark further on could still match) or a backslash.
bool closedInline(const InlineText& content) {
    for (const InlineRun& run : content.runs) {
        if (run.style & code) continue;
        for (qsizetype i = run.start; i < run.start + run.length; ++i) {
            switch (content.text[i].unicode()) {
            case u'*':
            case u'_':
            case u'~':
            case u'`':
            case u'[':
            case u']':
            case u'!':
            case u'<':
            case u'>':
            case u'\\': return false;
            default: break;
            }
        }
    }
    return true;
}

// Appends `piece` in `style` as the reader's builder does: joined to the last
// run when that has the same style and address.
void appendRun(InlineText& into, const QString& piece, unsigned style, const QString& href) {
    if (piece.isEmpty()) return;
    if (!into.runs.isEmpty() && into.runs.back().style == style && into.runs.back().href == href)
        into.runs.back().length += int(piece.size());
    else
        into.runs.append(InlineRun{int(into.text.size()), int(piece.size()), style, href});
    into.text += piece;
}

// Below this many characters of a block a restart inside it does not pay.
constexpr qsizetype kInnerSpan = 1024;

}  // namespace

Document parse(const QString& text) { return run(text.toUtf8()).document; }

bool IncrementalParser::referenceDefinitionBefore(const QString& text, qsizetype end) {
    if (_refScanned < end) {
        _refFound = _refFound || hasReferenceDefinition(text, _refScanned, end);
        _refScanned = end;
    }
    return _refFound;
}

// Checks the start of `block` as a restart point against the checked start
// `base` of `baseBlock`: text[base, start) and text[start, …) parsed apart
// give what text[base, …) gives. A wrong guess of the start (a list item or a
// code span whose first text stands on a later line) may be helped by
// starting a line or two earlier.
bool IncrementalParser::checkStart(const QString& text, int block, qsizetype base, int baseBlock) {
    const Piece whole = parsePiece(text, base);
    qsizetype at = _starts[block].at;
    for (int tries = 0; tries < 3 && at > base; ++tries) {
        Piece head = parsePiece(text, base, at);
        if (head.document.topLevelCount == block - baseBlock) {
            Piece rest = parsePiece(text, at);
            appendBlocks(head.document, std::move(rest.document));
            if (head.document.blocks == whole.document.blocks) {
                _starts[block] = Start{at, true};
                return true;
            }
        }
        at = lineStartOf(text, at - 1);
    }
    return false;
}

const Document& IncrementalParser::parse(const QString& text) {
    const bool primed = !_starts.isEmpty() || !_text.isEmpty();
    if (primed && text == _text) {
        _firstChanged = int(_document.blocks.size());
        _incremental = true;
        _parsedFrom = text.size();
        _unchangedRows = 0;
        return _document;
    }
    // The first changed character, and the start of its line.
    const qsizetype same = primed ? commonPrefix(text, _text) : 0;
    // The start of the old text's last line is known: a change after it is on that line.
    qsizetype changedLine = 0;
    if (primed && _lastLine <= same) {
        changedLine = _lastLine;
    } else {
        changedLine = lineStartOf(text, same);
    }
    {
        const qsizetype nl = QStringView(text).sliced(same).lastIndexOf(u'\n');
        _lastLine = nl < 0 ? changedLine : same + nl + 1;
    }
    if (_refScanned > changedLine) {
        _refScanned = 0;
        _refFound = false;
    }
    const bool references =
        referenceDefinitionBefore(text, changedLine) || hasReferenceDefinition(text, changedLine, text.size());

    // A restart inside the block that grows, while the text before it stands.
    const bool innerUsable = primed && !references && _inner.kind != Inner::Kind::none &&
                             _inner.block < _document.topLevelCount &&
                             (_inner.kind == Inner::Kind::paragraph ? _inner.at < same : _inner.at <= same);
    if (innerUsable) {
        QList<Block> blocks;
        int topLevels = 0;
        QList<qsizetype> starts;
        qsizetype keep = 0;
        while (keep < _document.blocks.size() && _document.blocks[keep].topLevel < _inner.block) ++keep;
        // The table's rows are changed in place from the kept ones when the
        // last parse made them so (a view that shows them lets go of them first).
        QList<TableRow> rows;
        const bool reuse = _inner.kind == Inner::Kind::table && _rowsFromInner && keep < _document.blocks.size() &&
                           _document.blocks[keep].kind == BlockKind::table;
        if (reuse) rows = std::move(_document.blocks[keep].rows);
        if (parseInner(text, _inner, blocks, topLevels, starts, reuse ? &rows : nullptr)) {
            if (_inner.kind == Inner::Kind::list) keep += _inner.keptBlocks;
            _document.blocks.resize(keep);
            for (Block& b : blocks) {
                b.topLevel += _inner.block;
                _document.blocks.append(std::move(b));
            }
            _document.topLevelCount = _inner.block + topLevels;
            _starts.resize(_inner.block + 1);
            for (qsizetype i = 1; i < starts.size(); ++i) _starts << Start{starts[i], false};
            _firstChanged = int(keep);
            _incremental = true;
            _parsedFrom = _inner.at;
            _rowsFromInner = _inner.kind == Inner::Kind::table;
            _unchangedRows = _rowsFromInner ? int(_inner.rows.size()) : 0;
            _text = text;
            placeInner(text);
            return _document;
        }
        if (reuse) _document.blocks[keep].rows = std::move(rows);
    }
    _inner = {};
    _rowsFromInner = false;
    _unchangedRows = 0;

    // The last checked block start before the changed line.
    int restart = 0;
    qsizetype from = 0;
    if (primed) {
        for (int m = int(_starts.size()) - 1; m > 0; --m) {
            if (_starts[m].at < 0 || _starts[m].at >= changedLine) continue;
            if (!_starts[m].checked) {
                int baseBlock = m - 1;
                while (baseBlock > 0 && !(_starts[baseBlock].checked && _starts[baseBlock].at >= 0)) --baseBlock;
                const qsizetype base = baseBlock > 0 ? _starts[baseBlock].at : 0;
                if (!checkStart(text, m, base, baseBlock)) {
                    _starts[m].at = -1;
                    continue;
                }
            }
            restart = m;
            from = _starts[m].at;
            break;
        }
    }
    if (restart > 0 && references) {
        restart = 0;
        from = 0;
    }

    Piece tail = parsePiece(text, from);
    qsizetype keep = 0;
    while (restart > 0 && keep < _document.blocks.size() && _document.blocks[keep].topLevel < restart) ++keep;
    if (restart == 0) {
        _document = Document{};
        _starts.clear();
    } else {
        _document.blocks.resize(keep);
        _document.topLevelCount = restart;
        _starts.resize(restart + 1);  // the restart block keeps its checked start
    }
    for (qsizetype i = restart == 0 ? 0 : 1; i < tail.starts.size(); ++i) _starts << Start{tail.starts[i], false};
    if (restart == 0 && !_starts.isEmpty()) _starts[0] = Start{0, true};
    appendBlocks(_document, std::move(tail.document));
    _firstChanged = int(keep);
    _incremental = restart > 0;
    _parsedFrom = from;
    _text = text;
    if (!references) placeInner(text);
    return _document;
}

bool IncrementalParser::parseInner(const QString& text, const Inner& inner, QList<Block>& blocks, int& topLevels,
                                   QList<qsizetype>& starts, QList<TableRow>* reuse) const {
    if (inner.at >= text.size()) return false;
    if (inner.kind == Inner::Kind::list && itemMark(text, inner.at) != inner.context.front()) return false;
    if (inner.kind == Inner::Kind::code && mayCloseFence(text, inner.at, inner.context.front())) return false;
    const QString combined =
        (inner.kind == Inner::Kind::list ? QString() : inner.context) + QStringView(text).sliced(inner.at).toString();
    const qsizetype shift = inner.at - (combined.size() - (text.size() - inner.at));
    Piece tail = parsePiece(combined, 0);
    if (tail.document.blocks.isEmpty()) return false;
    Block& first = tail.document.blocks.front();
    if (first.topLevel != 0 || first.quoteDepth != 0) return false;
    switch (inner.kind) {
    case Inner::Kind::table:
        if (first.kind != BlockKind::table || first.listDepth != 0 || first.rows.isEmpty() ||
            inner.rows.isEmpty() || !(first.rows.front() == inner.rows.front()))
            return false;
        if (reuse && reuse->size() >= inner.rows.size()) {
            QList<TableRow> rows = std::move(*reuse);
            rows.resize(inner.rows.size());
            rows.append(first.rows.cbegin() + 1, first.rows.cend());
            first.rows = std::move(rows);
        } else {
            QList<TableRow> rows;
            rows.reserve(inner.rows.size() + first.rows.size() - 1);
            rows.append(inner.rows.cbegin(), inner.rows.cend());
            rows.append(first.rows.cbegin() + 1, first.rows.cend());
            first.rows = std::move(rows);
        }
        break;
    case Inner::Kind::code:
        if (first.kind != BlockKind::code || first.listDepth != 0) return false;
        first.code = inner.code + first.code;
        break;
    case Inner::Kind::paragraph: {
        if (first.kind != BlockKind::paragraph || first.listDepth != 0 || first.opensListItem) return false;
        InlineText joined = inner.head;
        appendRun(joined, QStringLiteral(" "), plain, {});
        for (const InlineRun& run : first.content.runs)
            appendRun(joined, first.content.text.mid(run.start, run.length), run.style, run.href);
        first.content = std::move(joined);
        break;
    }
    case Inner::Kind::list: {
        if (!first.opensListItem || first.listDepth != 1) return false;
        const int delta = inner.itemNumber - first.itemNumber;
        for (Block& b : tail.document.blocks)
            if (b.topLevel == 0 && b.listDepth == 1 && b.opensListItem) b.itemNumber += delta;
        break;
    }
    case Inner::Kind::none: return false;
    }
    blocks = std::move(tail.document.blocks);
    topLevels = tail.document.topLevelCount;
    starts.clear();
    for (qsizetype at : tail.starts) starts << (at < 0 || at + shift < inner.at ? -1 : at + shift);
    return true;
}

void IncrementalParser::placeInner(const QString& text) {
    const int m = _document.topLevelCount - 1;
    if (_inner.kind != Inner::Kind::none) {
        if (text.size() - _inner.at < 2 * kInnerSpan) return;  // still near the end
        if (_inner.block != m) {  // the block ended: the top-level restarts take over
            _inner = {};
    _rowsFromInner = false;
    _unchangedRows = 0;
            return;
        }
    }
    if (m < 0 || m >= _starts.size() || _starts[m].at < 0) return;
    const qsizetype start = _starts[m].at;
    if (_innerTried > text.size()) _innerTried = -1;
    if (text.size() - start < kInnerSpan || text.size() < _innerTried + kInnerSpan) return;
    _innerTried = text.size();
    if (!_starts[m].checked) {
        // The top-level restarts check a start once its line is done; a
        // block after an empty line (one long line, say) is checked now: no
        // later text can join it to the block before.
        if (start < 2 || text[start - 1] != u'\n' || text[start - 2] != u'\n') return;
        int baseBlock = m - 1;
        while (baseBlock > 0 && !(_starts[baseBlock].checked && _starts[baseBlock].at >= 0)) --baseBlock;
        if (!checkStart(text, m, baseBlock > 0 ? _starts[baseBlock].at : 0, baseBlock)) return;
    }
    qsizetype fb = _document.blocks.size();
    while (fb > 0 && _document.blocks[fb - 1].topLevel == m) --fb;
    if (fb == _document.blocks.size()) return;
    const Block& b = _document.blocks[fb];
    const bool alone = fb + 1 == _document.blocks.size();
    if (b.quoteDepth != 0) return;

    Inner inner;
    inner.block = m;
    const qsizetype lastLine = lineStartOf(text, text.size() - 1);
    // The piece of the block from its start: what the candidate must give.
    const Piece whole = parsePiece(text, start);
    if (whole.document.blocks.isEmpty()) return;
    const Block& w = whole.document.blocks.front();
    if (b.kind == BlockKind::table && b.listDepth == 0 && alone) {
        const qsizetype body = nextLineStart(text, nextLineStart(text, start));
        if (lastLine < body) return;
        inner.kind = Inner::Kind::table;
        inner.at = lastLine;
        inner.context = text.mid(start, body - start);
        const qsizetype kept = 1 + QStringView(text).sliced(body, lastLine - body).count(u'\n');
        if (w.kind != BlockKind::table || w.rows.size() < kept) return;
        inner.rows = w.rows.mid(0, kept);
    } else if (b.kind == BlockKind::code && b.listDepth == 0 && alone &&
               (text[start] == u'`' || text[start] == u'~')) {
        const qsizetype body = nextLineStart(text, start);
        if (lastLine < body || mayCloseFence(text, lastLine, text[start])) return;
        inner.kind = Inner::Kind::code;
        inner.at = lastLine;
        inner.context = text.mid(start, body - start);
        const qsizetype lines = QStringView(text).sliced(body, lastLine - body).count(u'\n');
        qsizetype cut = 0;
        for (qsizetype i = 0; i < lines; ++i) {
            const qsizetype nl = w.code.indexOf(u'\n', cut);
            if (nl < 0) return;
            cut = nl + 1;
        }
        inner.code = w.code.left(cut);
    } else if (b.listDepth == 1 && b.opensListItem && itemMark(text, start).unicode()) {
        // The last line opening an item of the list, not far back.
        qsizetype at = lastLine;
        for (int lines = 0; at > start && lines < 64 && !itemMark(text, at).unicode(); ++lines)
            at = lineStartOf(text, at - 1);
        if (at <= start || itemMark(text, at) != itemMark(text, start)) return;
        inner.kind = Inner::Kind::list;
        inner.at = at;
        inner.context = QString(itemMark(text, at));
        const Piece head = parsePiece(text, start, at);
        inner.keptBlocks = int(head.document.blocks.size());
        if (inner.keptBlocks >= whole.document.blocks.size()) return;
        inner.itemNumber = whole.document.blocks[inner.keptBlocks].itemNumber;
    } else if (b.kind == BlockKind::paragraph && b.listDepth == 0 && !b.opensListItem && alone) {
        // The last word start, well before the end, after a single space or line break.
        qsizetype at = text.size() - 64;
        const qsizetype low = std::max(start + 2, text.size() - kInnerSpan);
        while (at > low && !(text[at].isLetter() && (text[at - 1] == u' ' || text[at - 1] == u'\n') &&
                             !text[at - 2].isSpace() && text[at - 2] != u'\\'))
            --at;
        if (at <= low) return;
        const Piece head = parsePiece(text, start, at);
        if (head.document.blocks.size() != 1) return;
        const Block& h = head.document.blocks.front();
        if (h.kind != BlockKind::paragraph || h.listDepth != 0 || h.quoteDepth != 0 || !closedInline(h.content))
            return;
        inner.kind = Inner::Kind::paragraph;
        inner.at = at;
        inner.head = h.content;
    } else {
        return;
    }
    // The candidate holds if the block's piece parses the same through it.
    QList<Block> blocks;
    int topLevels = 0;
    QList<qsizetype> starts;
    if (!parseInner(text, inner, blocks, topLevels, starts)) return;
    if (inner.kind == Inner::Kind::list) blocks = whole.document.blocks.mid(0, inner.keptBlocks) + blocks;
    if (topLevels != whole.document.topLevelCount || blocks != whole.document.blocks) return;
    _inner = std::move(inner);
}

}  // namespace orvina::markdown
