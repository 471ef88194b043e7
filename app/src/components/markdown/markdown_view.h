#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "src/components/markdown/markdown_config.h"
#include "src/components/markdown/markdown_document.h"

namespace orvina::markdown {

// An embedded view (a code block) that takes part in the text selection of
// the Markdown view holding it.
class SelectableView {
public:
    virtual ~SelectableView() = default;
    virtual QString selectableText() const = 0;
    // The text position nearest to a point in the view's coordinates.
    virtual int selectionPositionAt(QPoint point) const = 0;
    // Shows [start, end) as selected; start == end shows none.
    virtual void setSelectionRange(int start, int end) = 0;
    // The part of the view its last update changed (view coordinates); none: all of it.
    virtual std::optional<QRect> lastChangedArea() const { return std::nullopt; }
};

// A non-scrolling column of Markdown blocks drawn with a configuration:
// text blocks are laid out and painted here, code blocks and images are the
// views the configuration builds. The view sizes itself to its content, at
// most maxWidth wide (narrower when every line is shorter).
//
// A text that grows at its end (a streamed answer) is parsed and laid out
// again from its last top-level block only; earlier blocks keep their layout.
//
// When selectable, a drag selects across blocks (code blocks included) and
// selectedText() gives the plain text: blocks joined by "\n", table cells by
// "\t". A click on a link (without a drag) asks the URL opener to open it,
// only for http, https and mailto addresses.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    // clock times the pause after a large rebuild and the views it builds;
    // it must outlive the view.
    MarkdownView(platform::Clock& clock, MarkdownConfig config, QWidget* parent = nullptr);
    ~MarkdownView() override;

    // Shows the text. After a rebuild that laid out kLargeRebuild characters
    // or more anew (text and table cells; code blocks update line by line),
    // the next one waits three times as long as it took and then shows the
    // newest text.
    void setMarkdown(const QString& text);
    // The text shown (a newer one may wait, see setMarkdown).
    const QString& markdown() const { return _text; }
    // Whether it waits out the pause after a large rebuild (see setMarkdown).
    bool pausing() const { return _deferring; }
    static constexpr qsizetype kLargeRebuild = 20000;
    void setMaxWidth(int width);
    int maxWidth() const { return _maxWidth; }
    void setSelectable(bool selectable);
    // Space above and below every top-level block, on top of the gap.
    void setBlockPadding(int padding);
    // Calls the code wrapper again for every code block (its copied label may change).
    void refreshCodeBlocks();

    const Document& document() const { return _parser.document(); }
    // The embedded views, in block order.
    QList<QWidget*> embeddedViews() const;
    // Plain text of one text block (its marker included), for tests.
    QString blockText(int index) const;
    QRect blockRect(int index) const;
    // The view of a code block or image block; nullptr for a text block.
    QWidget* blockView(int index) const;
    int blockCount() const { return int(_items.size()); }
    // The area repainted by the last setMarkdown.
    QRect lastChangedRect() const { return _lastChanged; }

    QString selectedText() const;
    // The plain text of every block, as a whole selection would give it.
    QString plainText() const;
    // The links, in order: their text, address and place in the view.
    struct LinkPlace {
        QString text;
        QString href;
        QRect rect;
    };
    QList<LinkPlace> links() const;
    bool hasSelection() const;
    void selectAll();
    void clearSelection();
    // Selects between two points in the view's coordinates (as a drag would).
    void selectBetween(QPoint from, QPoint to);
    // The view in which the user holds a drag selection (the left button
    // pressed in it and not yet released), or nullptr. A list that follows
    // a growing text stands still while one is held inside it, so the text
    // under the pointer is what gets selected.
    static const MarkdownView* heldSelection();

signals:
    // The selection changed: whether there is one now, and its plain text.
    void selectionChanged(bool present, const QString& text);
    void linkActivated(const QString& href);

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    struct Item;
    struct Unit;
    struct Caret {
        int unit = -1;
        int pos = 0;
        bool operator<(const Caret& o) const { return unit < o.unit || (unit == o.unit && pos < o.pos); }
        bool operator==(const Caret&) const = default;
    };

    // The first block rebuilt, or -1 when nothing changed.
    int applyMarkdown(const QString& text);
    void rebuildFrom(int first, const QList<QWidget*>& reuse);
    // previous: the item that showed this block before, whose parts it may take over.
    std::unique_ptr<Item> makeItem(const Block& block, QWidget* reuse, Item* previous = nullptr);
    // Returns the characters whose lines it broke anew.
    qsizetype layoutItem(Item& item);
    // keepUnits: how many selection units at the start stay as they are.
    void place(int fromItem, size_t keepUnits = 0);
    void rebuildUnits(size_t keep);
    TextStyle styleOf(const Block& block) const;
    int indentOf(const Block& block) const;
    Caret caretAt(QPoint p) const;
    QString linkAt(QPoint p) const;
    QString unitText(int unit) const;
    QString joinedText(bool selectedOnly) const;
    // Shows the selection on the units from `from` on.
    void applySelection(size_t from = 0);
    void announceSelection();
    void announce(bool present, const QString& text);

    platform::Clock& _clock;
    MarkdownConfig _config;
    IncrementalParser _parser;
    QString _text;
    int _maxWidth = 600;
    int _blockPadding = 0;
    bool _selectable = false;
    std::vector<std::unique_ptr<Item>> _items;
    std::vector<Unit> _units;
    Caret _anchor, _focus;
    bool _dragging = false;
    QPoint _pressAt;
    QString _pressLink;
    QRect _lastChanged;
    int _contentWidth = 0;
    QString _announced;                                        // the selected text the holder last heard of
    std::optional<std::pair<QString, QString>> _heldPrefixes;  // see rebuildFrom
    bool _deferring = false;                                   // see setMarkdown
    qsizetype _rebuiltChars = 0;                               // laid out anew by the last setMarkdown
    bool _selectionShown = false;                              // a unit shows a selected part
    int _carriedRows = -1;  // rows of the last table the parse left as they were (-1: compare them)
    QList<TableRow> _releasedTail;  // the last rows that table had, from row _releasedFrom
    qsizetype _releasedFrom = 0;
    std::optional<QString> _pendingText;
};

// Opens a link address when it is a web or mail address; false otherwise.
bool openLinkAddress(const QString& href);

}  // namespace orvina::markdown
