#include "src/components/code/syntax_code_block.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "platform/core/clock.h"
#include "src/components/focus_order.h"
#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/components/read_only_text_accessible.h"
#include "src/constants/kit_style.h"

namespace orvina {

namespace {

constexpr QRgb kFrameFill = kit::darkAt(0x19);   // 10 %
constexpr QRgb kHeaderFill = kit::darkAt(0x26);  // 15 %
constexpr int kCodeFontSize = 13;
constexpr int kCodeLineHeight = 18;  // 13 px x 1.3846
const QColor kSelection(0x21, 0x96, 0xF3, 77);

// The token formats, made once.
const QTextCharFormat& formatOf(TokenTypes type) {
    static const std::array<QTextCharFormat, 15> formats = [] {
        std::array<QTextCharFormat, 15> out;
        for (int i = 0; i < 15; ++i) out[i] = SyntaxLogic::styleFor(static_cast<TokenTypes>(i));
        return out;
    }();
    return formats[static_cast<int>(type)];
}

// The header's text button: a copy icon and its label.
class CopyButton : public KitTappable {
public:
    CopyButton(std::function<void()> onTap, QLabel*& label) : KitTappable(std::move(onTap), true, nullptr) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 12, 0);
        row->setSpacing(4);
        row->addWidget(new KitIcon(QStringLiteral("copy"), 13, kit::kDim));
        label = new QLabel;
        label->setFont(kit::font(kit::FontFace::sfpro400, 14));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kDim));
        label->setPalette(pal);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
};

// A code block for assistive technology: a paragraph named "Code" (with
// its language) whose text is the code, read by text navigation as it is
// copied; its copy button stays its child.
class CodeBlockAccessible : public ReadOnlyTextWidgetAccessible {
public:
    explicit CodeBlockAccessible(SyntaxCodeBlock* block) : ReadOnlyTextWidgetAccessible(block, QAccessible::Paragraph) {}
    SyntaxCodeBlock* block() const { return static_cast<SyntaxCodeBlock*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString language = block()->languageLabel().trimmed();
            return language.isEmpty() ? QStringLiteral("Code") : QStringLiteral("Code, ") + language;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = ReadOnlyTextWidgetAccessible::state();
        if (outOfSight(block())) s.offscreen = true;
        return s;
    }
    QString readText() const override { return block()->copyText(); }
};

QAccessibleInterface* codeBlockFactory(const QString&, QObject* object) {
    if (auto* block = qobject_cast<SyntaxCodeBlock*>(object)) return new CodeBlockAccessible(block);
    return nullptr;
}

}  // namespace

