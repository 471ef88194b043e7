#include "selection_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "engine/channel_payloads.h"
#include "engine/channel_protocol.h"
#include "dark_look.h"
#include "keyboard_grab.h"
#include "platform/core/display_text.h"
#include "platform/window_manager/window_shape.h"
#include "main_host_window.h"
#include "os/atspi_text_capture.h"
#include "os/kwin_pointer_query.h"
#include "platform/screen_capture/portal_screenshot.h"
#include "y_up.h"
#include "platform/core/error_guard.h"

namespace orvina::host {

namespace {

constexpr double kBarHeight = 36;
constexpr double kGap = 4;
constexpr double kMinButtonWidth = 80;
// Space left and right of a button's title inside its capsule.
constexpr double kTitlePadding = 6;
const QColor kBarColour = dark::baseAt(static_cast<int>(0.85 * 255));
const QColor kTextColour(255, 255, 255, static_cast<int>(0.85 * 255));

int graphemeCount(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

// The button Return acts on, while its bar is up: the arrows move it
// without the focus, so it is the bar's focused control for a reader.
bool isKeyStop(const SelectionBarButton* button) {
    return button->isVisible() && button->state() && button->index() == button->state()->highlightedButtonIndex;
}

// The key stop is the reader's focus only while no view of the program
// holds the keyboard focus itself (the prompt menu's field, opened from the
// bar): one focused object at a time.
bool isReaderFocus(const SelectionBarButton* button) {
    return isKeyStop(button) && !QApplication::focusWidget();
}

// The bar for assistive technology: a frame named by what it is.
class BarAccessible : public QAccessibleWidget {
public:
    explicit BarAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::Window) {}
};

// A bar button: a push button named by its title and described by what it
// does, focusable (the arrows reach it) and focused while Return acts on it.
class BarButtonAccessible : public QAccessibleWidget {
public:
    explicit BarButtonAccessible(SelectionBarButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    SelectionBarButton* button() const { return static_cast<SelectionBarButton*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        s.focused = isReaderFocus(button());
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) button()->click();
    }
};

QAccessibleInterface* barAccessibleFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<SelectionBarButton*>(object)) return new BarButtonAccessible(button);
    if (auto* bar = qobject_cast<SelectionBarView*>(object)) return new BarAccessible(bar);
    return nullptr;
}

void ensureBarAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(barAccessibleFactory);
        return true;
    }();
    (void)installed;
}

const char* const kOpensPromptMenu = "Opens the prompt menu";

}  // namespace

YUpSpace YUpSpace::desktop() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return {primary ? static_cast<double>(primary->geometry().height()) : 0.0};
}

double barButtonWidth(const QString& title) { return std::max(10.0 * graphemeCount(title) + 18, kMinButtonWidth); }

BarLayout layoutBarButtons(const std::array<QString, 3>& titles) {
    BarLayout out;
    double x = kGap;
    for (std::size_t i = 0; i < 3; ++i) {
        const double w = barButtonWidth(titles[i]);
        out.buttons[i] = QRectF(x, 0, w, kBarHeight);
        x += w + kGap;
    }
    out.bar = QRectF(0, 0, x, kBarHeight);
    return out;
}

QPointF waylandBarAnchor(const std::optional<QRectF>& globalSelection, const std::optional<QPointF>& desktopPointer,
                         QSizeF size, const QRectF& orvinaScreen) {
    if (globalSelection)
        return {globalSelection->x() + globalSelection->width(), globalSelection->y() + globalSelection->height()};
    if (desktopPointer) return *desktopPointer;
    // The inverse of selectionBarOrigin's offsets: the bar centred, its top
    // edge kBarTopMargin below the screen's.
    const double w = size.width();
    const double h = size.height();
    return {orvinaScreen.x() + orvinaScreen.width() / 2 + 0.1 * w,
            orvinaScreen.y() + orvinaScreen.height() - kBarTopMargin - 1.2 * h};
}

QPointF selectionBarOrigin(QPointF mouse, QSizeF size, const QRectF& screen) {
    const double w = size.width();
    const double h = size.height();
    QPointF origin(std::max(screen.x(), mouse.x() - 0.6 * w), std::max(screen.y(), mouse.y() + 0.2 * h));
    if (origin.x() + w > screen.x() + screen.width()) origin.setX(screen.x() + screen.width() - w);
    if (origin.y() + h > screen.y() + screen.height()) origin.setY(screen.y() + screen.height() - h);
    return origin;
}

