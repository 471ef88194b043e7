#include "src/components/boxes/type_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <chrono>

#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/constants/kit_style.h"

namespace orvina {

using namespace std::chrono_literals;

FieldDecoration FieldDecoration::box(std::optional<DynamicColor> fill, std::optional<DynamicColor> border,
                                     qreal radius) {
    FieldDecoration d;
    d.fill = fill;
    if (border) d.top = d.right = d.bottom = d.left = FieldBorderSide::solid(*border);
    d.radius = radius;
    return d;
}

std::optional<QRgb> FieldDecoration::resolvedFill() const {
    if (!fill) return std::nullopt;
    if (fill->isPair && (fill->light == 0xFFFFFFFF || fill->dark == 0xFF000000)) return QRgb(0xFF1E1E1E);
    return fill->resolve();
}

bool overlayShown(OverlayVisibilityMode mode, bool textEmpty) {
    switch (mode) {
    case OverlayVisibilityMode::never: return false;
    case OverlayVisibilityMode::editing: return !textEmpty;
    case OverlayVisibilityMode::notEditing: return textEmpty;
    case OverlayVisibilityMode::always: return true;
    }
    return false;
}

namespace {

// The placeholder: start-aligned, full width, at most maxLines lines, the
// last one cut with an ellipsis.
class PlaceholderView : public QWidget {
public:
    PlaceholderView(QString text, QFont font, QRgb color, std::optional<int> maxLines, QMargins padding)
        : _text(std::move(text)), _color(color), _maxLines(maxLines) {
        setFont(font);
        setContentsMargins(padding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int lines = qMax(1, qMin(_maxLines.value_or(1), _text.count('\n') + 1));
        return {100, lines * fontMetrics().lineSpacing() + m.top() + m.bottom()};
    }
    const QString& text() const { return _text; }
    void setText(const QString& text) {
        if (text == _text) return;
        _text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor::fromRgba(_color));
        const QRect area = contentsRect();
        const QFontMetrics fm = fontMetrics();
        QTextLayout layout(_text, font());
        QTextOption opt;
        opt.setWrapMode(_maxLines == 1 ? QTextOption::NoWrap : QTextOption::WordWrap);
        layout.setTextOption(opt);
        layout.beginLayout();
        const int limit = _maxLines.value_or(INT_MAX);
        int y = area.top();
        int lines = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(area.width());
            ++lines;
            const bool last = lines == limit;
            const QString piece = _text.mid(line.textStart(), last ? -1 : line.textLength());
            const QString shown =
                last ? fm.elidedText(QString(piece).replace('\n', ' '), Qt::ElideRight, area.width()) : piece;
            p.drawText(QRect(area.left(), y, area.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, shown);
            y += fm.lineSpacing();
            if (last) break;
        }
        layout.endLayout();
    }

private:
    QString _text;
    QRgb _color;
    std::optional<int> _maxLines;
};

// Exposes the field to assistive tools with a press action.
class FieldAccessible : public QAccessibleWidget {
public:
    explicit FieldAccessible(MacosTextField* field) : QAccessibleWidget(field, QAccessible::Grouping), _field(field) {}
    // The editor inside takes the focus; the frame has none to report.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        s.focused = false;
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (_field && !_field->editor()->isReadOnly()) names << pressAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && _field)
            _field->accessibilityTap();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QPointer<MacosTextField> _field;
};

QAccessibleInterface* fieldAccessibleFactory(const QString&, QObject* object) {
    if (auto* field = qobject_cast<MacosTextField*>(object)) return new FieldAccessible(field);
    return nullptr;
}

}  // namespace

