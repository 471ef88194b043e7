#include "src/components/code/syntax_code_block.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(_element.spans.size());
    int at = 0;
    for (const SyntaxSpan& span : _element.spans) {
        QTextLayout::FormatRange r;
        r.start = at;
        r.length = int(span.text.size());
        r.format = formatOf(span.type);
        formats << r;
        at += r.length;
    }
    _layout = std::make_unique<markdown::RichTextLayout>(_copyText, formats, kit::font(kit::FontFace::jetBrainsMono, kCodeFontSize),
                                                         QColor(Qt::white), kCodeLineHeight);
    _selStart = _selEnd = 0;
    // Laid out when a width is known (heightForWidth, resize).
    updateGeometry();
    update();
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
    _layout->layout(codeWidthFor(width));
    return kTopMargin + kHeaderHeight + 2 * kCodePadding + int(std::ceil(_layout->size().height() * _args.textScale)) + 1;
}

QSize SyntaxCodeBlock::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QPointF SyntaxCodeBlock::codeOrigin() const { return QPointF(1 + kCodePadding, kTopMargin + kHeaderHeight + kCodePadding); }

void SyntaxCodeBlock::resizeEvent(QResizeEvent*) {
    _layout->layout(codeWidthFor(width()));
    placeHeader();
}

void SyntaxCodeBlock::placeHeader() {
    _language->move(12, kTopMargin + (kHeaderHeight - _language->height()) / 2);
    _copyButton->setFixedHeight(kHeaderHeight);
    _copyButton->move(width() - _copyButton->width() - 1, kTopMargin);
}

void SyntaxCodeBlock::paintEvent(QPaintEvent*) {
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
    _layout->draw(p, QPointF(0, 0), _selStart, _selEnd, kSelection);
    p.restore();
}

int SyntaxCodeBlock::selectionPositionAt(QPoint point) const {
    const QPointF local = (QPointF(point) - codeOrigin()) / _args.textScale;
    if (local.y() < 0) return 0;
    return _layout->positionAt(local);
}

void SyntaxCodeBlock::setSelectionRange(int start, int end) {
    _selStart = start;
    _selEnd = end;
    update();
}

}  // namespace orvina
