#include "src/components/wrapping_text.h"

#include <QAbstractTextDocumentLayout>

#include <cmath>

#include "src/components/read_only_text_accessible.h"

namespace orvina {

namespace {

// For assistive technology the view is what a label is, as the kit's other
// read-only texts are: static text named by its text, read by text
// navigation, with no parts of its own (not an editor with a viewport).
class WrappingTextAccessible : public ReadOnlyTextWidgetAccessible {
public:
    explicit WrappingTextAccessible(WrappingText* view) : ReadOnlyTextWidgetAccessible(view, QAccessible::StaticText) {}
    WrappingText* view() const { return static_cast<WrappingText*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && view()->accessibleName().isEmpty()) return view()->text();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString readText() const override { return view()->text(); }
};

QAccessibleInterface* wrappingTextFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<WrappingText*>(object)) return new WrappingTextAccessible(view);
    return nullptr;
}

}  // namespace

WrappingText::WrappingText(kit::TextRole role, bool selectable, QWidget* parent) : QTextEdit(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(wrappingTextFactory);
        return true;
    }();
    (void)factoryInstalled;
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
    if (QAccessible::isActive()) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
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
