#include "src/components/wrapping_text.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>

#include <cmath>

namespace orvina {

WrappingText::WrappingText(kit::TextRole role, bool selectable, QWidget* parent) : QTextEdit(parent) {
    const kit::TextStyle style = kit::textStyle(role);
    setFont(style.font);
    document()->setDefaultFont(style.font);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    _measure.setDefaultFont(style.font);
    _measure.setDocumentMargin(0);
    QTextOption wrap = _measure.defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _measure.setDefaultTextOption(wrap);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setTextColour(style.color);
    if (selectable) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::ClickFocus);
    } else {
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

void WrappingText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setPlainText(text);
    _measure.setPlainText(text);
    fitHeight();
}

int WrappingText::heightForWidth(int width) const {
    _measure.setTextWidth(std::max(width, 1));
    return std::max(fontMetrics().height(), int(std::ceil(_measure.size().height())));
}

void WrappingText::setTextColour(QRgb colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, QColor::fromRgba(colour));
    pal.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    setPalette(pal);
}

void WrappingText::fitHeight() {
    const int lineHeight = fontMetrics().height();
    const int h = std::max(lineHeight, int(std::ceil(document()->size().height())));
    if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

void WrappingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fitHeight();
}

QSize WrappingText::sizeHint() const { return {QTextEdit::sizeHint().width(), height()}; }

QSize WrappingText::minimumSizeHint() const { return {0, height()}; }

}  // namespace orvina
