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
        return _document;
    }
    // The first changed character, and the start of its line.
    qsizetype same = 0;
    if (primed) {
        const qsizetype n = std::min(text.size(), _text.size());
        const QChar* a = text.constData();
        const QChar* b = _text.constData();
        same = std::mismatch(a, a + n, b).first - a;
    }
    const qsizetype changedLine = lineStartOf(text, same);
    if (_refScanned > changedLine) {
        _refScanned = 0;
        _refFound = false;
    }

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
    if (restart > 0 && (referenceDefinitionBefore(text, from) || hasReferenceDefinition(text, from, text.size()))) {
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
    _text = text;
    return _document;
}

}  // namespace orvina::markdown
