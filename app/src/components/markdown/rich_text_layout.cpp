#include "src/components/markdown/rich_text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace orvina::markdown {

QFont fontAtPixelSize(const QString& family, qreal pixelSize, int weight) {
    QFont f(family);
    if (std::abs(pixelSize - std::round(pixelSize)) < 0.01)
        f.setPixelSize(int(std::round(pixelSize)));
    else
        f.setPointSizeF(pixelSize * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

namespace {
// Words longer than this wrap anywhere (see RichTextLayout's constructor).
constexpr qsizetype kLongWord = 512;

qsizetype longestWord(const QString& text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}
}  // namespace

int TextStyle::lineHeightPx() const {
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    if (lineHeightFactor > 0) return int(std::round(size * lineHeightFactor));
    return int(std::ceil(QFontMetricsF(font).lineSpacing()));
}

QTextCharFormat TextStyle::format() const {
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(color);
    if (background.isValid()) f.setBackground(background);
    if (underline) {
        f.setFontUnderline(true);
        if (decorationColor.isValid()) f.setUnderlineColor(decorationColor);
    }
    return f;
}

RichTextLayout::RichTextLayout(QString text, QList<QTextLayout::FormatRange> formats, const QFont& font, QColor color,
                               int lineHeight, Qt::Alignment alignment)
    : _text(std::move(text)), _color(color), _lineHeight(lineHeight), _alignment(alignment) {
    // Line separators would be drawn as boxes; QTextLayout breaks at U+2028.
    QString shown = _text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    _hardLines = int(_text.count(QLatin1Char('\n'))) + 1;
    _layout = std::make_unique<QTextLayout>(shown, font);
    _layout->setFormats(formats);
    _layout->setCacheEnabled(true);
    QTextOption option(_alignment);
    // Breaking a very long word "anywhere" as a fallback of word wrapping
    // costs QTextLayout time that grows with the square of the word's length
    // (seconds for a line of 300,000 asterisks): such a text wraps anywhere
    // from the start, which is linear.
    option.setWrapMode(longestWord(_text) > kLongWord ? QTextOption::WrapAnywhere
                                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout->setTextOption(option);
}

void RichTextLayout::ensureLaidOut(qreal width) {
    if (width == _laidOutWidth) return;
    _laidOutWidth = width;
    const qreal lineWidth = width < 0 ? 1e7 : width;
    _layout->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    int lines = 0;
    while (true) {
        QTextLine line = _layout->createLine();
        if (!line.isValid()) break;
        ++lines;
        line.setLineWidth(lineWidth);
        const qreal h = std::max<qreal>(_lineHeight, 0);
        line.setPosition(QPointF(0, y + (h - line.height()) / 2));
        y += h > 0 ? h : line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    _layout->endLayout();
    // Without soft breaks the lines are as wide as they want to be; with one,
    // the text wants at least the whole width.
    const bool wrapped = lines > _hardLines;
    _natural = wrapped ? std::max(widest, lineWidth) : widest;
    _size = QSizeF(width < 0 ? widest : std::max<qreal>(width, 0), _text.isEmpty() ? _lineHeight : y);
}

void RichTextLayout::layout(qreal width) { ensureLaidOut(width); }

qreal RichTextLayout::naturalWidth() {
    if (_laidOutWidth == -2) ensureLaidOut(-1);
    return _natural;
}

void RichTextLayout::draw(QPainter& p, QPointF origin, int selStart, int selEnd, QColor selection) const {
    p.save();
    p.setPen(_color);
    QList<QTextLayout::FormatRange> selections;
    if (selEnd > selStart) {
        QTextLayout::FormatRange r;
        r.start = selStart;
        r.length = selEnd - selStart;
        r.format.setBackground(selection);
        selections << r;
    }
    _layout->draw(&p, origin, selections);
    p.restore();
}

int RichTextLayout::positionAt(QPointF point) const {
    const int count = _layout->lineCount();
    if (count == 0) return 0;
    if (point.y() < 0) return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = _layout->lineAt(i);
        const qreal bottom = (i + 1 < count) ? _layout->lineAt(i + 1).y() : _size.height() + 1e6;
        if (point.y() < bottom) return line.xToCursor(point.x());
    }
    return int(_text.size());
}

bool RichTextLayout::isOverText(QPointF point) const {
    for (int i = 0; i < _layout->lineCount(); ++i) {
        const QTextLine line = _layout->lineAt(i);
        const QRectF r(line.x() + (line.naturalTextRect().x() - line.x()), line.y(), line.naturalTextWidth(),
                       line.height());
        if (r.contains(point)) return true;
    }
    return false;
}

}  // namespace orvina::markdown

namespace orvina::markdown {

QList<QLineF> RichTextLayout::baselineSegments(int start, int end) const {
    QList<QLineF> out;
    for (int i = 0; i < _layout->lineCount(); ++i) {
        const QTextLine line = _layout->lineAt(i);
        const int a = std::max(start, line.textStart());
        const int b = std::min(end, line.textStart() + line.textLength());
        if (a >= b) continue;
        const qreal y = line.y() + line.ascent();
        out << QLineF(line.cursorToX(a), y, line.cursorToX(b), y);
    }
    return out;
}

}  // namespace orvina::markdown
