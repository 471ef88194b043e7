#include "prompt_menu/prompt_menu_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "dark_look.h"
#include "engine/channel_payloads.h"
#include "engine/channel_protocol.h"
#include "platform/core/display_text.h"
#include "platform/window_manager/window_shape.h"
#include "keyboard_grab.h"

namespace orvina::host {

namespace {

constexpr int kPanelCornerRadius = 12;
constexpr int kRowCornerRadius = 8;
constexpr int kIconSize = 14;
constexpr int kRowPadding = 8;
// The least of a row's title kept beside a long hotkey.
constexpr int kMinTitleWidth = 64;
constexpr int kLabelSlack = 4;
// Pointer position relative to the menu's top-left corner when nothing clamps it.
constexpr int kPointerFromLeft = 157;
constexpr int kPointerBelowTop = 4;
const QColor kPanelBackground = dark::baseAt(qRound(0.85 * 255));

QString iconResource(const QString& name) {
    if (name == QLatin1String(kTypedTextRowIcon)) return QStringLiteral(":/promptmenu/arrow_right.svg");
    return QStringLiteral(":/promptmenu/sparkles.svg");
}

const char* const kRowsName = "promptMenuRows";

// The menu for assistive technology: a frame named by what it is.
class MenuAccessible : public QAccessibleWidget {
public:
    explicit MenuAccessible(QWidget* menu) : QAccessibleWidget(menu, QAccessible::Window) {}
};

// The rows' column: a list named by what it holds.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(QWidget* rows) : QAccessibleWidget(rows, QAccessible::List) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Prompts");
        return QAccessibleWidget::text(t);
    }
};

// A row: a list item named by its title, its hotkey the description. The
// search field keeps the keys and Up and Down move the highlight: the
// highlighted row is selected, and it is the reader's focus only while the
// field does not hold the keyboard focus (one focused object at a time).
// Scrolled out of sight it is not showing.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(PromptMenuRowView* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    PromptMenuRowView* row() const { return static_cast<PromptMenuRowView*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        s.selectable = true;
        s.selected = row()->isSelectedIndex();
        s.focused = row()->isSelectedIndex() && row()->isVisible() && !QApplication::focusWidget();
        if (row()->isVisible() && row()->visibleRegion().isEmpty()) s.offscreen = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) row()->click();
    }
};

QAccessibleInterface* menuAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<PromptMenuRowView*>(object)) return new RowAccessible(row);
    if (auto* menu = qobject_cast<PromptMenuPanel*>(object)) return new MenuAccessible(menu);
    if (object->isWidgetType() && object->objectName() == QLatin1String(kRowsName))
        return new RowsAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void ensureMenuAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(menuAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void sendPromptChoice(ChannelHolder& buttonAction, const QString& promptId, const QString& text,
                      const QString& selection) {
    buttonAction.invokeMethod(
        channels::kSelectedBarToAssistant,
        channels::ButtonActionArgs{promptId, text, QString(), QString(), selection}.encode());
}

// --- rows -------------------------------------------------------------------

PromptMenuRowView::PromptMenuRowView(QWidget* parent, ChannelHolder& buttonAction,
                                     std::function<void(int, const QString&)> onHover)
    : QAbstractButton(parent), _buttonAction(buttonAction), _onHover(std::move(onHover)) {
    setFixedSize(kPromptMenuRowWidth, kPromptMenuRowHeight);
    // The keyboard stays in the search field.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &PromptMenuRowView::sendPromptSelection);
}

void PromptMenuRowView::setRow(const PromptMenuRow& row, int index, bool isSelectedIndex) {
    const bool changed = !(row == _row) || index != _index || isSelectedIndex != _selected;
    _row = row;
    _index = index;
    _selected = isSelectedIndex;
    setText(orvina::platform::displaySafeText(row.title));
    setAccessibleName(orvina::platform::displaySafeText(row.title));
    setAccessibleDescription(row.subtitle.value_or(QString()));
    if (changed) update();
}

void PromptMenuRowView::sendPromptSelection() { sendPromptChoice(_buttonAction, _row.promptId, _row.buttonAction, QString()); }

void PromptMenuRowView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (_onHover) _onHover(_index, _row.promptId);
}

