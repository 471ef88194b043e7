#include "src/components/popup_button/custom_macos_popup_button.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "src/components/kit_accessible.h"
#include "src/components/kit_icon.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/popup_button/menu_limits.h"
#include "src/constants/kit_style.h"

namespace orvina {

namespace {

constexpr int kRowHeight = 24;
constexpr int kListPadding = 4;
constexpr QRgb kDefaultMenuColor = 0x19D2D2D2;
constexpr QRgb kMenuBorder = 0xFF48484A;
constexpr QRgb kRowHighlight = kit::kLight;
constexpr int kFadeInMs = 75;  // the first quarter of the 300 ms transition
constexpr int kLineUpMs = 100;

// The button's chip (which takes the focus) reads as the combo box; the
// button around it is only its frame, with no focus of its own to report.
class PopupButtonAccessible : public QAccessibleWidget {
public:
    explicit PopupButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {
        addControllingSignal(QStringLiteral("destroyed()"));
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        s.focused = false;
        return s;
    }
};

QAccessibleInterface* popupAccessibleFactory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (className == QLatin1String("orvina::CustomMacosPopupButton")) return new PopupButtonAccessible(w);
    return nullptr;
}

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(popupAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// The menu's rounded panel with its fill, border and shadow.
class MenuPanel : public QWidget {
public:
    MenuPanel(QRgb fill, QWidget* parent) : QWidget(parent), _fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // The window's base tone under the tint keeps the menu readable
        // where no compositor blurs what lies behind it.
        p.fillPath(shape, QColor::fromRgba(0xE6202020));
        p.fillPath(shape, QColor::fromRgba(_fill));
        p.setPen(QPen(QColor::fromRgba(kMenuBorder), 1));
        p.drawPath(shape);
    }

private:
    QRgb _fill;
};

class Spacer : public QWidget {
public:
    Spacer(QSizeF size, QWidget* parent) : QWidget(parent) { setFixedSize(size.toSize()); }
};

}  // namespace

// ---- button ----

CustomMacosPopupButton::CustomMacosPopupButton(QList<CustomMacosPopupMenuItem> items, int value, OnChanged onChanged,
                                               PopupButtonOptions options, QWidget* parent)
    : QWidget(parent), _items(std::move(items)), _value(value), _onChanged(std::move(onChanged)), _options(options) {
    installAccessibility();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    updateSelectedIndex();
    rebuildChip();
}

CustomMacosPopupButton::~CustomMacosPopupButton() { removeRoute(); }

CustomMacosPopupButton* modalPopupButton(QList<CustomMacosPopupMenuItem> items, int selectedIndex,
                                         CustomMacosPopupButton::OnChanged onChanged, PopupButtonOptions options) {
    return new CustomMacosPopupButton(std::move(items), selectedIndex, std::move(onChanged), options);
}

QString CustomMacosPopupButton::label() const {
    for (const auto& item : _items)
        if (item.value == _value) return item.label;
    // No item holds the value: the chip stays empty.
    return {};
}

void CustomMacosPopupButton::setItems(QList<CustomMacosPopupMenuItem> items, int value) {
    _items = std::move(items);
    _value = value;
    updateSelectedIndex();
    rebuildChip();
}

void CustomMacosPopupButton::updateSelectedIndex() {
    if (_items.isEmpty()) {
        _selectedIndex.reset();
        return;
    }
    for (int i = 0; i < _items.size(); ++i) {
        if (_items[i].value == _value) {
            _selectedIndex = i;
            return;
        }
    }
}

void CustomMacosPopupButton::rebuildChip() {
    const bool enabled = isEnabledForChoice();
    if (_chip && _chip->hasTapAction() == enabled) {
        // Updated in place, so a chip with the keyboard focus keeps it.
        _chip->setLabel(label());
        return;
    }
    ButtonChipArgs args;
    if (enabled) args.onTap = [this] { open(); };
    args.label = label();
    args.trailing = new KitIcon(QStringLiteral("chevron_up_down"), 16, kit::kDim);
    args.highlight = true;
    args.theme = _options.buttonChipTheme.value_or(ButtonChipTheme::light);
    args.minWidth = _options.buttonWidth;
    args.height = _options.buttonHeight;
    auto* chip = new ButtonChip(std::move(args), this);
    layout()->addWidget(chip);
    // The chip holds the focus for the button: it takes it with Tab, draws
    // the ring and opens the menu on the activation keys.
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    setFocusProxy(enabled ? chip : nullptr);
    if (_chip) {
        _chip->hide();
        _chip->deleteLater();
    }
    _chip = chip;
}

void CustomMacosPopupButton::keyPressEvent(QKeyEvent* event) {
    if (isEnabledForChoice() && isKitActivationKey(event)) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CustomMacosPopupButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (_chip) _chip->update();
}

void CustomMacosPopupButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (_chip) _chip->update();
}

