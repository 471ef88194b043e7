#include "src/components/code/syntax_code_block.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPointer>

#include <array>
#include <chrono>
#include <cmath>

#include "platform/core/clock.h"
#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/constants/kit_style.h"

namespace orvina {

namespace {

constexpr QRgb kFrameFill = 0x190D0D0D;   // #0D0D0D at 10 %
constexpr QRgb kHeaderFill = 0x260D0D0D;  // #0D0D0D at 15 %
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
        row->addWidget(new KitIcon(QStringLiteral("copy"), 13, kit::dim));
        label = new QLabel;
        label->setFont(kit::font(kit::FontFace::sfpro400, 14));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::dim));
        label->setPalette(pal);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
};

}  // namespace

SyntaxCodeBlock::SyntaxCodeBlock(SyntaxCodeBlockArgs args, QWidget* parent) : QWidget(parent) {
    _language = new QLabel(this);
    _language->setFont(kit::font(kit::FontFace::sfpro400, 14));
    QPalette pal = _language->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::dim));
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
    _element = SyntaxLogic::tokenize(_args.code, _args.selectedLanguages);
    _copyText = _element.copyText();
    // Cut the spans into lines.
    std::vector<Line> lines(1);
    for (const SyntaxSpan& span : _element.spans) {
        qsizetype from = 0;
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
    _firstChangedLine = 0;
    while (_firstChangedLine < int(std::min(lines.size(), _lines.size())) &&
           lines[_firstChangedLine].text == _lines[_firstChangedLine].text &&
           lines[_firstChangedLine].runs == _lines[_firstChangedLine].runs)
        ++_firstChangedLine;
    const QFont font = kit::font(kit::FontFace::jetBrainsMono, kCodeFontSize);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (int(i) < _firstChangedLine) {
            lines[i].layout = std::move(_lines[i].layout);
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
    }
    _lines = std::move(lines);
    _lineStarts.clear();
    int start = 0;
    for (const Line& line : _lines) {
        _lineStarts << start;
        start += int(line.text.size()) + 1;
    }
    _selStart = _selEnd = 0;
    // Laid out when a width is known (heightForWidth, resize).
    updateGeometry();
    update();
}

qreal SyntaxCodeBlock::linesHeight() const {
    qreal h = 0;
    for (const Line& line : _lines) h += line.layout->size().height();
    return h;
}

std::optional<QRect> SyntaxCodeBlock::lastChangedArea() const {
    qreal y = 0;
    for (int i = 0; i < _firstChangedLine && i < int(_lines.size()); ++i) y += _lines[i].layout->size().height();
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
    return _element.language ? languageName(*_element.language) : QString();
}

QString SyntaxCodeBlock::copyButtonLabel() const {
    return _args.copiedText == _copyText ? QStringLiteral("Copied") : QStringLiteral("Copy code");
}

void SyntaxCodeBlock::copy() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_copyText);
    platform::clock().after(std::chrono::milliseconds(100), this, [this] {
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
    for (const Line& line : _lines) line.layout->layout(codeWidthFor(width));
    return kTopMargin + kHeaderHeight + 2 * kCodePadding + int(std::ceil(linesHeight() * _args.textScale)) + 1;
}

QSize SyntaxCodeBlock::sizeHint() const {
    // The height for the current width; holders that know the width ask heightForWidth.
    return {width(), heightForWidth(width())};
}

QPointF SyntaxCodeBlock::codeOrigin() const { return QPointF(1 + kCodePadding, kTopMargin + kHeaderHeight + kCodePadding); }

void SyntaxCodeBlock::resizeEvent(QResizeEvent*) {
    // Laid out at the width it got: when that wraps the lines otherwise than
    // the width its height was asked for, the holder asks again, so the
    // last line is never cut off.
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
    const QRectF frame(0, kTopMargin, width(), height() - kTopMargin);
    paintKitBox(p, frame, kFrameFill, 0, 8, 0);
    QPainterPath header;
    header.addRoundedRect(QRectF(0, kTopMargin, width(), kHeaderHeight + 8), 8, 8);
    QPainterPath below;
    below.addRect(QRectF(0, kTopMargin + kHeaderHeight, width(), 8));
    p.fillPath(header.subtracted(below), QColor::fromRgba(kHeaderFill));
    paintKitBox(p, frame, 0, kit::faint, 8, 1);
    p.save();
    p.translate(codeOrigin());
    p.scale(_args.textScale, _args.textScale);
    const QRectF clip = p.transform().inverted().mapRect(QRectF(event->rect()));
    qreal y = 0;
    for (size_t i = 0; i < _lines.size(); ++i) {
        const qreal h = _lines[i].layout->size().height();
        if (y + h >= clip.top() && y <= clip.bottom()) {
            const int start = _lineStarts[int(i)];
            const int a = std::clamp(_selStart - start, 0, int(_lines[i].text.size()) + 1);
            const int b = std::clamp(_selEnd - start, 0, int(_lines[i].text.size()) + 1);
            _lines[i].layout->draw(p, QPointF(0, y), a, b, kSelection);
        }
        y += h;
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