MacosTextField::MacosTextField(platform::Clock& clock, MacosTextFieldArgs args, QWidget* parent)
    : QWidget(parent), _clock(clock), _args(std::move(args)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(fieldAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    _ownController = _args.controller ? nullptr : new TextEditingController({}, this);
    // Restoration ids have no use in a retained widget tree; the names stay for inspection.
    if (_ownController) _ownController->setObjectName(QStringLiteral("controller"));
    bindController(_args.controller ? _args.controller : _ownController);

    _editor = new MacosTextEditor(this, _args);
    // The focused field shows the kit's ring (its decoration fades out).
    showKitFieldFocusRing(this, _editor, _args.decoration ? qMax<qreal>(_args.decoration->radius, 4) : 6);
    // Assistive technology reads the field by what its placeholder asks for.
    if (_args.placeholder) {
        _editor->setAccessibleName(*_args.placeholder);
        _editor->setAccessibleDescription(*_args.placeholder);
    }
    _syncing = true;
    _editor->setPlainText(_controller->text());
    _syncing = false;
    // Where each edit happened, as the document reports it before it announces the new text.
    connect(_editor->document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        _lastChange = {position, removed, added};
    });
    connect(_editor->document(), &QTextDocument::contentsChanged, this, &MacosTextField::onEditorChanged);
    connect(_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // A move of the caret alone; edits reach the controller through onEditorChanged.
        if (_syncing || _editor->toPlainText() != _controller->text()) return;
        const QTextCursor c = _editor->textCursor();
        _syncing = true;
        _controller->setSelection(c.anchor(), c.position());
        _syncing = false;
    });

    auto* editorBox = new QWidget;
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(_args.padding);
    editorLayout->addWidget(_editor);

    const bool multi = isMultiline();
    const Qt::Alignment rowAlign = multi ? Qt::AlignTop : Qt::AlignVCenter;
    QWidget* content = editorBox;
    if (_args.placeholder || _args.prefixIcon || _args.suffix) {
        content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (_args.prefixIcon) {
            auto* iconBox = new QWidget;
            auto* iconLayout = new QHBoxLayout(iconBox);
            iconLayout->setContentsMargins(6, _args.padding.top(), 6, _args.padding.bottom());
            iconLayout->addWidget(new KitIcon(*_args.prefixIcon, 16, kit::kDim));
            row->addWidget(iconBox, 0, rowAlign);
        }
        auto* area = new QWidget;
        auto* stack = new QGridLayout(area);
        stack->setContentsMargins(0, 0, 0, 0);
        if (_args.placeholder) {
            QFont pf = _args.placeholderFont.value_or(_editor->font());
            _placeholder = new PlaceholderView(*_args.placeholder, pf, _args.placeholderColor.value_or(kit::kDim),
                                               _args.maxLines, _args.padding);
            stack->addWidget(_placeholder, 0, 0, multi ? Qt::AlignTop : Qt::AlignVCenter);
        }
        stack->addWidget(editorBox, 0, 0, multi ? Qt::AlignTop : Qt::AlignVCenter);
        row->addWidget(area, 1, rowAlign);
        if (_args.suffix) {
            // The suffix keeps the same 6 px from the field's edge as the prefix icon.
            _suffix = new QWidget;
            auto* suffixLayout = new QHBoxLayout(_suffix);
            suffixLayout->setContentsMargins(0, 0, 6, 0);
            suffixLayout->addWidget(_args.suffix);
            row->addWidget(_suffix, 0, rowAlign);
        }
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const bool top = effectiveVerticalAlignment() & Qt::AlignTop;
    if (!top) outer->addStretch();
    outer->addWidget(content);
    outer->addStretch();

    setCursor(Qt::IBeamCursor);
    refreshOverlays();
}

MacosTextField::~MacosTextField() {
    _fadeTimer.cancel();
    QObject::disconnect(_controllerConnection);
}

Qt::Alignment MacosTextField::effectiveVerticalAlignment() const {
    if (_args.verticalAlignment) return *_args.verticalAlignment;
    return isMultiline() ? Qt::AlignVCenter : Qt::AlignTop;
}

void MacosTextField::bindController(TextEditingController* controller) {
    QObject::disconnect(_controllerConnection);
    _controller = controller;
    _controllerConnection =
        connect(_controller, &TextEditingController::changed, this, &MacosTextField::onControllerChanged);
}

