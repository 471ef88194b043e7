#include "src/components/markdown/markdown_document.h"

#include <QRegularExpression>

#include <md4c.h>

namespace orvina::markdown {

namespace {

constexpr unsigned kParserFlags = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS |
                                  MD_FLAG_NOHTML;

QString decodeEntity(const QString& entity) {
    static const QHash<QString, QString> named{{"&amp;", "&"},   {"&lt;", "<"},     {"&gt;", ">"},
                                               {"&quot;", "\""}, {"&apos;", "'"},   {"&nbsp;", QString(QChar(0xA0))},
                                               {"&copy;", "\u00A9"}, {"&reg;", "\u00AE"}, {"&mdash;", "\u2014"},
                                               {"&ndash;", "\u2013"}, {"&hellip;", "\u2026"}};
    if (entity.startsWith(QLatin1String("&#"))) {
        bool ok = false;
        const bool hex = entity.size() > 3 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    return named.value(entity, entity);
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
            case MD_BLOCK_QUOTE: closeImplicit(); ++_quoteDepth; break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                closeImplicit();
                _lists.push_back({type == MD_BLOCK_OL, type == MD_BLOCK_OL ? int(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start) : 0});
                break;
            case MD_BLOCK_LI: {
                closeImplicit();
                auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                _itemPending = true;
                _itemTask = !d->is_task ? TaskState::none
                            : (d->task_mark == 'x' || d->task_mark == 'X') ? TaskState::checked
                                                                            : TaskState::unchecked;
                if (!_lists.isEmpty()) _itemNumber = _lists.back().next++;
                break;
            }
            case MD_BLOCK_HR: closeImplicit(); pushBlock(newBlock(BlockKind::rule)); break;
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
            case MD_BLOCK_P: closeImplicit(); openText(BlockKind::paragraph); break;
            case MD_BLOCK_TABLE: closeImplicit(); _table = newBlock(BlockKind::table); break;
            case MD_BLOCK_THEAD: _inHead = true; break;
            case MD_BLOCK_TBODY: _inHead = false; break;
            case MD_BLOCK_TR: _table.rows.append(TableRow{{}, _inHead}); break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD: {
                auto* d = static_cast<MD_BLOCK_TD_DETAIL*>(detail);
                const Qt::Alignment align = d->align == MD_ALIGN_CENTER ? Qt::AlignHCenter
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
            case MD_BLOCK_QUOTE: closeImplicit(); --_quoteDepth; break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL: closeImplicit(); if (!_lists.isEmpty()) _lists.pop_back(); break;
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
            case MD_BLOCK_TABLE: pushBlock(_table); _table = {}; break;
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
                if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) href.prepend(QLatin1String("http://"));
                else if (!href.contains(QLatin1Char(':')) && href.contains(QLatin1Char('@'))) href.prepend(QLatin1String("mailto:"));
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
        if (_open->kind == BlockKind::code) _open->code += piece;
        else append(_open->content, piece);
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
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) { return static_cast<Builder*>(u)->text(t, s, n); };
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &b);
    return b;
}

// A line that defines a link reference ("[name]: address"), which later
// text anywhere can use.
bool hasReferenceDefinition(const QByteArray& utf8) {
    static const QRegularExpression re(QStringLiteral("(^|\\n)[ >]*\\[[^\\]\\n]+\\]:"));
    return utf8.contains("]:") && re.match(QString::fromUtf8(utf8)).hasMatch();
}

}  // namespace

Document parse(const QString& text) { return run(text.toUtf8()).document; }

const Document& IncrementalParser::parse(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    const int last = _document.topLevelCount - 1;
    const bool extends = !_utf8.isEmpty() && utf8.size() >= _utf8.size() && utf8.startsWith(_utf8);
    if (extends && utf8.size() == _utf8.size()) {
        _firstChanged = int(_document.blocks.size());
        _incremental = true;
        return _document;
    }
    if (extends && last >= 0 && _topLevelStarts[last] >= 0 && !hasReferenceDefinition(utf8)) {
        const qsizetype start = _topLevelStarts[last];
        Builder tail = run(utf8.mid(start));
        qsizetype keep = 0;
        while (keep < _document.blocks.size() && _document.blocks[keep].topLevel < last) ++keep;
        _document.blocks.resize(keep);
        for (Block& b : tail.document.blocks) {
            b.topLevel += last;
            _document.blocks.append(std::move(b));
        }
        _topLevelStarts.resize(last);
        for (qsizetype s : tail.topLevelStarts) _topLevelStarts << (s < 0 ? -1 : s + start);
        _document.topLevelCount = last + tail.document.topLevelCount;
        _firstChanged = int(keep);
        _incremental = true;
    } else {
        Builder full = run(utf8);
        _document = std::move(full.document);
        _topLevelStarts = std::move(full.topLevelStarts);
        _firstChanged = 0;
        _incremental = false;
    }
    _utf8 = std::move(utf8);
    return _document;
}

}  // namespace orvina::markdown