// --- SelectionBarButton -----------------------------------------------------

SelectionBarButton::SelectionBarButton(int index, QString startTitle, const HostState* state)
    : _index(index), _state(state) {
    ensureBarAccessibility();
    setText(startTitle);
    setGeometry(100 * index, 0, 100, static_cast<int>(kBarHeight));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(startTitle);
    if (index == 2) setAccessibleDescription(QString::fromLatin1(kOpensPromptMenu));
    connect(this, &QAbstractButton::clicked, this, [this] { emit activated(_index); });
}

void SelectionBarButton::setHighlighted(bool on) {
    if (_highlighted == on) return;
    _highlighted = on;
    update();
}

void SelectionBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QRectF capsule(r.x(), r.y() + 4, r.width(), 28);
    QPainterPath path;
    path.addRoundedRect(capsule.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    p.fillPath(path, _highlighted ? QColor(10, 132, 255) : dark::kFaint);
    const bool strong = _index == 1;
    p.setPen(QPen(QColor(255, 255, 255, strong ? 26 : 13), _index == 0 ? 1.5 : 1.0));
    p.drawPath(path);
    // No symbol images on this desktop: the title alone, centred in the
    // capsule, with no place kept for an icon.
    p.setPen(kTextColour);
    const QFontMetricsF fm(font());
    const QRectF inside = capsule.adjusted(kTitlePadding, 0, -kTitlePadding, 0);
    p.drawText(inside, Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, inside.width()));
}

void SelectionBarButton::enterEvent(QEnterEvent* e) {
    QAbstractButton::enterEvent(e);
    emit hovered(_index);
}

void SelectionBarButton::leaveEvent(QEvent* e) {
    QAbstractButton::leaveEvent(e);
    setHighlighted(false);
}

void SelectionBarButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit activated(_index);
}

// --- SelectionBarView -------------------------------------------------------

constexpr qreal kBarRadius = 10;

SelectionBarView::SelectionBarView() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | panelFocusFlags());
    setPanelFocusAttributes(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    ensureBarAccessibility();
    setWindowTitle(QStringLiteral("Selection bar"));
    setAccessibleName(windowTitle());
    // The kit's font, as in Orvina's windows, for the buttons' titles.
    setFont(kitFont());
}

void SelectionBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    platform::maskRoundedWindow(this, QRectF(rect()), kBarRadius);
}

void SelectionBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBarRadius, kBarRadius);
    p.fillPath(path, kBarColour);
    p.setPen(QPen(dark::kFaint, 1));
    p.drawPath(path);
}

void SelectionBarView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left: emit arrow(-1); break;
    case Qt::Key_Right: emit arrow(1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit returnPressed(); break;
    case Qt::Key_Escape: emit escapePressed(); break;
    default: QWidget::keyPressEvent(event);
    }
}

void SelectionBarView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The bar reads its keys through a grab while it is up; the application
    // in front keeps its focus and selection where the grab gets the keys.
    grabKeyboardWhenViewable(this);
}

void SelectionBarView::hideEvent(QHideEvent* e) {
    releaseKeyboard();
    QWidget::hideEvent(e);
}

// --- closing on a Wayland session -------------------------------------------

WaylandBarCloser::WaylandBarCloser(SelectionBarView* bar, pid_t frontPid, platform::Clock& clock,
                                   AtspiThread& atspi, int idleMs)
    : QObject(bar), _bar(bar), _frontPid(frontPid), _clock(clock), _idleMs(idleMs), _watch(atspi) {
    connect(&_watch, &AtspiActivationWatch::otherProgramActivated, this, [this](pid_t pid) {
        if (pid != _frontPid) _bar->hide();
    });
    qApp->installEventFilter(this);
    _watch.start();
    restartIdle();
}

WaylandBarCloser::~WaylandBarCloser() {
    _idle.cancel();
    qApp->removeEventFilter(this);
}

void WaylandBarCloser::restartIdle() {
    _idle.cancel();
    _idle = _clock.after(std::chrono::milliseconds(_idleMs), this, [this] { _bar->hide(); });
}

bool WaylandBarCloser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == _bar) {
        _idle.cancel();
        _watch.stop();
        return false;
    }
    if (!_bar->isVisible()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = widget ? widget->window() : nullptr;
        // A click in another of Orvina's windows (not one of its panels,
        // such as the prompt menu the bar opened) closes the bar.
        if (window && window != _bar && window->windowType() != Qt::Tool) {
            _bar->hide();
            break;
        }
        restartIdle();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::HoverMove:
    case QEvent::Enter:
        if (watched == _bar || (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == _bar))
            restartIdle();
        break;
    default: break;
    }
    return false;
}

