#include "src/components/markdown/rich_text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

#include "src/constants/kit_style.h"

namespace orvina::markdown {

QFont fontAtPixelSize(const QString& family, qreal pixelSize, int weight) {
    QFont f(family);
    if (std::abs(pixelSize - std::round(pixelSize)) < 0.01)
        f.setPixelSize(int(std::round(pixelSize)));
    else
        f.setPointSizeF(pixelSize * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(kit::styleStrategyOf(family));
    return f;
}

namespace {
// Words longer than this wrap anywhere (see RichTextLayout's constructor).
constexpr qsizetype kLongWord = 512;
// A part grown past twice this is cut at a line start, leaving its last
// lines (at least this many characters back) in a part of their own.
constexpr qsizetype kPart = 512;
constexpr qreal kUnbounded = 1e7;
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

struct RichTextLayout::Part {
    qsizetype start = 0;
    qsizetype length = 0;
    std::unique_ptr<QTextLayout> layout;
    int lines = -1;  // the lines of the layout that are the part's (a cut part keeps its first ones); -1: all
    qreal brokenFor = -2;  // the line width its lines were broken for
    bool unwrapped = false;  // its lines are those of no wrapping (it fits wider widths too)
    bool wrapped = false;
    int hardLines = 1;
    qreal widest = 0;
    qreal placedFor = -3;
    qreal top = 0;
    qreal height = 0;
    qsizetype longestUpTo = 0;  // the longest word in the text up to its end
    qsizetype runAtEnd = 0;     // the length of the word running at its end
    std::vector<qreal> indents;  // per line: how far right of the text's edge it starts (hanging indent)
};

RichTextLayout::RichTextLayout(QString text, QList<QTextLayout::FormatRange> formats, const QFont& font, QColor color,
                               int lineHeight, Qt::Alignment alignment)
    : _text(std::move(text)),
      _formats(std::move(formats)),
      _font(font),
      _color(color),
      _lineHeight(lineHeight),
      _alignment(alignment) {
    // Line separators would be drawn as boxes; QTextLayout breaks at U+2028.
    _shown = _text;
    _shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    _rightToLeft = _text.isRightToLeft();
    _parts.resize(1);
    _parts[0].length = _text.size();
    scanWords(0);
}

RichTextLayout::~RichTextLayout() = default;

// The longest word of each part from `from` on, carried over from the part
// before. Breaking a very long word "anywhere" as a fallback of word
// wrapping costs QTextLayout time that grows with the square of the word's
// length (seconds for a line of 300,000 asterisks): a text with such a word
// wraps anywhere from the start, which is linear. When that changes, the
// whole text is laid out again as one part.
void RichTextLayout::scanWords(qsizetype from) {
    for (size_t i = from; i < _parts.size(); ++i) {
        Part& part = _parts[i];
        qsizetype longest = i > 0 ? _parts[i - 1].longestUpTo : 0;
        qsizetype run = i > 0 ? _parts[i - 1].runAtEnd : 0;
        const QChar* c = _text.constData() + part.start;
        for (qsizetype k = 0; k < part.length; ++k) {
            run = c[k].isSpace() ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        part.longestUpTo = longest;
        part.runAtEnd = run;
    }
    const bool anywhere = !_parts.empty() && _parts.back().longestUpTo > kLongWord;
    if (anywhere != _wrapAnywhere) {
        _wrapAnywhere = anywhere;
        if (_parts.size() > 1 || _parts.front().layout) {
            const qsizetype longest = _parts.back().longestUpTo, run = _parts.back().runAtEnd;
            _parts.clear();
            _parts.resize(1);
            _parts[0].length = _text.size();
            _parts[0].longestUpTo = longest;
            _parts[0].runAtEnd = run;
        }
    }
}

void RichTextLayout::makePart(Part& part) const {
    part.layout = std::make_unique<QTextLayout>(_shown.mid(part.start, part.length), _font);
    QList<QTextLayout::FormatRange> formats;
    const qsizetype end = part.start + part.length;
    // The formats are in text order: the first that reaches into the part, then on.
    auto it = std::lower_bound(_formats.cbegin(), _formats.cend(), part.start,
                               [](const QTextLayout::FormatRange& r, qsizetype at) { return r.start + r.length <= at; });
    for (; it != _formats.cend() && it->start < end; ++it) {
        QTextLayout::FormatRange r = *it;
        const qsizetype a = std::max<qsizetype>(r.start, part.start), b = std::min<qsizetype>(r.start + r.length, end);
        if (a >= b) continue;
        r.start = int(a - part.start);
        r.length = int(b - a);
        formats << r;
    }
    part.layout->setFormats(formats);
    part.layout->setCacheEnabled(true);
    // Alignment is applied by placeLines, the direction is the whole text's:
    // a part starting on a word of another script keeps the text's direction.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(_rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(_wrapAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    part.layout->setTextOption(option);
    part.hardLines = int(QStringView(_text).sliced(part.start, part.length).count(u'\n')) + 1;
    part.brokenFor = -2;
    part.placedFor = -3;
    part.lines = -1;
}

void RichTextLayout::setHangingIndent(bool on) {
    if (on == _hanging) return;
    _hanging = on;
    for (Part& part : _parts) part.brokenFor = -2;
    _laidOutWidth = -2;
}

qreal RichTextLayout::leadingBlankWidth(qsizetype lineStart) const {
    qsizetype n = 0;
    while (lineStart + n < _shown.size() && (_shown[lineStart + n] == u' ' || _shown[lineStart + n] == u'\t')) ++n;
    if (lineStart + n >= _shown.size() || _shown[lineStart + n] == QChar::LineSeparator) return 0;  // blank line
    return QFontMetricsF(_font).horizontalAdvance(_shown.mid(lineStart, n));
}

qsizetype RichTextLayout::breakLines(Part& part, qreal lineWidth) const {
    part.layout->beginLayout();
    qreal widest = 0;
    int lines = 0;
    part.indents.clear();
    qreal indent = 0;  // of the hard line being broken
    while (true) {
        QTextLine line = part.layout->createLine();
        if (!line.isValid()) break;
        ++lines;
        // A line a long line wraps into starts under that line's first
        // non-blank character (never past half the width).
        const qsizetype at = part.start + line.textStart();
        const bool continues = _hanging && at > 0 && _shown[at - 1] != QChar::LineSeparator;
        if (_hanging && !continues) indent = 0;
        if (continues && lines == 1) {
            qsizetype hardStart = at;
            while (hardStart > 0 && _shown[hardStart - 1] != QChar::LineSeparator) --hardStart;
            indent = leadingBlankWidth(hardStart);
        }
        const qreal x = continues && lineWidth < kUnbounded ? std::min(indent, lineWidth / 2) : 0;
        line.setLineWidth(lineWidth - x);
        if (_hanging && !continues) indent = leadingBlankWidth(at);
        part.indents.push_back(x);
        widest = std::max(widest, x + line.naturalTextWidth());
    }
    part.layout->endLayout();
    part.lines = -1;
    part.brokenFor = lineWidth;
    part.wrapped = lines > part.hardLines;
    part.unwrapped = !part.wrapped;
    part.widest = widest;
    part.placedFor = -3;
    return part.length;
}

// Puts the lines one under the other, each lineHeight high, and aligned
// within the width (the widest line's, for no width).
void RichTextLayout::placeLines(Part& part, qreal width) const {
    if (part.placedFor == width) return;
    part.placedFor = width;
    const Qt::Alignment horizontal = _alignment & Qt::AlignHorizontal_Mask;
    const bool centre = horizontal & Qt::AlignHCenter;
    const bool right = (horizontal & Qt::AlignRight) ||
                       (_rightToLeft && !(horizontal & Qt::AlignAbsolute) && !(horizontal & Qt::AlignHCenter));
    const qreal room = width < 0 ? _size.width() : width;
    qreal y = 0;
    const qreal h = std::max<qreal>(_lineHeight, 0);
    for (int i = 0; i < lineCount(part); ++i) {
        QTextLine line = part.layout->lineAt(i);
        const qreal w = line.naturalTextWidth();
        const qreal indent = size_t(i) < part.indents.size() ? part.indents[size_t(i)] : 0;
        const qreal x = centre ? (room - w) / 2 : right ? room - w : indent;
        line.setPosition(QPointF(x, y + (h - line.height()) / 2));
        y += h > 0 ? h : line.height();
    }
    part.height = y;
}

void RichTextLayout::replaceFrom(int from, QString text, int keptFormats, QList<QTextLayout::FormatRange> formats) {
    from = std::clamp<int>(from, 0, int(std::min(_text.size(), text.size())));
    _formats.resize(std::clamp<qsizetype>(keptFormats, 0, _formats.size()));
    _formats += formats;
    QString tail = text.mid(from);
    tail.replace(QLatin1Char('\n'), QChar::LineSeparator);
    _shown.truncate(from);
    _shown += tail;
    _text = std::move(text);
    // The part holding the change, and where in it lines must be broken again.
    size_t p = 0;
    while (p + 1 < _parts.size() && _parts[p + 1].start <= from) ++p;
    _parts.resize(p + 1);
    Part& part = _parts[p];
    qsizetype redo = part.start;
    _changedTop = part.top;
    int keptLines = 0;
    if (part.layout && part.brokenFor > -2 && lineCount(part) > 1) {
        // The line before the one holding the change may take more of its text.
        const qsizetype local = from - part.start;
        int line = lineCount(part) - 1;
        while (line > 0 && part.layout->lineAt(line).textStart() > local) --line;
        if (line >= 1) {
            const QTextLine before = part.layout->lineAt(line - 1);
            _changedTop = part.top + std::max<qreal>(before.y() - _lineHeight, 0);
            if (before.textStart() >= kPart && part.length > 2 * kPart) {
                redo = part.start + before.textStart();
                keptLines = line - 1;
            }
        }
    }
    if (redo > part.start) {
        // Cut: the part keeps its layout and, of it, the lines before that
        // line start; the rest is a part of its own.
        part.length = redo - part.start;
        part.lines = keptLines;
        part.hardLines = int(QStringView(_text).sliced(part.start, part.length).count(u'\n')) + 1;
        part.widest = 0;
        for (int i = 0; i < keptLines; ++i) part.widest = std::max(part.widest, part.layout->lineAt(i).naturalTextWidth());
        part.wrapped = keptLines > part.hardLines;
        part.unwrapped = !part.wrapped;
        part.placedFor = -3;
        Part rest;
        rest.start = redo;
        rest.length = _text.size() - redo;
        _parts.push_back(std::move(rest));
    } else {
        part.length = _text.size() - part.start;
        part.layout.reset();
    }
    scanWords(p);
    _laidOutWidth = -2;
}

qsizetype RichTextLayout::layout(qreal width) {
    qsizetype broken = 0;
    const qreal lineWidth = width < 0 ? kUnbounded : width;
    // Parts keep their lines for another width only when they fit it unbroken.
    if (_parts.size() > 1) {
        bool keep = true;
        for (const Part& part : _parts)
            keep = keep && (!part.layout || part.brokenFor == lineWidth ||
                            (part.unwrapped && (width < 0 || part.widest <= width)));
        if (!keep) {
            _parts.resize(1);
            _parts[0].length = _text.size();
            _parts[0].layout.reset();
            scanWords(0);
            _changedTop = 0;
        }
    }
    qreal widest = 0;
    bool wrapped = false;
    for (Part& part : _parts) {
        if (!part.layout) makePart(part);
        const bool fits = part.unwrapped && part.brokenFor > -2 && (width < 0 || part.widest <= width);
        if (!fits && part.brokenFor != lineWidth) broken += breakLines(part, lineWidth);
        widest = std::max(widest, part.widest);
        wrapped = wrapped || part.wrapped;
    }
    _laidOutWidth = width;
    _size.setWidth(width < 0 ? widest : std::max<qreal>(width, 0));
    qreal top = 0;
    for (Part& part : _parts) {
        part.top = top;
        placeLines(part, width);
        top += part.height;
    }
    _size.setHeight(_text.isEmpty() ? _lineHeight : top);
    // Without soft breaks the lines are as wide as they want to be; with one,
    // the text wants at least the whole width.
    _natural = wrapped ? std::max(widest, lineWidth) : widest;
    return broken;
}

qreal RichTextLayout::naturalWidth() {
    if (_laidOutWidth == -2) layout(-1);
    return _natural;
}

qreal RichTextLayout::unwrappedWidth() {
    bool known = true;
    for (const Part& part : _parts) known = known && part.layout && part.unwrapped;
    if (!known) layout(-1);
    qreal widest = 0;
    for (const Part& part : _parts) widest = std::max(widest, part.widest);
    return widest;
}

int RichTextLayout::lineCount(const Part& part) const {
    return part.lines >= 0 ? part.lines : part.layout->lineCount();
}

int RichTextLayout::partAt(qreal y) const {
    int p = 0;
    while (p + 1 < int(_parts.size()) && _parts[p + 1].top <= y) ++p;
    return p;
}

void RichTextLayout::draw(QPainter& p, QPointF origin, int selStart, int selEnd, QColor selection,
                          QRectF clip) const {
    p.save();
    p.setPen(_color);
    for (const Part& part : _parts) {
        if (!part.layout) continue;
        const QPointF at = origin + QPointF(0, part.top);
        if (clip.isValid() && (at.y() > clip.bottom() || at.y() + part.height < clip.top())) continue;
        // A cut part's layout holds lines past its own: the clip leaves them out.
        QRectF partClip = clip;
        if (part.lines >= 0) {
            const QRectF own(-1e7, at.y(), 2e7, part.height);
            partClip = clip.isValid() ? clip.intersected(own) : own;
            if (partClip.isEmpty()) continue;
        }
        QList<QTextLayout::FormatRange> selections;
        const qsizetype a = std::max<qsizetype>(selStart, part.start);
        const qsizetype b = std::min<qsizetype>(selEnd, part.start + part.length);
        if (b > a) {
            QTextLayout::FormatRange r;
            r.start = int(a - part.start);
            r.length = int(b - a);
            r.format.setBackground(selection);
            selections << r;
        }
        part.layout->draw(&p, at, selections, partClip);
    }
    p.restore();
}

int RichTextLayout::positionAt(QPointF point) const {
    if (point.y() < 0 || _parts.empty()) return 0;
    const int index = partAt(point.y());
    const Part& part = _parts[index];
    if (!part.layout) return 0;
    const bool last = index + 1 == int(_parts.size());
    const QPointF local = point - QPointF(0, part.top);
    const int count = lineCount(part);
    for (int i = 0; i < count; ++i) {
        const QTextLine line = part.layout->lineAt(i);
        const qreal bottom = (i + 1 < count) ? part.layout->lineAt(i + 1).y() : last ? _size.height() + 1e6 : 1e12;
        if (local.y() < bottom) return int(part.start) + line.xToCursor(local.x());
    }
    return int(part.start + part.length);
}

bool RichTextLayout::isOverText(QPointF point) const {
    if (_parts.empty()) return false;
    const Part& part = _parts[partAt(point.y())];
    if (!part.layout) return false;
    const QPointF local = point - QPointF(0, part.top);
    for (int i = 0; i < lineCount(part); ++i) {
        const QTextLine line = part.layout->lineAt(i);
        const QRectF r(line.naturalTextRect().x(), line.y(), line.naturalTextWidth(), line.height());
        if (r.contains(local)) return true;
    }
    return false;
}

QList<QLineF> RichTextLayout::baselineSegments(int start, int end) const {
    QList<QLineF> out;
    for (const Part& part : _parts) {
        if (!part.layout || part.start >= end || part.start + part.length <= start) continue;
        for (int i = 0; i < lineCount(part); ++i) {
            const QTextLine line = part.layout->lineAt(i);
            const qsizetype a = std::max<qsizetype>(start - part.start, line.textStart());
            const qsizetype b = std::min<qsizetype>(end - part.start, line.textStart() + line.textLength());
            if (a >= b) continue;
            const qreal y = part.top + line.y() + line.ascent();
            out << QLineF(line.cursorToX(int(a)), y, line.cursorToX(int(b)), y);
        }
    }
    return out;
}

}  // namespace orvina::markdown
