#include "src/components/markdown/markdown_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <utility>

#include "platform/core/clock.h"

#include "src/components/buttons/icon_buttons.h"
#include "src/components/focus_order.h"
#include "src/components/markdown/image_view.h"
#include "src/components/read_only_text_accessible.h"

namespace orvina::markdown {

bool openLinkAddress(const QString& href) {
    return openAddress(QUrl(href, QUrl::StrictMode));
}

namespace {

QTextCharFormat runFormat(unsigned style, const TextStyle& base, const MarkdownConfig& config) {
    TextStyle s = base;
    if (style & code) {
        s.font = config.code->textStyle.font;
        s.color = config.code->textStyle.color;
        s.background = config.code->textStyle.background;
    }
    if (style & link) {
        // The underline is drawn by the view, in the link style's colour and thickness.
        const TextStyle& l = config.link->textStyle;
        s.font = l.font;
        s.color = l.color;
        s.underline = false;
    }
    QTextCharFormat f = s.format();
    if (style & bold) f.setFontWeight(QFont::Bold);
    if (style & italic) f.setFontItalic(true);
    if (style & strike) f.setFontStrikeOut(true);
    return f;
}

// The formats of the runs from `fromRun` on.
QList<QTextLayout::FormatRange> formatsOf(const InlineText& content, const TextStyle& base,
                                          const MarkdownConfig& config, qsizetype fromRun = 0) {
    QList<QTextLayout::FormatRange> out;
    out.reserve(content.runs.size() - fromRun);
    for (qsizetype i = fromRun; i < content.runs.size(); ++i) {
        const InlineRun& run = content.runs[i];
        QTextLayout::FormatRange r;
        r.start = run.start;
        r.length = run.length;
        r.format = runFormat(run.style, base, config);
        out << r;
    }
    return out;
}

QString hrefAt(const InlineText& content, int pos) {
    for (const InlineRun& run : content.runs)
        if ((run.style & link) && pos >= run.start && pos < run.start + run.length) return run.href;
    return {};
}

const QColor kSelection = QColor(0x21, 0x96, 0xF3, 77);

// Whether two blocks differ in their text (content) at most.
bool sameButContent(const Block& a, const Block& b) {
    return a.kind == b.kind && a.headingLevel == b.headingLevel && a.listDepth == b.listDepth &&
           a.opensListItem == b.opensListItem && a.orderedList == b.orderedList && a.itemNumber == b.itemNumber &&
           a.task == b.task && a.quoteDepth == b.quoteDepth && a.topLevel == b.topLevel && a.code.isEmpty() &&
           b.code.isEmpty() && a.rows.isEmpty() && b.rows.isEmpty() && a.imageSource.isEmpty() &&
           b.imageSource.isEmpty();
}

// Column widths for the widest cell of each column: all of them when the
// table fits; otherwise columns narrower than an equal share of the room
// left keep their width and the wider ones share the rest equally (so a
// growing cell of a wide column leaves the other columns as they are).
QList<qreal> columnWidths(const QList<qreal>& widest, qreal room) {
    qreal total = 0;
    for (qreal w : widest) total += w;
    if (total <= room || widest.isEmpty()) return widest;
    QList<int> order(widest.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return widest[a] < widest[b]; });
    QList<qreal> out = widest;
    qreal left = std::max<qreal>(room, 0);
    int count = int(order.size());
    int i = 0;
    for (; i < order.size() && widest[order[i]] <= left / count; ++i, --count) left -= widest[order[i]];
    for (; i < order.size(); ++i) out[order[i]] = std::max<qreal>(std::floor(left / count), 1);
    return out;
}

// A piece of a Markdown view for assistive technology that has no widget
// of its own and no children: its parent is the view.
class ViewPieceAccessible : public QAccessibleInterface {
public:
    explicit ViewPieceAccessible(MarkdownView* view) : _view(view) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<MarkdownView> _view;
};

// A link of a Markdown view for assistive technology: its text, its place
// and a press action that opens it as a click does.
class LinkAccessible : public ViewPieceAccessible, public QAccessibleActionInterface {
public:
    LinkAccessible(MarkdownView* view, int index) : ViewPieceAccessible(view), _index(index) {}
    bool isValid() const override { return _view && _index < _view->links().size(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const auto link = _view->links().at(_index);
        if (t == QAccessible::Name) return link.text;
        if (t == QAccessible::Value || t == QAccessible::Description) return link.href;
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = _view->links().at(_index).rect;
        return QRect(_view->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.linked = true;
        if (isValid() && !regionInSight(_view).intersects(_view->links().at(_index).rect)) s.offscreen = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            const QString href = _view->links().at(_index).href;
            emit _view->linkActivated(href);
            openLinkAddress(href);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int _index;
};

// A text block (paragraph, heading, list item, quote, table) of a Markdown
// view for assistive technology: a paragraph whose text a reader's text
// navigation moves through.
class BlockAccessible : public ViewPieceAccessible, public ReadOnlyTextAccessible {
public:
    BlockAccessible(MarkdownView* view, int block) : ViewPieceAccessible(view), _block(block) {}
    bool isValid() const override { return _view && _block < _view->blockCount(); }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? readText() : QString(); }
    QRect rect() const override { return readRect(); }
    QAccessible::Role role() const override { return QAccessible::Paragraph; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        s.multiLine = true;
        if (isValid() && !regionInSight(_view).intersects(_view->blockRect(_block))) s.offscreen = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }
    QString readText() const override { return isValid() ? _view->blockText(_block).trimmed() : QString(); }
    QRect readRect() const override {
        if (!isValid()) return {};
        const QRect r = _view->blockRect(_block);
        return QRect(_view->mapToGlobal(r.topLeft()), r.size());
    }

private:
    int _block;
};

// The view for assistive technology: static text holding the message's
// plain text; its children are its blocks in order (text blocks as
// paragraphs, code blocks and images as their views), then its links.
class MarkdownAccessible : public QAccessibleWidget {
public:
    explicit MarkdownAccessible(MarkdownView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}
    ~MarkdownAccessible() override {
        for (QAccessible::Id id : _linkIds) QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : _blockIds)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return view()->plainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (outOfSight(view())) s.offscreen = true;
        return s;
    }
    int childCount() const override { return int(blocks().size() + view()->links().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> pieces = blocks();
        if (index >= 0 && index < pieces.size()) return pieces[index];
        const int link = index - int(pieces.size());
        if (link < 0 || link >= view()->links().size()) return nullptr;
        while (_linkIds.size() <= link) {
            auto* iface = new LinkAccessible(view(), int(_linkIds.size()));
            _linkIds << QAccessible::registerAccessibleInterface(iface);
        }
        return QAccessible::accessibleInterface(_linkIds[link]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<QAccessibleInterface*> pieces = blocks();
        if (const int at = int(pieces.indexOf(const_cast<QAccessibleInterface*>(child))); at >= 0) return at;
        for (int i = 0; i < _linkIds.size(); ++i)
            if (QAccessible::accessibleInterface(_linkIds[i]) == child) return int(pieces.size()) + i;
        return -1;
    }

private:
    MarkdownView* view() const { return static_cast<MarkdownView*>(widget()); }
    // The blocks in order: a paragraph for each text block, the view of
    // each code block or image; rules and empty blocks are left out.
    QList<QAccessibleInterface*> blocks() const {
        QList<QAccessibleInterface*> out;
        for (int i = 0; i < view()->blockCount(); ++i) {
            if (QWidget* embedded = view()->blockView(i)) {
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(embedded)) out << iface;
                continue;
            }
            if (view()->blockText(i).trimmed().isEmpty()) continue;
            while (_blockIds.size() <= i) _blockIds << 0;
            if (!_blockIds[i]) _blockIds[i] = QAccessible::registerAccessibleInterface(new BlockAccessible(view(), i));
            out << QAccessible::accessibleInterface(_blockIds[i]);
        }
        return out;
    }
    mutable QList<QAccessible::Id> _linkIds;
    mutable QList<QAccessible::Id> _blockIds;
};

QAccessibleInterface* markdownAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MarkdownView*>(object)) return new MarkdownAccessible(view);
    return nullptr;
}

}  // namespace