SyntaxCodeBlock::SyntaxCodeBlock(platform::Clock& clock, SyntaxCodeBlockArgs args, QWidget* parent)
    : QWidget(parent), _clock(clock) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(codeBlockFactory);
        return true;
    }();
    (void)factoryInstalled;
    _language = new QLabel(this);
    _language->setFont(kit::font(kit::FontFace::sfpro400, 14));
    QPalette pal = _language->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kDim));
    _language->setPalette(pal);
    _language->setAttribute(Qt::WA_TransparentForMouseEvents);
    _copyButton = new CopyButton([this] { copy(); }, _copyLabel);
    _copyButton->setParent(this);
    _copyButton->setAccessibleName(QStringLiteral("Copy code"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _args.code = QString(QChar(1));  // differs from any code, so the first setArgs tokenizes
    setArgs(std::move(args));
}

SyntaxCodeBlock::~SyntaxCodeBlock() = default;

void SyntaxCodeBlock::setArgs(SyntaxCodeBlockArgs args) {
    const bool codeChanged = args.code != _args.code || args.selectedLanguages != _args.selectedLanguages ||
                             args.textScale != _args.textScale;
    _args = std::move(args);
    if (codeChanged) rebuildCode();
    updateHeader();
}

void SyntaxCodeBlock::rebuildCode() {
    const SyntaxMessageElement& element = _tokenizer.update(_args.code, _args.selectedLanguages);
    const QList<qsizetype>& starts = _tokenizer.tokenStarts();
    const qsizetype changed = _tokenizer.firstChangedToken();
    // Only the lines from the one holding the first changed token are cut again.
    const qsizetype changedAt = changed < starts.size() ? starts[changed] : starts.isEmpty() ? 0 : _copyText.size();
    _copyText.truncate(std::min(changedAt, _copyText.size()));
    for (qsizetype i = changed; i < element.spans.size(); ++i) _copyText += element.spans[i].text;
    int firstLine = 0;
    if (!_lines.empty()) {
        firstLine =
            int(std::upper_bound(_lineStarts.begin(), _lineStarts.end(), int(changedAt)) - _lineStarts.begin()) - 1;
        firstLine = std::clamp(firstLine, 0, int(_lines.size()) - 1);
    }
    const qsizetype lineStart = firstLine < _lineStarts.size() ? _lineStarts[firstLine] : 0;
    std::vector<Line> lines(1);
    qsizetype token = std::upper_bound(starts.begin(), starts.end(), lineStart) - starts.begin() - 1;
    for (token = std::max<qsizetype>(token, 0); token < element.spans.size(); ++token) {
        const SyntaxSpan& span = element.spans[token];
        qsizetype from = std::max<qsizetype>(lineStart - starts[token], 0);
        while (from <= span.text.size()) {
            const qsizetype br = span.text.indexOf(QLatin1Char('\n'), from);
            const QString piece = span.text.mid(from, br < 0 ? -1 : br - from);
            if (!piece.isEmpty()) {
                lines.back().text += piece;
                lines.back().runs.append({int(piece.size()), span.type});
            }
            if (br < 0) break;
            lines.emplace_back();
            from = br + 1;
        }
    }
    // Lines that came out the same keep their layout.
    _firstChangedLine = firstLine;
    size_t same = 0;
    while (same < lines.size() && firstLine + same < _lines.size() &&
           lines[same].text == _lines[firstLine + same].text && lines[same].runs == _lines[firstLine + same].runs)
        ++same;
    _firstChangedLine = firstLine + int(same);
    const QFont font = kit::font(kit::FontFace::jetBrainsMono, kCodeFontSize);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < same) {
            lines[i].layout = std::move(_lines[firstLine + i].layout);
            continue;
        }
        QList<QTextLayout::FormatRange> formats;
        int at = 0;
        for (const auto& [length, type] : lines[i].runs) {
            QTextLayout::FormatRange r;
            r.start = at;
            r.length = length;
            r.format = formatOf(type);
            formats << r;
            at += length;
        }
        lines[i].layout = std::make_unique<markdown::RichTextLayout>(lines[i].text, formats, font, QColor(Qt::white),
                                                                     kCodeLineHeight);
        // A long line wraps under its own indentation, not to column 0.
        lines[i].layout->setHangingIndent(true);
    }
    _lines.resize(firstLine);
    _lineStarts.resize(firstLine);
    int start = int(lineStart);
    for (Line& line : lines) {
        _lineStarts << start;
        start += int(line.text.size()) + 1;
        _lines.push_back(std::move(line));
    }
    _topsValid = std::min(_topsValid, _firstChangedLine);
    _selStart = _selEnd = 0;
    // Laid out when a width is known (heightForWidth, resize). Only the lines
    // from the first changed one are painted again: a character typed into
    // the last line of a long block repaints that line, not the block.
    updateGeometry();
    update(width() > 0 ? lastChangedArea().value_or(rect()) : rect());
}

void SyntaxCodeBlock::layOutLines(qreal width) const {
    if (width != _laidOutWidth) {
        _laidOutWidth = width;
        _topsValid = 0;
    }
    _tops.resize(qsizetype(_lines.size()) + 1);
    if (_topsValid == 0) _tops[0] = 0;
    for (int i = _topsValid; i < int(_lines.size()); ++i) {
        _lines[i].layout->layout(width);
        _tops[i + 1] = _tops[i] + _lines[i].layout->size().height();
    }
    _topsValid = int(_lines.size());
}

std::optional<QRect> SyntaxCodeBlock::lastChangedArea() const {
    layOutLines(codeWidthFor(width()));
    const qreal y = _tops[std::min(_firstChangedLine, int(_lines.size()))];
    const int top = int(codeOrigin().y() + std::floor(y * _args.textScale));
    return QRect(0, top, width(), std::max(height() - top, 0));
}

void SyntaxCodeBlock::updateHeader() {
    _language->setText(languageLabel());
    _language->adjustSize();
    const QString label = copyButtonLabel();
    if (_copyLabel->text() != label) {
        _copyLabel->setText(label);
        _copyButton->adjustSize();
        placeHeader();
    }
}

QString SyntaxCodeBlock::languageLabel() const {
    return element().language ? languageName(*element().language) : QString();
}

QString SyntaxCodeBlock::copyButtonLabel() const {
    return _args.copiedText == _copyText ? QStringLiteral("Copied") : QStringLiteral("Copy code");
}

void SyntaxCodeBlock::copy() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_copyText);
    _clock.after(std::chrono::milliseconds(100), this, [this] {
        if (_args.onCopied) {
            auto fn = _args.onCopied;  // the holder may rebuild this block
            fn();
        }
    });
}

qreal SyntaxCodeBlock::codeWidthFor(int width) const {
    return std::max<qreal>((width - 2 - 2 * kCodePadding) / _args.textScale, 1);
}