void PromptMenuRowView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (_onHover) _onHover(_index, _row.promptId);
}

void PromptMenuRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_selected) {
        QPainterPath band;
        band.addRoundedRect(QRectF(rect()), kRowCornerRadius, kRowCornerRadius);
        p.fillPath(band, dark::kFaint);
    }
    const QRectF iconRect(kRowPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    QSvgRenderer icon(iconResource(_row.buttonIcon));
    icon.render(&p, iconRect);

    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    const QFontMetrics fm(f);
    const int textLeft = kRowPadding + kIconSize + 6;
    const int right = width() - kRowPadding;
    // A title from the backend: its control characters and direction marks
    // made safe before it is measured and cut.
    const QString title = orvina::platform::displaySafeText(_row.title);
    int subtitleWidth = 0;
    if (_row.subtitle && !_row.subtitle->isEmpty()) {
        // The hotkey is shown whole; the title gives way, down to a short
        // start of itself (its own width when it is shorter). A hotkey that
        // still does not fit drops the blanks around its "+" signs.
        const int titleKept = std::min(fm.horizontalAdvance(title), kMinTitleWidth);
        const int room = std::max(0, right - textLeft - 8 - titleKept);
        QString hotkey = *_row.subtitle;
        // A few pixels over the measured width: eliding measures the text
        // its own way and would otherwise cut a label that just fits.
        auto needed = [&fm](const QString& text) { return fm.horizontalAdvance(text) + kLabelSlack; };
        if (needed(hotkey) > room) hotkey.replace(QStringLiteral(" + "), QStringLiteral("+"));
        subtitleWidth = std::min(needed(hotkey), room);
        p.setPen(QColor(255, 255, 255, qRound(0.7 * 255)));
        p.drawText(QRect(right - subtitleWidth, 0, subtitleWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                   fm.elidedText(hotkey, Qt::ElideRight, subtitleWidth));
    }
    const int titleWidth = right - textLeft - (subtitleWidth ? subtitleWidth + 8 : 0);
    p.setPen(Qt::white);
    p.drawText(QRect(textLeft, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
               orvina::platform::elideForDisplay(fm, title, titleWidth));
}

// --- search field -------------------------------------------------------------

PromptMenuSearchField::PromptMenuSearchField(QWidget* parent, Operations operations)
    : QLineEdit(parent), _ops(std::move(operations)) {
    setFrame(false);
    setFixedHeight(kPromptMenuFieldHeight);
    setFixedWidth(kPromptMenuFieldMaxWidth);
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::Light);
    setFont(f);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Clear background (Base is transparent in the panel's palette), light text.
    setPalette(darkPalette(kPanelBackground));
}

void PromptMenuSearchField::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        event->accept();
        if (_ops.onEdge) _ops.onEdge(event->key() == Qt::Key_End);
        return;
    }
    const std::function<void()>* op = nullptr;
    switch (event->key()) {
    case Qt::Key_Escape: op = &_ops.onEscape; break;
    case Qt::Key_Up: op = &_ops.onArrowUp; break;
    case Qt::Key_Down: op = &_ops.onArrowDown; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: op = &_ops.onEnter; break;
    default: QLineEdit::keyPressEvent(event); return;
    }
    event->accept();
    if (*op) (*op)();
}

// --- panel --------------------------------------------------------------------

