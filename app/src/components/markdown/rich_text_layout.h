#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace orvina::markdown {

// One block of styled text laid out for a width, painted with an optional
// selected range and hit-tested back to positions. Every line is
// lineHeight pixels high (the glyphs centred in it), as a text style's line
// height factor asks. Not copyable: it owns its QTextLayouts.
//
// A long text that changes near its end (replaceFrom) is kept in parts,
// each starting where a line starts: only the part holding the change is
// laid out again, and a part grown long is cut at one of its line starts.
// Lines are broken greedily, so a line never depends on the text after it
// and the parts give the lines one layout of the whole text gives. A new
// width lays the whole text out as one part again.
class RichTextLayout {
public:
    RichTextLayout(QString text, QList<QTextLayout::FormatRange> formats, const QFont& font, QColor color,
                   int lineHeight, Qt::Alignment alignment = Qt::AlignLeft);
    ~RichTextLayout();
    RichTextLayout(const RichTextLayout&) = delete;
    RichTextLayout& operator=(const RichTextLayout&) = delete;

    // Takes a text that reads as the current one up to `from`, whose first
    // `keptFormats` formats are the current ones; `formats` are the rest.
    void replaceFrom(int from, QString text, int keptFormats, QList<QTextLayout::FormatRange> formats);
    // Lays the text out in lines no wider than width (a negative width: no
    // wrapping). Returns how many characters had their lines broken anew (a
    // text that fits the width before and after keeps its lines: 0).
    qsizetype layout(qreal width);
    // With it on, the lines a long line wraps into start under that line's
    // first non-blank character (code keeps its indentation), never further
    // in than half the width. Off by default.
    void setHangingIndent(bool on);
    // Width of the longest line when nothing wraps (at least the width laid
    // out for, when the last layout had to wrap).
    qreal naturalWidth();
    // Width of the longest line with no wrapping at all.
    qreal unwrappedWidth();
    QSizeF size() const { return _size; }
    const QString& text() const { return _text; }
    // The top of the first line the last layout may have drawn differently.
    qreal changedTop() const { return _changedTop; }

    // Paints at origin; [selStart, selEnd) is drawn selected when not empty.
    // Only lines that meet clip (in the painter's coordinates) are drawn; an
    // empty clip draws all.
    void draw(QPainter& p, QPointF origin, int selStart = 0, int selEnd = 0, QColor selection = {},
              QRectF clip = {}) const;
    // The text position nearest to a point (relative to the layout's origin).
    int positionAt(QPointF point) const;
    // Whether the point lies on a glyph of the text (not past a line's end).
    bool isOverText(QPointF point) const;
    // The baseline under [start, end), one segment per line it spans.
    QList<QLineF> baselineSegments(int start, int end) const;

private:
    struct Part;
    void makePart(Part& part) const;
    qsizetype breakLines(Part& part, qreal lineWidth) const;
    void placeLines(Part& part, qreal width) const;
    void scanWords(qsizetype from);
    int partAt(qreal y) const;
    int lineCount(const Part& part) const;
    // Width of the spaces and tabs a hard line starts with (0 for a blank line).
    qreal leadingBlankWidth(qsizetype lineStart) const;

    QString _text;
    QString _shown;  // the text with line feeds as line separators
    QList<QTextLayout::FormatRange> _formats;
    QFont _font;
    QColor _color;
    int _lineHeight;
    Qt::Alignment _alignment;
    bool _rightToLeft = false;
    bool _wrapAnywhere = false;
    bool _hanging = false;
    std::vector<Part> _parts;
    qreal _laidOutWidth = -2;
    qreal _changedTop = 0;
    qreal _natural = -1;
    QSizeF _size;
};

// Builds the character format of a text style.
struct TextStyle {
    QFont font;
    QColor color;
    qreal lineHeightFactor = 0;  // 0: the font's own line spacing
    QColor background{};         // invalid: none
    bool underline = false;
    QColor decorationColor{};
    qreal decorationThickness = 1;

    int lineHeightPx() const;
    QTextCharFormat format() const;
};

// A font of the given family and weight at a pixel size that may be fractional.
QFont fontAtPixelSize(const QString& family, qreal pixelSize, int weight = QFont::Normal);

}  // namespace orvina::markdown