void MacosTextField::setController(TextEditingController* controller) {
    if (controller == _controller || (!controller && _ownController)) return;
    TextEditingController* old = _ownController;
    if (controller) {
        _ownController = nullptr;
        bindController(controller);
    } else {
        _ownController = new TextEditingController(_controller->text(), this);
        _ownController->setObjectName(QStringLiteral("controller"));
        _ownController->setValue(_controller->value());
        bindController(_ownController);
    }
    if (old) old->deleteLater();
    syncEditorFromController();
}

bool MacosTextField::isPlaceholderShown() const { return _placeholder && !_placeholder->isHidden(); }

QString MacosTextField::placeholderText() const {
    return _placeholder ? static_cast<PlaceholderView*>(_placeholder)->text() : QString();
}

void MacosTextField::setPlaceholderText(const QString& text) {
    if (_editor->accessibleName() == placeholderText()) _editor->setAccessibleName(text);
    if (_editor->accessibleDescription() == placeholderText()) _editor->setAccessibleDescription(text);
    if (_placeholder) static_cast<PlaceholderView*>(_placeholder)->setText(text);
}
void MacosTextField::setFieldName(const QString& name) { _editor->setAccessibleName(name); }

bool MacosTextField::isSuffixShown() const { return _suffix && !_suffix->isHidden(); }
bool MacosTextField::hasFieldFocus() const { return _editor->hasFocus(); }

void MacosTextField::requestFocus() { _editor->setFocus(Qt::OtherFocusReason); }

void MacosTextField::accessibilityTap() {
    if (_args.readOnly) return;
    if (!_controller->value().hasValidSelection()) {
        QTextCursor c = _editor->textCursor();
        c.movePosition(QTextCursor::End);
        _editor->setTextCursor(c);
        _controller->setSelection(int(_controller->text().size()), int(_controller->text().size()));
    }
    requestFocus();
}

void MacosTextField::refreshOverlays() {
    const bool empty = _controller->text().isEmpty();
    if (_placeholder) _placeholder->setVisible(empty);
    if (_suffix) _suffix->setVisible(overlayShown(_args.suffixMode, empty));
}

void MacosTextField::onEditorChanged() {
    if (_syncing) return;
    const QTextCursor c = _editor->textCursor();
    const TextEditValue before = _controller->value();
    TextEditValue value{_editor->toPlainText(), c.anchor(), c.position()};
    if (value.text == before.text) return;
    _lastChange = changeBetween(before.text, value.text, _lastChange);
    const TextEditValue typed = value;
    if (!isMultiline()) value = formatters::singleLine()(before, value, _lastChange);
    for (const auto& format : _args.inputFormatters) value = format(before, value, _lastChange);
    _syncing = true;
    if (value.text != typed.text) {
        QTextCursor all(_editor->document());
        all.select(QTextCursor::Document);
        all.insertText(value.text);
    }
    if (value.hasValidSelection() && value != typed) {
        QTextCursor sel(_editor->document());
        sel.setPosition(value.selectionBase);
        sel.setPosition(value.selectionExtent, QTextCursor::KeepAnchor);
        _editor->setTextCursor(sel);
    }
    _controller->setValue(value);
    _syncing = false;
    refreshOverlays();
    _editor->updateGeometry();
    if (_args.onChanged) _args.onChanged(value.text);
}

void MacosTextField::onControllerChanged() {
    if (_syncing) return;
    syncEditorFromController();
}

void MacosTextField::syncEditorFromController() {
    _syncing = true;
    const TextEditValue& v = _controller->value();
    if (_editor->toPlainText() != v.text) {
        QTextCursor all(_editor->document());
        all.select(QTextCursor::Document);
        all.insertText(v.text);
        _editor->updateGeometry();
    }
    QTextCursor c(_editor->document());
    if (v.hasValidSelection()) {
        c.setPosition(v.selectionBase);
        c.setPosition(v.selectionExtent, QTextCursor::KeepAnchor);
    } else {
        c.movePosition(QTextCursor::End);
    }
    _editor->setTextCursor(c);
    _syncing = false;
    refreshOverlays();
}