PromptMenuPanel::PromptMenuPanel(const std::vector<PromptModel>& prompts, ChannelHolder& buttonAction,
                                 const HostState& state, std::function<void()> onEscape)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | panelFocusFlags()),
      _list(prompts),
      _buttonAction(buttonAction),
      _state(state) {
    ensureMenuAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setPanelFocusAttributes(this);
    setWindowTitle(QStringLiteral("Prompt menu"));
    setAccessibleName(windowTitle());
    setPalette(darkPalette(kPanelBackground));
    setFixedSize(kPromptMenuWidth, kPromptMenuHeight);

    auto* listView = new QWidget(this);
    listView->setGeometry(0, 0, kPromptMenuListWidth, kPromptMenuHeight);
    auto* layout = new QVBoxLayout(listView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _field = new PromptMenuSearchField(listView, {std::move(onEscape), [this] { selectPreviousRow(); },
                                                  [this] { selectNextRow(); }, [this] { sendTypedPrompt(); },
                                                  [this](bool last) { selectEdgeRow(last); }});
    _field->setPlaceholderText(_list.placeHolder);
    // Named by what it does; the placeholder is what it shows while empty.
    _field->setAccessibleName(QStringLiteral("Search prompts or write one"));
    _field->setAccessibleDescription(_list.placeHolder);
    _field->setTextMargins(kRowPadding, 0, 0, 0);
    layout->addWidget(_field, 0, Qt::AlignHCenter);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        _list.filterText = text;
        _list.reset();
        refresh();
    });

    auto* separator = new QWidget(listView);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette sp;
    sp.setColor(QPalette::Window, QColor(255, 255, 255, 26));
    separator->setPalette(sp);
    layout->addWidget(separator);

    _scroll = new QScrollArea(listView);
    _scroll->setFrameShape(QFrame::NoFrame);
    // No bars: the wheel and the keyboard scroll it.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->viewport()->setAutoFillBackground(false);
    _rowsHost = new QWidget;
    _rowsHost->setObjectName(QLatin1String(kRowsName));
    _rowsHost->setAutoFillBackground(false);
    // No layout: the host is as tall as all the rows, and the few row views
    // stand where the rows in sight are.
    _scroll->setWidget(_rowsHost);
    _scroll->setWidgetResizable(true);
    _scroll->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { placeRows(); });
    layout->addWidget(_scroll, 1);

    // The field is made once per menu: the highlight starts on the first row.
    _list.reset();
    refresh();
    QTimer::singleShot(0, this, &PromptMenuPanel::prepareSearchSlice);
}

void PromptMenuPanel::prepareSearchSlice() {
    // A few milliseconds a turn of the loop, so keys and paints go between.
    constexpr std::size_t kTitlesPerSlice = 10'000;
    if (!_list.prepareSearch(kTitlesPerSlice)) QTimer::singleShot(0, this, &PromptMenuPanel::prepareSearchSlice);
}

std::vector<PromptMenuRowView*> PromptMenuPanel::rowViews() const {
    std::vector<PromptMenuRowView*> shown;
    for (PromptMenuRowView* view : _rowViews)
        if (!view->isHidden()) shown.push_back(view);
    return shown;
}

void PromptMenuPanel::refresh() {
    _rowCount = _list.rowCount();
    // Beyond a widget's greatest height no further row could be reached.
    _rowCount = std::min(_rowCount, QWIDGETSIZE_MAX / kPromptMenuRowHeight);
    _rowsHost->setFixedHeight(_rowCount * kPromptMenuRowHeight);
    if (_scrolledFor != _list.selectedIndexForScroll) {
        _scrolledFor = _list.selectedIndexForScroll;
        scrollToHighlight();
    }
    placeRows();
    tellHighlight();
}

void PromptMenuPanel::placeRows() {
    // Before the menu is shown the viewport has no height yet: the menu's own.
    const int shownHeight = _scroll->isVisible() ? _scroll->viewport()->height() : kPromptMenuHeight;
    const int top = std::max(0, _scroll->verticalScrollBar()->value());
    const int first = std::min(top / kPromptMenuRowHeight, _rowCount);
    const int last = std::min((top + shownHeight - 1) / kPromptMenuRowHeight + 1, _rowCount);
    const std::size_t needed = static_cast<std::size_t>(last - first);
    while (_rowViews.size() < needed) {
        auto* view = new PromptMenuRowView(_rowsHost, _buttonAction, [this](int index, const QString& id) {
            _list.hover(index, id);
            refresh();
        });
        _rowViews.push_back(view);
    }
    _firstShown = first;
    for (std::size_t k = 0; k < _rowViews.size(); ++k) {
        PromptMenuRowView* view = _rowViews[k];
        if (k >= needed) {
            view->hide();
            continue;
        }
        const int index = first + static_cast<int>(k);
        view->setRow(_list.rowAt(index), index, _list.selectedIndex == index);
        view->move((kPromptMenuListWidth - kPromptMenuRowWidth) / 2, index * kPromptMenuRowHeight);
        view->show();
    }
}