struct MarkdownView::Item {
    Block block;
    enum class Type { text, rule, table, widget } type = Type::text;
    std::unique_ptr<RichTextLayout> text;
    std::unique_ptr<RichTextLayout> marker;
    QPointer<QWidget> widget;
    std::vector<std::vector<std::unique_ptr<RichTextLayout>>> cells;
    // Per row, the widest unwrapped cell (padding included) of each column
    // in that row and the rows above it.
    QList<QList<qreal>> widestUpTo;
    QList<qreal> columns;
    QList<qreal> rowHeights;
    int columnsFor = -1;  // the width the columns were found for
    int keptRows = 0;     // rows taken over from the previous build, laid out at `columns`
    int stableRows = 0;   // rows the last layout left where they were
    qreal changedTop = 0;  // from the content's top, where the last build changed what it shows
    bool carried = false;  // built from the previous build of the block
    QPointF origin;  // top left of the content
    QSizeF size;
    qreal natural = 0;  // width the content wants, its indent included
    int indent = 0;
    int laidOutFor = -1;
};

struct MarkdownView::Unit {
    int item;
    int row = -1;
    int col = -1;
    RichTextLayout* layout = nullptr;
    SelectableView* view = nullptr;
    QPointF origin{};
    QRectF rect{};
    int selStart = 0;
    int selEnd = 0;
};