// --- SelectionBarPanels -----------------------------------------------------

SelectionBarPanels::SelectionBarPanels(HostServices& delegate, platform::Clock& clock, AtspiThread& atspi)
    : _delegate(delegate), _clock(clock), _atspi(atspi), _state(delegate.state()) {
    const char* startTitles[] = {"Dc1", "Dc2", "Dc3"};
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_unique<SelectionBarButton>(i, QString::fromLatin1(startTitles[i]), &_state);
        connect(b.get(), &SelectionBarButton::hovered, this, [this](int index) {
            _state.highlightedButtonIndex = index;
            highlight(index);
        });
        connect(b.get(), &SelectionBarButton::activated, this, &SelectionBarPanels::press);
        _buttons[static_cast<std::size_t>(i)] = std::move(b);
    }
    mouseLocation = [this] {
        if (!platform::isWaylandSession()) return YUpSpace::desktop().fromQt(QPointF(QCursor::pos()));
        const YUpSpace space = YUpSpace::desktop();
        std::optional<QRectF> selection;
        if (auto* atspi = dynamic_cast<AtspiTextCapture*>(_delegate.platform().textCapture.get()))
            if (const std::optional<QRect> r = atspi->lastGlobalSelectionExtents())
                selection = space.fromQt(QRectF(*r));
        std::optional<QPointF> pointer;
        if (_kwinPointer) pointer = space.fromQt(QPointF(*_kwinPointer));
        return waylandBarAnchor(selection, pointer, _state.selectionBarRect.size(), barScreen());
    };
}

QRectF SelectionBarPanels::barScreen() {
    // On Wayland the screen of Orvina's last window, which the user last
    // worked with; on X11 the main screen.
    const QScreen* screen = platform::isWaylandSession() ? _delegate.window().screen() : nullptr;
    // Where KWin told the pointer's place, the screen under it.
    if (_kwinPointer)
        if (QScreen* under = QGuiApplication::screenAt(*_kwinPointer)) screen = under;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? YUpSpace::desktop().fromQt(QRectF(screen->geometry())) : QRectF();
}

SelectionBarPanels::~SelectionBarPanels() {
    // The buttons are ours, not the panel's.
    for (auto& b : _buttons) b->setParent(nullptr);
}

void SelectionBarPanels::highlight(int index) {
    for (auto& b : _buttons) b->setHighlighted(b->index() == index);
}

void SelectionBarPanels::moveHighlight(int step) {
    qint64& i = _state.highlightedButtonIndex;
    if (step < 0)
        i = i <= 0 ? 2 : i - 1;
    else
        i = i >= 2 ? 0 : i + 1;
    highlight(static_cast<int>(i));
    tellKeyStop();
}