void PromptMenuPanel::tellHighlight() {
    const std::optional<int> at = _list.selectedIndex;
    if (at == _toldIndex || !isVisible() || !QAccessible::isActive()) return;
    _toldIndex = at;
    const std::vector<PromptMenuRowView*> shown = rowViews();
    const int k = at ? *at - _firstShown : -1;
    if (k < 0 || k >= static_cast<int>(shown.size())) return;
    // The field keeps the focus: the new highlight is told as a selection.
    QAccessibleEvent event(shown[static_cast<std::size_t>(k)],
                           QApplication::focusWidget() ? QAccessible::SelectionAdd : QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void PromptMenuPanel::scrollToHighlight() {
    if (!_list.selectedIndex) return;
    _rowsHost->adjustSize();
    QScrollBar* bar = _scroll->verticalScrollBar();
    // The bar learns the rows' new height only at the next layout of a
    // hidden menu; it must know it before it scrolls.
    const int maximum = std::max(0, _rowsHost->height() - _scroll->viewport()->height());
    if (bar->maximum() != maximum) bar->setRange(0, maximum);
    // The row before the highlighted one is centred, so the highlight shows
    // with one row above it; for the first row (none before it) that is the top.
    const int before = std::min(*_list.selectedIndex, _rowCount) - 1;
    if (before < 0) {
        bar->setValue(bar->minimum());
        return;
    }
    const int centre = before * kPromptMenuRowHeight + kPromptMenuRowHeight / 2;
    bar->setValue(std::clamp(centre - _scroll->viewport()->height() / 2, bar->minimum(), bar->maximum()));
}

void PromptMenuPanel::selectNextRow() {
    _list.selectNextRow();
    refresh();
}

void PromptMenuPanel::selectPreviousRow() {
    _list.selectPreviousRow();
    refresh();
}

void PromptMenuPanel::selectEdgeRow(bool last) {
    _list.selectEdgeRow(last);
    refresh();
}

void PromptMenuPanel::sendTypedPrompt() {
    if (_list.selectedPromptId.isEmpty()) return;
    sendPromptChoice(_buttonAction, _list.selectedPromptId, _list.filterText, _state.selectedText);
}

void PromptMenuPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The field takes the keys through a grab, once the window is up; the
    // application in front stays active where the grab gets the keys.
    _field->setFocus(Qt::OtherFocusReason);
    grabKeyboardWhenViewable(_field);
    scrollToHighlight();
    _toldIndex.reset();
    tellHighlight();
}

void PromptMenuPanel::hideEvent(QHideEvent* event) {
    _field->releaseKeyboard();
    QWidget::hideEvent(event);
}

void PromptMenuPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the list's rounded box is painted: the rest of the panel stays see-through.
    platform::maskRoundedWindow(this, QRectF(0, 0, kPromptMenuListWidth, kPromptMenuHeight), kPanelCornerRadius);
}

void PromptMenuPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bg;
    bg.addRoundedRect(QRectF(0, 0, kPromptMenuListWidth, kPromptMenuHeight), kPanelCornerRadius, kPanelCornerRadius);
    p.fillPath(bg, kPanelBackground);
}

// --- placement ----------------------------------------------------------------

QRectF promptMenuFrame(QPointF lastMouseLocation, const QRectF& screen) {
    const double w = kPromptMenuWidth, h = kPromptMenuHeight;
    const QPointF m = lastMouseLocation;
    double x = std::max(screen.x(), m.x() - kPointerFromLeft);
    double y = std::max(screen.y(), m.y() - (h - kPointerBelowTop));
    if (x + w > screen.right()) x = screen.right() - w;
    if (y + h > screen.bottom()) y = screen.bottom() - h;
    return QRectF(x, y, w, h);
}

}  // namespace orvina::host