void MacosTextField::onFocusChanged(bool focused) {
    animateDecorationTo(focused ? 0 : 1);
    update();
    emit focusChanged(focused);
}

void MacosTextField::animateDecorationTo(qreal target) {
    if (target == _fadeTo) return;
    _fadeFrom = _decorationOpacity;
    _fadeTo = target;
    _fadeStartMs = _clock.nowMs();
    _fadeTimer.cancel();
    if (!_args.decoration) {
        _decorationOpacity = target;
        return;
    }
    _fadeTimer = _clock.after(16ms, this, [this] { decorationTick(); });
}

void MacosTextField::decorationTick() {
    const qreal t = qBound<qreal>(0, qreal(_clock.nowMs() - _fadeStartMs) / kDecorationFadeMs, 1);
    _decorationOpacity = _fadeFrom + (_fadeTo - _fadeFrom) * t;
    update();
    if (t >= 1) return;
    const qint64 left = kDecorationFadeMs - (_clock.nowMs() - _fadeStartMs);
    _fadeTimer = _clock.after(std::chrono::milliseconds(qBound<qint64>(qint64(1), left, qint64(16))), this,
                              [this] { decorationTick(); });
}

void MacosTextField::paintEvent(QPaintEvent*) { paintDecoration(); }

void MacosTextField::paintDecoration() {
    if (!_args.decoration || _decorationOpacity <= 0) return;
    const FieldDecoration& d = *_args.decoration;
    QPainter p(this);
    p.setOpacity(_decorationOpacity);
    const QRectF r = rect();
    if (auto fill = d.resolvedFill()) paintKitBox(p, r, *fill, kit::kClear, d.radius);
    const FieldBorderSide sides[] = {d.top, d.right, d.bottom, d.left};
    const bool uniform = !d.top.none && d.top.color.resolve() == d.right.color.resolve() && !d.right.none &&
                         !d.bottom.none && !d.left.none && d.top.color.resolve() == d.bottom.color.resolve() &&
                         d.top.color.resolve() == d.left.color.resolve() && d.top.width == d.right.width &&
                         d.top.width == d.bottom.width && d.top.width == d.left.width;
    if (uniform) {
        paintKitBox(p, r, kit::kClear, d.top.color.resolve(), d.radius, d.top.width);
        return;
    }
    const QLineF lines[] = {{r.topLeft(), r.topRight()},
                            {r.topRight(), r.bottomRight()},
                            {r.bottomLeft(), r.bottomRight()},
                            {r.topLeft(), r.bottomLeft()}};
    for (int i = 0; i < 4; ++i) {
        if (sides[i].none) continue;
        p.setPen(QPen(QColor::fromRgba(sides[i].color.resolve()), sides[i].width));
        p.drawLine(lines[i]);
    }
}

void MacosTextField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_args.autofocus && !_autofocusDone) {
        _autofocusDone = true;
        requestFocus();
    }
}

namespace {

// The desktop's caret flash time, read once. Qt's own caret, which the
// editor hides (it draws its own), is then given none: its timer woke the
// window twice a second to repaint a caret nobody sees.
int caretFlashTime() {
    static const int flash = [] {
        QStyleHints* hints = QGuiApplication::styleHints();
        const int desktop = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
        return desktop;
    }();
    return flash;
}

}  // namespace