void SelectionBarPanels::tellKeyStop() {
    if (!QAccessible::isActive()) return;
    SelectionBarButton& b = button(static_cast<int>(_state.highlightedButtonIndex));
    if (!b.isVisible()) return;
    QAccessibleEvent event(&b, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void SelectionBarPanels::applyDefaultPlatform() {
    HostState& state = _state;
    state.selectedPlatformId = QString::fromLatin1(kDefaultPlatformMarker);
    state.selectedPlatformIndex = 0;
    auto layout = [this, &state] {
        const BarLayout l = layoutBarButtons({_buttons[0]->text(), _buttons[1]->text(), _buttons[2]->text()});
        for (std::size_t i = 0; i < 3; ++i) _buttons[i]->setGeometry(l.buttons[i].toRect());
        state.selectionBarRect = l.bar;
    };
    layout();
    const std::optional<PlatformList>& list = _delegate.platformList();
    if (!list) return;
    for (const PlatformModelElement& e : *list) {
        if (!e.platformId.toLower().contains(QLatin1String(kDefaultPlatformMarker))) continue;
        state.selectedPlatformId = e.platformId;
        state.selectedPlatformIndex = e.id;
        const QString titles[] = {e.firstButton, e.secondButton, e.thirdButton};
        const QString tips[] = {
            e.firstButtonTooltip, e.secondButtonTooltip,
            e.thirdButtonTooltip.isEmpty() ? QString::fromLatin1(kOpensPromptMenu) : e.thirdButtonTooltip};
        for (std::size_t i = 0; i < 3; ++i) {
            // Names from the backend, made safe to show.
            const QString title = orvina::platform::displaySafeText(titles[i]);
            _buttons[i]->setText(title);
            _buttons[i]->setAccessibleName(title);
            _buttons[i]->setAccessibleDescription(tips[i]);
        }
        layout();
    }
}

void SelectionBarPanels::press(int index) {
    HostState& state = _state;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(state.selectedText);
    }
    if (index == 2) {
        _delegate.channels().windowOperation.invokeMethod(channels::kTextActionsPromptMenu);
        return;
    }
    // Without a list, or with an ID that is no position in it, there is no
    // action to send.
    const std::optional<PlatformList>& list = _delegate.platformList();
    if (!list || state.selectedPlatformIndex < 0 || state.selectedPlatformIndex >= static_cast<qint64>(list->size()))
        return;
    const PlatformModelElement& e = (*list)[static_cast<std::size_t>(state.selectedPlatformIndex)];
    const bool first = index == 0;
    const QString method =
        first ? QString(channels::kTextActionWrite) : channels::kButtonActionPrefix + e.secondButtonActionType;
    const channels::ButtonActionArgs arguments{
        first ? e.firstButtonAction : e.secondButtonAction, first ? e.firstButtonActionType : e.secondButtonActionType,
        _buttons[static_cast<std::size_t>(index)]->text(), state.selectedPlatformId, state.selectedText};
    _delegate.channels().buttonAction.invokeMethod(method, arguments.encode());
}

void SelectionBarPanels::showSelectionBar() {
    // Not waited for: the capture may wait for a synthetic copy. A newer show
    // makes an older one stop after its capture.
    platform::runDetached(show(++_showGeneration));
}

void SelectionBarPanels::openPromptMenu() { _delegate.openPromptMenu(); }

QCoro::Task<> SelectionBarPanels::show(quint64 generation) {
    QElapsedTimer timer;
    timer.start();
    QPointer<SelectionBarPanels> self(this);
    if (QWidget* old = _delegate.customPanel()) old->hide();
    co_await captureSelectionForBar(*_delegate.platform().textCapture, _delegate.channels().windowOperation);
    if (!self || generation != _showGeneration) co_return;
    // On KDE's Wayland session KWin tells where the pointer is.
    _kwinPointer.reset();
    if (platform::waylandDesktop() == platform::WaylandDesktop::kde) {
        const std::optional<KWinPointer> kwin = co_await queryKWinPointer(_clock, kKWinPointerLimitMs);
        if (!self || generation != _showGeneration) co_return;
        if (kwin) _kwinPointer = kwin->cursor;
    }

    auto panel = std::make_unique<SelectionBarView>();
    for (auto& b : _buttons) b->setParent(panel.get());
    connect(panel.get(), &SelectionBarView::arrow, this, &SelectionBarPanels::moveHighlight);
    connect(panel.get(), &SelectionBarView::returnPressed, this,
            [this] { press(static_cast<int>(_state.highlightedButtonIndex)); });
    connect(panel.get(), &SelectionBarView::escapePressed, this, [this] {
        if (QWidget* p = _delegate.customPanel()) p->hide();
    });
    SelectionBarView* view = panel.get();
    _delegate.setCustomPanel(std::move(panel));
    applyDefaultPlatform();
    for (auto& b : _buttons) b->show();

    HostState& state = _state;
    if (!state.isUserSignedIn()) co_return;
    const QPointF mouse = mouseLocation();
    state.lastMouseLocation = mouse;
    const YUpSpace space = YUpSpace::desktop();
    const QRectF s = barScreen();
    const QSizeF size = state.selectionBarRect.size();
    const QPointF origin = selectionBarOrigin(mouse, size, s);
    view->setGeometry(space.toQt(QRectF(origin, size)).toRect());
    _delegate.window().setGeometry(space.toQt(QRectF(mouse.x() - 50, mouse.y() + 60, 800, 600)).toRect());
    view->show();
    view->raise();
    tellKeyStop();
    if (platform::isWaylandSession()) {
        auto* atspi = dynamic_cast<AtspiTextCapture*>(_delegate.platform().textCapture.get());
        new WaylandBarCloser(view, atspi ? atspi->lastFocusPid() : 0, _clock, _atspi);
    }
    _lastShowMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    emit barShown();
}

}  // namespace orvina::host
