#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace orvina::markdown {

// One block of styled text laid out for a width, painted with an optional
// selected range and hit-tested back to positions. Every line is
// lineHeight pixels high (the glyphs centred in it), as a text style's line
// height factor asks. Not copyable: it owns its QTextLayout.
class RichTextLayout {
public:
    RichTextLayout(QString text, QList<QTextLayout::FormatRange> formats, const QFont& font, QColor color,
                   int lineHeight, Qt::Alignment alignment = Qt::AlignLeft);
    RichTextLayout(const RichTextLayout&) = delete;
    RichTextLayout& operator=(const RichTextLayout&) = delete;

    // Lays the text out in lines no wider than width (a negative width: no wrapping).
    void layout(qreal width);
    // Width of the longest line when nothing wraps (at least the width laid
    // out for, when the last layout had to wrap).
    qreal naturalWidth();
    QSizeF size() const { return _size; }
    const QString& text() const { return _text; }

    // Paints at origin; [selStart, selEnd) is drawn selected when not empty.
    void draw(QPainter& p, QPointF origin, int selStart = 0, int selEnd = 0, QColor selection = {}) const;
    // The text position nearest to a point (relative to the layout's origin).
    int positionAt(QPointF point) const;
    // Whether the point lies on a glyph of the text (not past a line's end).
    bool isOverText(QPointF point) const;

private:
    void ensureLaidOut(qreal width);

    QString _text;
    QColor _color;
    int _lineHeight;
    Qt::Alignment _alignment;
    std::unique_ptr<QTextLayout> _layout;
    qreal _laidOutWidth = -2;
    qreal _natural = -1;
    int _hardLines = 1;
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