MacosTextEditor::MacosTextEditor(MacosTextField* field, const MacosTextFieldArgs& args)
    : _field(field),
      _maxLines(args.maxLines),
      _singleLine(args.maxLines && *args.maxLines <= 1),
      _showCursor(args.showCursor),
      _cursorWidth(args.cursorWidth),
      _cursorHeight(args.cursorHeight),
      _cursorColor(args.cursorColor) {
    setObjectName(QStringLiteral("editable"));
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(_singleLine ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    setReadOnly(args.readOnly);
    setTabChangesFocus(true);
    // The viewport hands its focus to the editor, and a policy set on it is
    // passed on to the editor too: it goes first, so the editor stays
    // reachable with Tab. Neither takes the focus on a press; a click takes
    // it on release, below.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::TabFocus);
    setCursorWidth(0);  // the caret is drawn by paintEvent
    caretFlashTime();
    setFont(args.font.value_or(kit::font(kit::FontFace::sfpro400, 13)));
    QPalette pal = palette();
    const QColor textColor = QColor::fromRgba(args.textColor.value_or(kit::kBright));
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, textColor);
    pal.setColor(QPalette::Highlight, QColor::fromRgba(MacosTextField::kSelectionColor));
    pal.setColor(QPalette::HighlightedText, textColor);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

int MacosTextEditor::lineHeight() const { return fontMetrics().lineSpacing(); }

QSize MacosTextEditor::sizeHint() const {
    int lines = 1;
    if (!_singleLine) {
        lines = qMax(1, int(document()->documentLayout()->documentSize().height()));
        if (_maxLines) lines = qMin(lines, *_maxLines);
    }
    return {QPlainTextEdit::sizeHint().width(), lines * lineHeight()};
}

void MacosTextEditor::keyPressEvent(QKeyEvent* event) {
    // Return in a single-line field goes on to the window's keys.
    if (_singleLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    wake();
}

void MacosTextEditor::mousePressEvent(QMouseEvent* event) {
    _pressPos = event->position().toPoint();
    _dragged = false;
    QPlainTextEdit::mousePressEvent(event);
    wake();
}

void MacosTextEditor::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - _pressPos).manhattanLength() >= QApplication::startDragDistance())
        _dragged = true;
    QPlainTextEdit::mouseMoveEvent(event);
}

void MacosTextEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool extending = event->modifiers() & Qt::ShiftModifier;
        const bool selectingWords = textCursor().hasSelection() && !_dragged;
        if (!_dragged && !extending && !selectingWords) {
            setTextCursor(cursorForPosition(event->position().toPoint()));
        }
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void MacosTextEditor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    wake();
    _field->onFocusChanged(true);
}

void MacosTextEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    _blinkTimer.cancel();
    _blinking = false;
    viewport()->update();
    _field->onFocusChanged(false);
}

void MacosTextEditor::wake() {
    _wokeAt = _field->_clock.nowMs();
    if (!_caretOn) viewport()->update(caretRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    _caretOn = true;
    blink();
}

void MacosTextEditor::blink() {
    _blinkTimer.cancel();
    _blinking = false;
    if (!hasFocus()) return;
    const int flash = caretFlashTime();
    if (flash <= 0) return;
    // At rest the caret stays on and nothing wakes the window.
    if (_caretOn && _field->_clock.nowMs() - _wokeAt >= kBlinkFor.count()) return;
    _blinking = true;
    _blinkTimer = _field->_clock.after(std::chrono::milliseconds(flash / 2), this, [this] {
        _caretOn = !_caretOn;
        // Only the caret's own pixels: the field sits on translucent layers,
        // and repainting all of it twice a second kept an idle window busy.
        viewport()->update(caretRect().toAlignedRect().adjusted(-2, -2, 2, 2));
        blink();
    });
}

QRectF MacosTextEditor::caretRect() const {
    const QRect at = cursorRect();
    const qreal dpr = devicePixelRatioF();
    const qreal h = _cursorHeight.value_or(at.height());
    return QRectF(at.left() - 2.0 / dpr, at.top() + (at.height() - h) / 2, _cursorWidth, h);
}

void MacosTextEditor::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!_showCursor || !hasFocus() || !_caretOn || isReadOnly()) return;
    const QRectF caret = caretRect();
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(caret, qMin<qreal>(2, _cursorWidth / 2.0), qMin<qreal>(2, _cursorWidth / 2.0));
    p.fillPath(path, QColor::fromRgba(_cursorColor));
}

void MacosTextEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    // Cut, copy, paste and select all, as available.
    const QStringList keep = {QStringLiteral("edit-cut"), QStringLiteral("edit-copy"), QStringLiteral("edit-paste"),
                              QStringLiteral("select-all")};
    for (QAction* action : menu->actions())
        if (!keep.contains(action->objectName())) menu->removeAction(action);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace orvina