int SyntaxCodeBlock::heightForWidth(int width) const {
    layOutLines(codeWidthFor(width));
    return kTopMargin + kHeaderHeight + 2 * kCodePadding + int(std::ceil(_tops.last() * _args.textScale)) + 1;
}

QSize SyntaxCodeBlock::sizeHint() const {
    // The height for the current width; holders that know the width ask heightForWidth.
    return {width(), heightForWidth(width())};
}

QPointF SyntaxCodeBlock::codeOrigin() const {
    return QPointF(1 + kCodePadding, kTopMargin + kHeaderHeight + kCodePadding);
}

void SyntaxCodeBlock::resizeEvent(QResizeEvent*) {
    // Laid out at the width it got (heightForWidth lays the lines out): when
    // that wraps the lines otherwise than the width its height was asked
    // for, the holder asks again, so the last line is never cut off.
    if (heightForWidth(width()) != height()) updateGeometry();
    placeHeader();
}

void SyntaxCodeBlock::placeHeader() {
    _language->move(12, kTopMargin + (kHeaderHeight - _language->height()) / 2);
    _copyButton->setFixedHeight(kHeaderHeight);
    _copyButton->move(width() - _copyButton->width() - 1, kTopMargin);
}

void SyntaxCodeBlock::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame's straight middle as plain rectangles (the pixels its
    // rounded path gives there); the rounded ends with the path, only where
    // painted and with any cut-off end well beyond the painted area, so a
    // growing block paints its last lines only.
    const QRect area = event->rect();
    const int straightTop = kTopMargin + kHeaderHeight + 8;
    const int straightBottom = height() - 9;  // above the bottom corners and border
    const QRect band = area.intersected(QRect(0, straightTop, width(), straightBottom - straightTop));
    if (!band.isEmpty()) {
        p.fillRect(band, QColor::fromRgba(kFrameFill));
        for (const int x : {0, width() - 1})
            p.fillRect(QRect(x, band.top(), 1, band.height()).intersected(band), QColor::fromRgba(kit::kFaint));
    }
    const QRegion ends = QRegion(area) - band;
    if (!ends.isEmpty()) {
        p.save();
        p.setClipRegion(ends, Qt::IntersectClip);
        const QRect endsBox = ends.boundingRect();
        constexpr qreal kBeyond = 16;  // more than the corner radius and border
        QRectF frame(0, kTopMargin, width(), height() - kTopMargin);
        if (endsBox.top() - kBeyond > frame.top()) frame.setTop(endsBox.top() - kBeyond);
        if (endsBox.bottom() + kBeyond < frame.bottom()) frame.setBottom(endsBox.bottom() + kBeyond);
        paintKitBox(p, frame, kFrameFill, 0, 8, 0);
        if (endsBox.top() < straightTop) {
            QPainterPath header;
            header.addRoundedRect(QRectF(0, kTopMargin, width(), kHeaderHeight + 8), 8, 8);
            QPainterPath below;
            below.addRect(QRectF(0, kTopMargin + kHeaderHeight, width(), 8));
            p.fillPath(header.subtracted(below), QColor::fromRgba(kHeaderFill));
        }
        paintKitBox(p, frame, 0, kit::kFaint, 8, 1);
        p.restore();
    }
    p.save();
    p.translate(codeOrigin());
    p.scale(_args.textScale, _args.textScale);
    const QRectF clip = p.transform().inverted().mapRect(QRectF(event->rect()));
    layOutLines(codeWidthFor(width()));
    // Only the lines in the painted area: the first whose bottom reaches it.
    size_t i = std::lower_bound(_tops.begin() + 1, _tops.end(), clip.top()) - (_tops.begin() + 1);
    for (; i < _lines.size() && _tops[i] <= clip.bottom(); ++i) {
        const int start = _lineStarts[int(i)];
        const int a = std::clamp(_selStart - start, 0, int(_lines[i].text.size()) + 1);
        const int b = std::clamp(_selEnd - start, 0, int(_lines[i].text.size()) + 1);
        _lines[i].layout->draw(p, QPointF(0, _tops[i]), a, b, kSelection);
    }
    p.restore();
}

int SyntaxCodeBlock::selectionPositionAt(QPoint point) const {
    const QPointF local = (QPointF(point) - codeOrigin()) / _args.textScale;
    if (local.y() < 0) return 0;
    qreal y = 0;
    for (size_t i = 0; i < _lines.size(); ++i) {
        const qreal h = _lines[i].layout->size().height();
        if (local.y() < y + h || i + 1 == _lines.size())
            return _lineStarts[int(i)] + _lines[i].layout->positionAt(local - QPointF(0, y));
        y += h;
    }
    return 0;
}

void SyntaxCodeBlock::setSelectionRange(int start, int end) {
    _selStart = start;
    _selEnd = end;
    update();
}

}  // namespace orvina