PopupMenuPage* CustomMacosPopupButton::openMenu() const {
    return _route ? qobject_cast<PopupMenuPage*>(_route->content()) : nullptr;
}

void CustomMacosPopupButton::open() {
    if (!isEnabledForChoice() || _route) return;
    QWidget* window = this->window();
    // The anchor: the button's rectangle from the point (-10, 5) of its own
    // coordinates, widened by 4 on each side.
    const QPointF at = mapTo(window, QPoint(-10, 5));
    const QRectF anchor(at.x() - 4, at.y(), width() + 8, height());
    QPointer<CustomMacosPopupButton> self(this);
    auto* page = new PopupMenuPage(window, _items, _selectedIndex.value_or(0), anchor,
                                   _options.dialogBackgroundColor.value_or(kDefaultMenuColor), [self](int value) {
                                       if (!self) return;
                                       self->removeRoute();
                                       if (self->_onChanged) {
                                           auto fn = self->_onChanged;
                                           fn(value);
                                       }
                                   });
    PopupOptions options;
    options.closeOnOutsideClick = true;
    options.onClosed = [self] {
        if (self) self->_route.clear();
    };
    _route = PopupService::open(this, page, std::move(options));
}

void CustomMacosPopupButton::removeRoute() {
    if (_route && _route->isOpen()) _route->dismiss();
    _route.clear();
}

// ---- menu page ----

PopupMenuPage::PopupMenuPage(QWidget* window, QList<CustomMacosPopupMenuItem> items, int selectedIndex, QRectF anchor,
                             QRgb background, OnChosen onChosen)
    : _window(window),
      _items(std::move(items)),
      _selectedIndex(selectedIndex),
      _anchor(anchor),
      _onChosen(std::move(onChosen)),
      _heights(_items.size(), double(kRowHeight)) {
    setObjectName(QStringLiteral("PopupMenuPage"));
    setAccessibleName(QStringLiteral("Dismiss"));
    setFixedSize(window->size());
    window->installEventFilter(this);

    _panel = new MenuPanel(background, this);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _topSpacer = new Spacer(anchor.size(), _panel);
    _bottomSpacer = new Spacer(anchor.size(), _panel);
    _scroll = new QScrollArea(_panel);
    // What it holds takes the focus, and the list scrolls to it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    list->setSpacing(0);
    for (int i = 0; i < _items.size(); ++i) {
        auto* row = new PopupMenuRow(this, i, _items[i].label, i == _selectedIndex, body);
        _rows << row;
        list->addWidget(row);
    }
    list->addStretch();
    _scroll->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget switches it on
    column->addWidget(_topSpacer);
    column->addWidget(_scroll, 1);
    column->addWidget(_bottomSpacer);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });

    auto* fade = new QGraphicsOpacityEffect(_panel);
    fade->setOpacity(0);
    _panel->setGraphicsEffect(fade);
    auto* anim = new QPropertyAnimation(fade, "opacity", _panel);
    anim->setDuration(kFadeInMs);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // The effect is dropped once opaque, so the rows paint directly again.
    connect(anim, &QPropertyAnimation::finished, _panel, [this] { _panel->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);

    place();
}

bool PopupMenuPage::isTopSpacerShown() const { return !_topSpacer->isHidden(); }
bool PopupMenuPage::isBottomSpacerShown() const { return !_bottomSpacer->isHidden(); }

void PopupMenuPage::place() {
    for (int i = 0; i < _rows.size(); ++i) {
        if (_placed && _rows[i]->height() > 0) _heights[i] = _rows[i]->height();
    }
    const QSizeF avail = QSizeF(_window->size());
    const MenuLimits limits = getMenuLimits(_anchor, avail.height(), _selectedIndex, _heights, _selectedIndex);
    double preferred = 8;
    for (double h : _heights) preferred += h;
    const double menuHeight = std::max(0.0, std::min(avail.height() - 40, preferred));

    const MenuWidthRange range = menuWidthRange(avail.width(), _anchor.width());
    int content = 0;
    for (auto* row : _rows) content = std::max(content, row->sizeHint().width());
    const double width = std::clamp(double(content + 2 * kListPadding), range.min, range.max);
    const double left = menuLeft(_anchor, avail.width(), width, layoutDirection() == Qt::RightToLeft);

    if (!_placed) {
        _topSpacer->setVisible(limits.showTopSpacer);
        _bottomSpacer->setVisible(limits.showBottomSpacer);
    }
    _topSpacer->setFixedWidth(int(width));
    _bottomSpacer->setFixedWidth(int(width));
    _panel->setGeometry(QRectF(left, limits.menuTop, width, menuHeight).toRect());
    _panel->layout()->activate();
    if (!_placed) _initialOffset = int(limits.selectedScrollOffset);
    _placed = true;
}

void PopupMenuPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_initialOffset) {
        // The opening offset keeps the spacers of the half-anchor rule; the
        // list knows its range once laid out.
        _panel->layout()->activate();
        _scroll->widget()->adjustSize();
        auto* bar = _scroll->verticalScrollBar();
        const QSignalBlocker quiet(bar);
        bar->setRange(0, std::max(0, _scroll->widget()->height() - _scroll->viewport()->height()));
        bar->setValue(*_initialOffset);
        _initialOffset.reset();
    }
    if (_selectedIndex >= 0 && _selectedIndex < _rows.size()) {
        // Focus without the line-up animation: the list already opens there.
        QPointer<PopupMenuRow> row = _rows[_selectedIndex];
        // Not when the menu closed meanwhile.
        QMetaObject::invokeMethod(
            this,
            [row] {
                if (row && row->isVisible()) row->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void PopupMenuPage::scrolled() {
    // After the list has been scrolled, a spacer shows while more than the
    // anchor's height of the list lies beyond that edge.
    auto* bar = _scroll->verticalScrollBar();
    const bool top = bar->value() > _anchor.height();
    const bool bottom = bar->maximum() - bar->value() > _anchor.height();
    if (top != isTopSpacerShown()) _topSpacer->setVisible(top);
    if (bottom != isBottomSpacerShown()) _bottomSpacer->setVisible(bottom);
}

void PopupMenuPage::lineUp(int row) {
    const MenuLimits limits = getMenuLimits(_anchor, _window->height(), row, _heights, _selectedIndex);
    auto* bar = _scroll->verticalScrollBar();
    if (bar->maximum() == 0) return;
    auto* anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(kLineUpMs);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    anim->setEndValue(int(limits.selectedScrollOffset));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupMenuPage::choose(int row) {
    if (_chosen || row < 0 || row >= _items.size()) return;
    _chosen = true;
    const int value = _items[row].value;
    auto fn = _onChosen;
    PopupService::closeEnclosing(this);
    if (fn) fn(value);
}

void PopupMenuPage::focusNeighbour(int step) {
    int at = -1;
    for (int i = 0; i < _rows.size(); ++i)
        if (_rows[i]->hasFocus()) at = i;
    const int next = at < 0 ? (step > 0 ? 0 : int(_rows.size()) - 1) : at + step;
    if (next >= 0 && next < _rows.size()) focusRow(next);
}

void PopupMenuPage::focusRow(int index) {
    if (_rows.isEmpty()) return;
    _rows[index < 0 ? _rows.size() - 1 : std::min<qsizetype>(index, _rows.size() - 1)]->setFocus(Qt::TabFocusReason);
}

void PopupMenuPage::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!_panel->geometry().contains(event->position().toPoint())) PopupService::closeEnclosing(this);
}

void PopupMenuPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        PopupService::closeEnclosing(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PopupMenuPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        setFixedSize(_window->size());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- rows ----

PopupMenuRow::PopupMenuRow(PopupMenuPage* page, int index, const QString& label, bool selected, QWidget* parent)
    : QWidget(parent), _page(page), _index(index), _selected(selected) {
    setFixedHeight(kRowHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    ensureKitAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(selected ? 2 : 0, 0, 8, 0);
    row->setSpacing(0);
    if (selected)
        row->addWidget(new KitIcon(QStringLiteral("check"), 16, kit::kDim));
    else
        row->addSpacing(18);
    _label = new QLabel(label);
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(kit::font(kit::FontFace::sfpro400, 13));
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kBright));
    _label->setPalette(pal);
    _label->setMinimumHeight(20);
    _label->setContentsMargins(4, 0, 0, 0);
    row->addWidget(_label, 1, Qt::AlignVCenter);
}

QString PopupMenuRow::text() const { return _label->text(); }

void PopupMenuRow::paintEvent(QPaintEvent*) {
    if (!isHighlighted()) return;
    QPainter p(this);
    paintKitBox(p, rect(), kRowHighlight, 0, 6);
}

void PopupMenuRow::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    _hovered = true;
    update();
}

void PopupMenuRow::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    _hovered = false;
    update();
}

void PopupMenuRow::mousePressEvent(QMouseEvent* e) { e->accept(); }

void PopupMenuRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) _page->choose(_index);
}

void PopupMenuRow::keyPressEvent(QKeyEvent* e) {
    // Return, the keypad's Enter and Space choose, as on every control.
    if (isKitActivationKey(e)) {
        if (!e->isAutoRepeat()) _page->choose(_index);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Down: _page->focusNeighbour(1); return;
    case Qt::Key_Up: _page->focusNeighbour(-1); return;
    case Qt::Key_Home: _page->focusRow(0); return;
    case Qt::Key_End: _page->focusRow(-1); return;
    default: e->ignore();
    }
}

void PopupMenuRow::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    _page->lineUp(_index);
    update();
}

void PopupMenuRow::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

}  // namespace orvina