MarkdownView::MarkdownView(platform::Clock& clock, MarkdownConfig config, QWidget* parent)
    : QWidget(parent), _clock(clock), _config(std::move(config)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(markdownAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
}

MarkdownView::~MarkdownView() = default;

void MarkdownView::setMaxWidth(int width) {
    if (width == _maxWidth) return;
    _maxWidth = std::max(width, 1);
    for (auto& item : _items) item->laidOutFor = -1;
    for (auto& item : _items) layoutItem(*item);
    place(0);
}

void MarkdownView::setSelectable(bool selectable) {
    _selectable = selectable;
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    if (!selectable) clearSelection();
}

void MarkdownView::setBlockPadding(int padding) {
    _blockPadding = padding;
    place(0);
}

void MarkdownView::setMarkdown(const QString& text) {
    if (_deferring) {
        _pendingText = text;
        return;
    }
    QElapsedTimer timer;
    timer.start();
    _rebuiltChars = 0;
    const int first = applyMarkdown(text);
    // A rebuild that laid out a huge text anew (a paragraph, the cells of a
    // table relaid for new column widths) costs time in proportion to it:
    // after one, the next rebuild waits three times as long and takes the
    // newest text, so a fast stream leaves the event loop at least three
    // quarters of its time. Growing blocks lay out only their changed end,
    // and code blocks update line by line, so they do not count.
    if (first < 0 || _rebuiltChars < kLargeRebuild) return;
    _deferring = true;
    const qint64 pause = std::max<qint64>(3 * timer.elapsed(), 16);
    _clock.after(std::chrono::milliseconds(pause), this, [this] {
        _deferring = false;
        if (!_pendingText) return;
        const QString pending = *std::exchange(_pendingText, std::nullopt);
        setMarkdown(pending);
    });
}

int MarkdownView::applyMarkdown(const QString& text) {
    if (text == _text && !_items.empty()) return -1;
    _text = text;
    // A table at the end lets go of its rows while the parser changes them
    // (in place, when no one else holds them); it takes them back if unchanged.
    const int last = int(_items.size()) - 1;
    const bool released = last >= 0 && _items[last]->type == Item::Type::table;
    if (released) {
        // Its last rows are kept aside, to tell which of the rows after the parser's point stand.
        QList<TableRow>& rows = _items[last]->block.rows;
        _releasedFrom = std::max<qsizetype>(rows.size() - 64, 0);
        _releasedTail = rows.mid(_releasedFrom);
        rows = {};
    }
    const Document& doc = _parser.parse(text);
    int first = std::min<int>(_parser.firstChangedBlock(), int(_items.size()));
    if (released && last < first) _items[last]->block.rows = doc.blocks[last].rows;
    _carriedRows = released && last == first && _parser.firstChangedBlock() == first ? _parser.unchangedRows() : -1;
    if (_carriedRows < 0) _releasedTail = {};
    // Blocks the parse made anew but that came out the same keep their layout.
    while (first < int(_items.size()) && first < int(doc.blocks.size()) && _items[first]->block == doc.blocks[first])
        ++first;
    if (first == int(_items.size()) && first == int(doc.blocks.size())) {
        _lastChanged = {};
        return -1;
    }
    QList<QWidget*> reuse;
    for (size_t i = first; i < _items.size(); ++i)
        reuse << (_items[i]->block.kind == BlockKind::code ? _items[i]->widget.data() : nullptr);
    rebuildFrom(first, reuse);
    return first;
}

void MarkdownView::refreshCodeBlocks() {
    if (!_config.pre->wrapper) return;
    for (auto& item : _items) {
        if (item->block.kind != BlockKind::code || !item->widget) continue;
        QWidget* view = _config.pre->wrapper(_clock, item->widget, item->block.code, item->block.language);
        if (view != item->widget) {
            delete item->widget;
            item->widget = view;
            view->setParent(this);
        }
        item->laidOutFor = -1;
        layoutItem(*item);
    }
    place(0);
}

void MarkdownView::rebuildFrom(int first, const QList<QWidget*>& reuse) {
    const Document& doc = _parser.document();
    // The selected text's units may be made anew: what precedes each end is
    // noted, so the ends stay only where the new text still reads the same.
    const auto prefixOf = [this](Caret c) {
        return c.unit >= 0 && c.unit < int(_units.size()) ? unitText(c.unit).left(c.pos) : QString();
    };
    _heldPrefixes = {prefixOf(_anchor), prefixOf(_focus)};
    const int oldTop = first < int(_items.size()) ? int(_items[first]->origin.y()) : height();
    QList<QWidget*> unused = reuse;
    std::vector<std::unique_ptr<Item>> kept;
    for (int i = 0; i < first; ++i) kept.push_back(std::move(_items[i]));
    // The previous views of code blocks go, in order, to the new code blocks.
    int nextReuse = 0;
    // The first changed block, a table or a text grown at its end, is built
    // from its previous build: unchanged rows and the laid-out start of the text stay.
    Item* carried = first < int(_items.size()) ? _items[first].get() : nullptr;
    const QPointF carriedOrigin = carried ? carried->origin : QPointF();
    for (int i = first; i < int(doc.blocks.size()); ++i) {
        QWidget* previous = nullptr;
        if (doc.blocks[i].kind == BlockKind::code) {
            while (nextReuse < unused.size() && !unused[nextReuse]) ++nextReuse;
            if (nextReuse < unused.size()) previous = unused[nextReuse++];
        }
        auto item = makeItem(doc.blocks[i], previous, i == first ? carried : nullptr);
        if (previous && item->widget == previous) unused.removeOne(previous);
        kept.push_back(std::move(item));
    }
    // Views of the replaced blocks that no new block took over go.
    for (size_t i = first; i < _items.size(); ++i) {
        if (!_items[i] || !_items[i]->widget) continue;
        bool stillUsed = false;
        for (size_t k = first; k < kept.size(); ++k) stillUsed |= kept[k]->widget == _items[i]->widget;
        if (!stillUsed) delete _items[i]->widget;
    }
    _items = std::move(kept);
    for (size_t i = first; i < _items.size(); ++i) _rebuiltChars += layoutItem(*_items[i]);
    // Units of the blocks before stay, and those of a carried table's rows that stood still.
    size_t keepUnits = 0;
    while (keepUnits < _units.size() && _units[keepUnits].item < first) ++keepUnits;
    const Item* head = first < int(_items.size()) ? _items[first].get() : nullptr;
    if (head && head->carried && head->type == Item::Type::table)
        for (int r = 0; r < head->stableRows; ++r) keepUnits += head->cells[r].size();
    place(first, keepUnits);
    int top = std::min(oldTop, first < int(_items.size()) ? int(_items[first]->origin.y()) : height()) - _blockPadding;
    // A carried block that stayed in place changed only from its changedTop down.
    if (head && head->carried && head->origin == carriedOrigin) top = int(std::floor(head->origin.y() + head->changedTop));
    _lastChanged = QRect(0, top, width(), height());
    // A code view updated in place at the end may know the smaller part that changed.
    if (first + 1 == int(_items.size()) && _items[first]->widget && reuse.contains(_items[first]->widget.data())) {
        if (auto* view = dynamic_cast<SelectableView*>(_items[first]->widget.data()))
            if (const auto area = view->lastChangedArea())
                _lastChanged = area->translated(_items[first]->widget->pos()) |
                               QRect(0, _items[first]->widget->geometry().bottom(), width(), height());
    }
    update(_lastChanged);
}

TextStyle MarkdownView::styleOf(const Block& block) const {
    TextStyle s = _config.p->textStyle;
    if (block.kind == BlockKind::heading) s = _config.h[std::clamp(block.headingLevel, 1, 6) - 1]->style();
    if (block.kind == BlockKind::code) s = _config.pre->textStyle;
    if (block.quoteDepth > 0 && _config.blockquote->textColor.isValid()) s.color = _config.blockquote->textColor;
    return s;
}

int MarkdownView::indentOf(const Block& block) const {
    const auto& q = *_config.blockquote;
    return block.listDepth * _config.list->marginLeft + block.quoteDepth * (q.sideWidth + q.padding.left());
}

std::unique_ptr<MarkdownView::Item> MarkdownView::makeItem(const Block& block, QWidget* reuse, Item* previous) {
    auto item = std::make_unique<Item>();
    item->block = block;
    item->indent = indentOf(block);
    const TextStyle base = styleOf(block);
    switch (block.kind) {
    case BlockKind::rule: item->type = Item::Type::rule; break;
    case BlockKind::table: {
        item->type = Item::Type::table;
        // Rows the previous build showed the same keep their cells.
        qsizetype same = 0;
        if (previous && previous->type == Item::Type::table && previous->indent == item->indent) {
            // A table that let go of its rows for the parse learns from it how many stand.
            if (_carriedRows >= 0) {
                same = std::min<qsizetype>({_carriedRows, qsizetype(previous->cells.size()), block.rows.size()});
                while (same >= _releasedFrom && same - _releasedFrom < _releasedTail.size() &&
                       same < qsizetype(previous->cells.size()) && same < block.rows.size() &&
                       _releasedTail[same - _releasedFrom] == block.rows[same])
                    ++same;
            }
            while (_carriedRows < 0 && same < previous->block.rows.size() && same < block.rows.size() &&
                   previous->block.rows[same] == block.rows[same])
                ++same;
            item->cells = std::move(previous->cells);
            item->cells.resize(same);
            item->widestUpTo = std::move(previous->widestUpTo);
            item->widestUpTo.resize(same);
            item->columns = previous->columns;
            item->rowHeights = std::move(previous->rowHeights);
            item->rowHeights.resize(same);
            item->columnsFor = previous->columnsFor;
            item->keptRows = int(same);
            item->carried = true;
        }
        const auto& t = *_config.table;
        for (qsizetype r = same; r < block.rows.size(); ++r) {
            const TableRow& row = block.rows[r];
            std::vector<std::unique_ptr<RichTextLayout>> cells;
            TextStyle cellStyle = base;
            if (row.header) {
                if (_config.table->headStyle.font.family().isEmpty())
                    cellStyle.font.setWeight(QFont::Bold);
                else
                    cellStyle = _config.table->headStyle;
            }
            const QMargins pad = row.header ? t.headPadding : t.bodyPadding;
            QList<qreal> widest = r > 0 ? item->widestUpTo[r - 1] : QList<qreal>();
            if (widest.size() < row.cells.size()) widest.resize(row.cells.size(), 0);
            for (qsizetype c = 0; c < row.cells.size(); ++c) {
                const TableCell& cell = row.cells[c];
                cells.push_back(std::make_unique<RichTextLayout>(
                    cell.content.text, formatsOf(cell.content, cellStyle, _config), cellStyle.font, cellStyle.color,
                    cellStyle.lineHeightPx(), cell.align));
                _rebuiltChars += cell.content.text.size();
                widest[c] = std::max(widest[c], std::ceil(cells.back()->unwrappedWidth()) + pad.left() + pad.right());
            }
            item->widestUpTo << widest;
            item->cells.push_back(std::move(cells));
        }
        break;
    }
    case BlockKind::image: {
        item->type = Item::Type::widget;
        QHash<QString, QString> attributes{{QStringLiteral("src"), block.imageSource},
                                           {QStringLiteral("alt"), block.content.text}};
        item->widget = _config.img->builder ? _config.img->builder(_clock, block.imageSource, attributes)
                                            : new ImageView(_clock, block.imageSource, base.font, base.color);
        break;
    }
    case BlockKind::code:
        if (_config.pre->wrapper) {
            item->type = Item::Type::widget;
            item->widget = _config.pre->wrapper(_clock, reuse, block.code, block.language);
            break;
        }
        item->text = std::make_unique<RichTextLayout>(block.code, QList<QTextLayout::FormatRange>{}, base.font,
                                                      base.color, base.lineHeightPx());
        break;
    default:
        if (previous && previous->type == Item::Type::text && previous->text && previous->indent == item->indent &&
            sameButContent(previous->block, block)) {
            // Grown or changed near its end: the layout keeps its lines before the change.
            const InlineText& was = previous->block.content;
            const qsizetype from = commonPrefix(was.text, block.content.text);
            qsizetype runs = 0;
            while (runs < was.runs.size() && runs < block.content.runs.size() &&
                   was.runs[runs] == block.content.runs[runs] && was.runs[runs].start + was.runs[runs].length <= from)
                ++runs;
            item->text = std::move(previous->text);
            item->text->replaceFrom(int(from), block.content.text, int(runs),
                                    formatsOf(block.content, base, _config, runs));
            item->carried = true;
            break;
        }
        item->text = std::make_unique<RichTextLayout>(block.content.text, formatsOf(block.content, base, _config),
                                                      base.font, base.color, base.lineHeightPx());
        break;
    }
    // Shown once laid out (layoutItem), so it is never first sized by its hint.
    if (item->widget) item->widget->setParent(this);
    if (block.opensListItem) {
        const bool task = block.task != TaskState::none;
        const TextStyle ms = task ? _config.checkbox->textStyle : _config.p->textStyle;
        const QString mark = task ? _config.checkbox->glyph(block.task == TaskState::checked)
                                  : _config.list->marker(block.itemNumber, block.orderedList);
        item->marker = std::make_unique<RichTextLayout>(mark, QList<QTextLayout::FormatRange>{}, ms.font, ms.color,
                                                        task ? base.lineHeightPx() : ms.lineHeightPx());
        item->marker->layout(-1);
    }
    return item;
}

qsizetype MarkdownView::layoutItem(Item& item) {
    if (item.laidOutFor == _maxWidth) return 0;
    item.laidOutFor = _maxWidth;
    const int available = std::max(_maxWidth - item.indent, 1);
    qsizetype laidOut = 0;
    switch (item.type) {
    case Item::Type::text:
        laidOut = item.text->layout(available);
        item.natural = item.indent + std::ceil(item.text->naturalWidth());
        item.size = QSizeF(std::min<qreal>(available, item.text->naturalWidth()), item.text->size().height());
        item.changedTop = item.carried ? item.text->changedTop() : 0;
        break;
    case Item::Type::rule:
        item.natural = item.indent;
        item.size = QSizeF(0, _config.hr->height);
        break;
    case Item::Type::widget: {
        QWidget* w = item.widget;
        if (!w) break;
        if (auto* image = dynamic_cast<ImageView*>(w)) image->setAvailableWidth(available);
        if (w->hasHeightForWidth() || item.block.kind == BlockKind::code) {
            const int h = w->hasHeightForWidth() ? w->heightForWidth(available) : w->sizeHint().height();
            w->setFixedSize(available, std::max(h, 0));
            item.natural = _maxWidth;
        } else {
            QSize hint = w->sizeHint().boundedTo(QSize(available, QWIDGETSIZE_MAX));
            w->setFixedSize(hint);
            item.natural = item.indent + hint.width();
        }
        item.size = w->size();
        if (!w->isVisible() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
        break;
    }
    case Item::Type::table: {
        const auto& t = *_config.table;
        const QList<qreal> widths =
            columnWidths(item.widestUpTo.isEmpty() ? QList<qreal>() : item.widestUpTo.back(), available - 2 * t.borderWidth);
        qreal total = 2 * t.borderWidth;
        for (qreal w : widths) total += w;
        // Rows taken over stay as they were while the columns keep their widths.
        const int from = item.columnsFor == _maxWidth && widths == item.columns ? item.keptRows : 0;
        item.columns = widths;
        item.columnsFor = _maxWidth;
        item.rowHeights.resize(from);
        for (size_t r = from; r < item.cells.size(); ++r) {
            const QMargins pad = item.block.rows[r].header ? t.headPadding : t.bodyPadding;
            qreal rowHeight = 0;
            for (size_t c = 0; c < item.cells[r].size(); ++c) {
                laidOut += item.cells[r][c]->layout(std::max<qreal>(widths[c] - pad.left() - pad.right(), 1));
                rowHeight = std::max(rowHeight, item.cells[r][c]->size().height());
            }
            item.rowHeights << rowHeight + pad.top() + pad.bottom();
        }
        qreal height = 2 * t.borderWidth;
        for (int r = 0; r < item.rowHeights.size(); ++r) {
            if (r == from) item.changedTop = height;
            height += item.rowHeights[r];
        }
        if (from >= item.rowHeights.size()) item.changedTop = height;
        // With the stroke above it (the old bottom edge may become a line between rows).
        item.changedTop = std::max<qreal>(item.changedTop - 2 * t.borderWidth - 1, 0);
        item.stableRows = from;
        item.keptRows = int(item.cells.size());
        item.natural = item.indent + total;
        item.size = QSizeF(total, height);
        break;
    }
    }
    return laidOut;
}

void MarkdownView::place(int fromItem, size_t keepUnits) {
    Q_UNUSED(fromItem);
    const auto& q = *_config.blockquote;
    qreal y = _blockPadding;
    qreal widest = 0;
    for (size_t i = 0; i < _items.size(); ++i) {
        Item& item = *_items[i];
        if (i > 0) {
            const Item& prev = *_items[i - 1];
            if (prev.block.topLevel != item.block.topLevel)
                y += _config.blockGap + 2 * _blockPadding;
            else if (item.block.opensListItem && prev.block.listDepth > 0)
                y += _config.list->marginBottom;
            else
                y += _config.blockGap / 2;
            if (item.block.quoteDepth < prev.block.quoteDepth) y += q.padding.bottom() + q.margin;
        }
        if (item.block.quoteDepth > (i > 0 ? _items[i - 1]->block.quoteDepth : 0)) y += q.margin + q.padding.top();
        item.origin = QPointF(item.indent, y);
        if (item.widget) item.widget->move(item.indent, int(y));
        y += item.size.height();
        widest = std::max(widest, item.natural);
    }
    if (!_items.empty()) {
        if (_items.back()->block.quoteDepth > 0) y += q.padding.bottom() + q.margin;
        if (_items.back()->block.listDepth > 0) y += _config.list->marginBottom;
    }
    y += _blockPadding;
    _contentWidth = int(std::min<qreal>(_maxWidth, std::ceil(widest)));
    setFixedSize(std::max(_contentWidth, 1), std::max(int(std::ceil(y)), 1));
    rebuildUnits(keepUnits);
}

void MarkdownView::rebuildUnits(size_t keep) {
    // The selection is held in text positions of its units (a block, or a
    // table cell), so a new arrangement keeps it: only a unit that is gone
    // drops it, and a unit whose text got shorter pulls it in.
    struct Place {
        int item = -1, row = -1, col = -1, pos = 0;
    };
    const auto placeOf = [this](Caret c) {
        if (c.unit < 0 || c.unit >= int(_units.size())) return Place{};
        const Unit& u = _units[c.unit];
        return Place{u.item, u.row, u.col, c.pos};
    };
    const Place anchor = placeOf(_anchor), focus = placeOf(_focus);
    // The first `keep` units stand as they were; the others are made from
    // the item (and table row) after the last kept one.
    keep = std::min(keep, _units.size());
    size_t fromItem = keep > 0 ? size_t(_units[keep - 1].item) + 1 : 0;
    int fromRow = 0;
    if (keep > 0 && _units[keep - 1].row >= 0 && size_t(_units[keep - 1].item) < _items.size()) {
        const Item& last = *_items[_units[keep - 1].item];
        const int row = _units[keep - 1].row;
        if (row + 1 < int(last.cells.size()) && _units[keep - 1].col + 1 == int(last.cells[row].size())) {
            fromItem = _units[keep - 1].item;
            fromRow = row + 1;
        }
    }
    // With no selection the kept units have none either, and only the new ones are told theirs.
    const size_t told = _selectionShown || _anchor.unit >= 0 ? 0 : keep;
    std::vector<Unit>& units = _units;
    units.resize(keep);
    for (size_t i = fromItem; i < _items.size(); ++i) {
        Item& item = *_items[i];
        if (item.type == Item::Type::text) {
            Unit u{int(i)};
            u.layout = item.text.get();
            u.origin = item.origin;
            u.rect = QRectF(item.origin,
                            QSizeF(std::max<qreal>(item.size.width(), width() - item.indent), item.size.height()));
            units.push_back(u);
        } else if (item.type == Item::Type::table) {
            const auto& t = *_config.table;
            const size_t firstRow = i == fromItem ? size_t(fromRow) : 0;
            qreal y = item.origin.y() + t.borderWidth;
            for (size_t r = 0; r < firstRow; ++r) y += item.rowHeights[r];
            for (size_t r = firstRow; r < item.cells.size(); ++r) {
                const QMargins pad = item.block.rows[r].header ? t.headPadding : t.bodyPadding;
                qreal x = item.origin.x() + t.borderWidth;
                for (size_t c = 0; c < item.cells[r].size(); ++c) {
                    Unit u{int(i), int(r), int(c)};
                    u.layout = item.cells[r][c].get();
                    // The cell's layout aligns its lines within the column itself.
                    u.origin = QPointF(x + pad.left(), y + pad.top());
                    u.rect = QRectF(x, y, item.columns[c], item.rowHeights[r]);
                    units.push_back(u);
                    x += item.columns[c];
                }
                y += item.rowHeights[r];
            }
        } else if (item.type == Item::Type::widget && item.widget) {
            if (auto* view = dynamic_cast<SelectableView*>(item.widget.data())) {
                Unit u{int(i)};
                u.view = view;
                u.origin = item.origin;
                u.rect = QRectF(item.widget->geometry());
                units.push_back(u);
            }
        }
    }
    const auto caretOf = [this](const Place& p, const std::optional<QString>& prefix) {
        if (p.item < 0) return Caret{};
        for (int i = 0; i < int(_units.size()); ++i) {
            const Unit& u = _units[i];
            if (u.item != p.item || u.row != p.row || u.col != p.col) continue;
            const QString text = unitText(i);
            if (prefix && !text.startsWith(*prefix)) return Caret{};
            return Caret{i, std::min(p.pos, int(text.size()))};
        }
        return Caret{};
    };
    const auto held = std::exchange(_heldPrefixes, std::nullopt);
    _anchor = caretOf(anchor, held ? std::optional(held->first) : std::nullopt);
    _focus = caretOf(focus, held ? std::optional(held->second) : std::nullopt);
    if (_anchor.unit < 0 || _focus.unit < 0) {
        _anchor = _focus = Caret{};
        _dragging = false;
    }
    // Embedded views keep what they showed: each new unit's is told its part again.
    for (size_t i = keep; i < _units.size(); ++i)
        if (_units[i].view) _units[i].selStart = _units[i].selEnd = -1;
    applySelection(told);
    const QString selectedAfter = hasSelection() ? selectedText() : QString();
    if (selectedAfter != _announced) announce(!selectedAfter.isEmpty(), selectedAfter);
}

void MarkdownView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect clip = event->rect();
    const auto& q = *_config.blockquote;
    const qreal reach = q.margin + q.padding.top();
    // Items and units stand in order down the view: those in the area painted are a run of them.
    const auto firstItem = std::partition_point(_items.begin(), _items.end(), [&](const std::unique_ptr<Item>& item) {
        return item->origin.y() + item->size.height() + reach < clip.top();
    });
    for (size_t i = firstItem - _items.begin(); i < _items.size(); ++i) {
        const Item& item = *_items[i];
        const QRectF area(0, item.origin.y() - reach, width(), item.size.height() + 2 * reach);
        if (area.top() > clip.bottom() + 1) break;
        if (!area.intersects(clip)) continue;
        // Quote bars, joined to the next block of the same quote.
        for (int d = 0; d < item.block.quoteDepth; ++d) {
            const qreal x = d * (q.sideWidth + q.padding.left()) + item.block.listDepth * 0;
            qreal top = item.origin.y() - q.padding.top();
            qreal bottom = item.origin.y() + item.size.height() + q.padding.bottom();
            if (i + 1 < _items.size() && _items[i + 1]->block.quoteDepth > d &&
                _items[i + 1]->block.topLevel == item.block.topLevel)
                bottom = _items[i + 1]->origin.y();
            p.fillRect(QRectF(x, top, q.sideWidth, bottom - top), q.sideColor);
        }
        if (item.marker) {
            const qreal markerX = item.indent - _config.list->marginLeft;
            item.marker->draw(p, QPointF(markerX, item.origin.y()));
        }
        switch (item.type) {
        case Item::Type::rule:
            p.fillRect(QRectF(item.indent, item.origin.y(), width() - item.indent, _config.hr->height),
                       _config.hr->color);
            break;
        case Item::Type::table: {
            const auto& t = *_config.table;
            QPen pen(t.borderColor, t.borderWidth);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Only the strokes in the area painted: a long table has many rows.
            const qreal half = t.borderWidth / 2.0;
            const QRectF frame = QRectF(item.origin, item.size).adjusted(half, half, -half, -half);
            const qreal top = std::max<qreal>(frame.top(), clip.top() - t.borderWidth);
            const qreal bottom = std::min<qreal>(frame.bottom(), clip.bottom() + 1 + t.borderWidth);
            const auto across = [&](qreal y) {
                if (y >= clip.top() - t.borderWidth && y <= clip.bottom() + 1 + t.borderWidth)
                    p.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
            };
            const auto down = [&](qreal x) {
                if (top < bottom) p.drawLine(QPointF(x, top), QPointF(x, bottom));
            };
            across(frame.top());
            across(frame.bottom());
            down(frame.left());
            down(frame.right());
            if (t.innerLines) {
                qreal y = item.origin.y() + t.borderWidth;
                for (int r = 0; r + 1 < item.rowHeights.size() && y <= clip.bottom() + 1; ++r) {
                    y += item.rowHeights[r];
                    if (y >= clip.top() - t.borderWidth)
                        p.drawLine(QPointF(item.origin.x(), y), QPointF(item.origin.x() + item.size.width(), y));
                }
                qreal x = item.origin.x() + t.borderWidth;
                const qreal lineTop = std::max<qreal>(item.origin.y(), clip.top() - t.borderWidth);
                const qreal lineBottom =
                    std::min<qreal>(item.origin.y() + item.size.height(), clip.bottom() + 1 + t.borderWidth);
                for (int c = 0; c + 1 < item.columns.size() && lineTop < lineBottom; ++c) {
                    x += item.columns[c];
                    p.drawLine(QPointF(x, lineTop), QPointF(x, lineBottom));
                }
            }
            break;
        }
        default: break;
        }
    }
    const TextStyle& linkStyle = _config.link->textStyle;
    const QColor underline = linkStyle.decorationColor.isValid() ? linkStyle.decorationColor : linkStyle.color;
    const auto firstUnit = std::partition_point(_units.begin(), _units.end(),
                                                [&](const Unit& u) { return u.rect.bottom() < clip.top(); });
    for (auto it = firstUnit; it != _units.end(); ++it) {
        const Unit& u = *it;
        if (u.rect.top() > clip.bottom() + 1) break;
        if (!u.layout || !u.rect.intersects(clip)) continue;
        u.layout->draw(p, u.origin, u.selStart, u.selEnd, kSelection, QRectF(clip));
        const Item& item = *_items[u.item];
        const InlineText& content = u.row >= 0 ? item.block.rows[u.row].cells[u.col].content : item.block.content;
        for (const InlineRun& run : content.runs) {
            if (!(run.style & link)) continue;
            const qreal thickness = std::max<qreal>(linkStyle.decorationThickness, 1);
            for (const QLineF& seg : u.layout->baselineSegments(run.start, run.start + run.length))
                p.fillRect(QRectF(seg.p1() + u.origin + QPointF(0, 1), QSizeF(seg.dx(), thickness)), underline);
        }
    }
}

bool MarkdownView::event(QEvent* event) {
    // An embedded view asks for another size (an image arrived, a label changed).
    if (event->type() == QEvent::LayoutRequest) {
        for (auto& item : _items) {
            if (item->type != Item::Type::widget) continue;
            item->laidOutFor = -1;
            layoutItem(*item);
        }
        place(0);
        update();
    }
    return QWidget::event(event);
}

MarkdownView::Caret MarkdownView::caretAt(QPoint point) const {
    if (_units.empty()) return {};
    for (int i = 0; i < int(_units.size()); ++i) {
        const Unit& u = _units[i];
        if (point.y() >= u.rect.bottom()) continue;
        if (point.y() < u.rect.top()) return {i, 0};
        // Table cells of one row stand side by side.
        if (u.row >= 0 && point.x() >= u.rect.right() && i + 1 < int(_units.size()) && _units[i + 1].item == u.item &&
            _units[i + 1].row == u.row)
            continue;
        if (u.view) {
            const QWidget* w = dynamic_cast<const QWidget*>(u.view);
            return {i, u.view->selectionPositionAt(w ? w->mapFrom(this, point) : point)};
        }
        return {i, u.layout->positionAt(QPointF(point) - u.origin)};
    }
    const int last = int(_units.size()) - 1;
    return {last, int(unitText(last).size())};
}

QString MarkdownView::unitText(int unit) const {
    const Unit& u = _units[unit];
    if (u.view) return u.view->selectableText();
    return u.layout->text();
}

QString MarkdownView::linkAt(QPoint point) const {
    for (const Unit& u : _units) {
        if (!u.layout || !u.rect.contains(point)) continue;
        const QPointF local = QPointF(point) - u.origin;
        if (!u.layout->isOverText(local)) return {};
        const Item& item = *_items[u.item];
        const InlineText& content = u.row >= 0 ? item.block.rows[u.row].cells[u.col].content : item.block.content;
        return hrefAt(content, u.layout->positionAt(local));
    }
    return {};
}

void MarkdownView::applySelection(size_t from) {
    QRegion changed;
    Caret s = _anchor, e = _focus;
    if (e < s) std::swap(s, e);
    bool shown = false;
    for (int i = int(from); i < int(_units.size()); ++i) {
        Unit& u = _units[i];
        int a = 0, b = 0;
        if (s.unit >= 0 && i >= s.unit && i <= e.unit) {
            a = i == s.unit ? s.pos : 0;
            b = i == e.unit ? e.pos : int(unitText(i).size());
        }
        shown = shown || b > a;
        if (u.selStart == a && u.selEnd == b) continue;
        u.selStart = a;
        u.selEnd = b;
        if (u.view)
            u.view->setSelectionRange(a, b);
        else
            changed |= u.rect.toAlignedRect();
    }
    _selectionShown = shown;
    if (!changed.isEmpty()) update(changed);
}

QString MarkdownView::joinedText(bool selectedOnly) const {
    QString out;
    const Unit* previous = nullptr;
    for (const Unit& u : _units) {
        if (selectedOnly && u.selEnd <= u.selStart) continue;
        if (previous)
            out += (previous->item == u.item && previous->row == u.row && u.row >= 0) ? QStringLiteral("\t")
                                                                                      : QStringLiteral("\n");
        const QString text = u.view ? u.view->selectableText() : u.layout->text();
        out += selectedOnly ? text.mid(u.selStart, u.selEnd - u.selStart) : text;
        previous = &u;
    }
    return out;
}

QString MarkdownView::selectedText() const { return joinedText(true); }

QString MarkdownView::plainText() const { return joinedText(false); }

QList<MarkdownView::LinkPlace> MarkdownView::links() const {
    QList<LinkPlace> out;
    for (const Unit& u : _units) {
        if (!u.layout) continue;
        const Item& item = *_items[u.item];
        const InlineText& content = u.row >= 0 ? item.block.rows[u.row].cells[u.col].content : item.block.content;
        for (const InlineRun& run : content.runs) {
            if (!(run.style & link)) continue;
            QRectF area;
            for (const QLineF& seg : u.layout->baselineSegments(run.start, run.start + run.length))
                area |= QRectF(seg.x1(), seg.y1() - 14, seg.dx(), 18).translated(u.origin);
            out << LinkPlace{content.text.mid(run.start, run.length), run.href, area.toAlignedRect()};
        }
    }
    return out;
}

bool MarkdownView::hasSelection() const { return _selectionShown; }

void MarkdownView::selectAll() {
    if (_units.empty()) return;
    _anchor = {0, 0};
    _focus = {int(_units.size()) - 1, int(unitText(int(_units.size()) - 1).size())};
    applySelection();
    announceSelection();
}

void MarkdownView::clearSelection() {
    const bool had = hasSelection();
    _anchor = _focus = Caret{};
    applySelection();
    if (had) announce(false, QString());
}

void MarkdownView::selectBetween(QPoint from, QPoint to) {
    _anchor = caretAt(from);
    _focus = caretAt(to);
    applySelection();
    announceSelection();
}

void MarkdownView::announce(bool present, const QString& text) {
    _announced = present ? text : QString();
    emit selectionChanged(present, text);
}

void MarkdownView::announceSelection() {
    if (_anchor.unit < 0) {
        announce(false, QString());
        return;
    }
    const QString text = selectedText();
    announce(true, text);
    // As X11 programs do, what the user selects is offered for a middle-click
    // paste (the primary selection); the clipboard itself is left alone.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection() && !text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
}

namespace {

// The view a drag selection is held in; a view going away clears it.
QPointer<MarkdownView> gHeldSelection;

}  // namespace

const MarkdownView* MarkdownView::heldSelection() {
    return gHeldSelection && (QGuiApplication::mouseButtons() & Qt::LeftButton) ? gHeldSelection.data() : nullptr;
}

void MarkdownView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressAt = event->position().toPoint();
    _pressLink = linkAt(_pressAt);
    if (_selectable) {
        const bool had = hasSelection();
        _anchor = _focus = caretAt(_pressAt);
        _dragging = true;
        gHeldSelection = this;
        applySelection();
        if (had) announce(false, QString());
    }
    event->accept();
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (_dragging && (event->buttons() & Qt::LeftButton)) {
        _focus = caretAt(at);
        applySelection();
        return;
    }
    setCursor(!linkAt(at).isEmpty() ? Qt::PointingHandCursor : _selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    const bool click = (at - _pressAt).manhattanLength() < QApplication::startDragDistance();
    if (gHeldSelection == this) gHeldSelection = nullptr;
    if (_dragging) {
        _dragging = false;
        if (click) {
            _anchor = _focus = Caret{};
            applySelection();
        } else {
            _focus = caretAt(at);
            applySelection();
            announceSelection();
        }
    }
    if (click && !_pressLink.isEmpty() && _pressLink == linkAt(at)) {
        emit linkActivated(_pressLink);
        openLinkAddress(_pressLink);
    }
    _pressLink.clear();
}

void MarkdownView::keyPressEvent(QKeyEvent* event) {
    if (_selectable && event->matches(QKeySequence::Copy) && hasSelection()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedText());
        return;
    }
    if (_selectable && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MarkdownView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (event->reason() == Qt::MouseFocusReason && hasSelection()) clearSelection();
}

QList<QWidget*> MarkdownView::embeddedViews() const {
    QList<QWidget*> out;
    for (const auto& item : _items)
        if (item->widget) out << item->widget;
    return out;
}

QWidget* MarkdownView::blockView(int index) const {
    if (index < 0 || index >= int(_items.size())) return nullptr;
    return _items[index]->widget.data();
}

QString MarkdownView::blockText(int index) const {
    if (index < 0 || index >= int(_items.size())) return {};
    const Item& item = *_items[index];
    QString out = item.marker ? item.marker->text() + QLatin1Char(' ') : QString();
    if (item.text) out += item.text->text();
    for (const auto& row : item.cells) {
        QStringList cells;
        for (const auto& c : row) cells << c->text();
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

QRect MarkdownView::blockRect(int index) const {
    if (index < 0 || index >= int(_items.size())) return {};
    const Item& item = *_items[index];
    return QRectF(item.origin, item.size.width() > 0 ? item.size : QSizeF(width() - item.indent, item.size.height()))
        .toAlignedRect();
}

}  // namespace orvina::markdown
