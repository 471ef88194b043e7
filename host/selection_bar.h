#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "os/atspi_activation_watch.h"
#include "platform/core/clock.h"
#include "host_services.h"
#include "platform_list.h"
#include "text_capture.h"

namespace orvina::host {

// --- the bar's geometry (y-up, in points) -----------------------------------

// A bar button is 10 points per user-perceived character of its title plus
// 18, and never narrower than 80.
double barButtonWidth(const QString& title);

struct BarLayout {
    std::array<QRectF, 3> buttons;
    QRectF bar;  // origin (0, 0)
};
// Three buttons side by side, 4 points apart and from the bar's edges, 36 high.
BarLayout layoutBarButtons(const std::array<QString, 3>& titles);

// Where the bar of this size goes for the pointer at mouse on the screen S:
// left of and above the pointer, kept inside S on the left and the bottom,
// then on the right and the top (those win).
QPointF selectionBarOrigin(QPointF mouse, QSizeF size, const QRectF& screen);

// On a Wayland session the pointer's place is not known to X11 (it sees it
// only over XWayland windows): the point that stands for it. Beside the
// selection when its extents are global (its right end, at its top); else
// the pointer where the desktop tells it (KWin); otherwise the top centre of
// the screen that holds Orvina's last window, kBarTopMargin below its top
// edge. With selectionBarOrigin it gives the bar's place; the prompt menu
// opens from it as from the pointer.
constexpr double kBarTopMargin = 8;
QPointF waylandBarAnchor(const std::optional<QRectF>& globalSelection, const std::optional<QPointF>& desktopPointer,
                         QSizeF size, const QRectF& orvinaScreen);

// --- the bar ----------------------------------------------------------------

// One of the bar's three buttons: a capsule with its title, blue while it is
// the one Return acts on. It acts on the press itself, not on the release.
class SelectionBarButton final : public QAbstractButton {
    Q_OBJECT
public:
    // state, when given, must outlive the button: its highlightedButtonIndex
    // tells assistive technology whether this is the button Return acts on.
    SelectionBarButton(int index, QString startTitle, const HostState* state = nullptr);

    int index() const { return _index; }
    const HostState* state() const { return _state; }
    bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool on);
    QSize sizeHint() const override { return size(); }

signals:
    void hovered(int index);
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override {}

private:
    int _index;
    const HostState* _state;
    bool _highlighted = false;
};

// The bar panel: a frameless tool window over every other one that leaves
// the focus with the application in front, which keeps its selection, where
// the desktop lets an X grab get the keys (see panelsTakeFocus; elsewhere it
// takes the focus). While it is shown it holds the keyboard (an X grab,
// released when it hides) and acts on Left, Right, Return and Escape.
class SelectionBarView final : public QWidget {
    Q_OBJECT
public:
    SelectionBarView();

signals:
    void arrow(int step);
    void returnPressed();
    void escapePressed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
};

// On a Wayland session, where X11 sees no click outside Orvina's windows,
// the bar also closes on a click in Orvina's other windows, when a window of
// another program than the one in front at the show becomes active (AT-SPI),
// and after idleMs without use (on `clock`). Lives as long as the bar;
// `clock` and `atspi` must outlive it.
class WaylandBarCloser final : public QObject {
    Q_OBJECT
public:
    WaylandBarCloser(SelectionBarView* bar, pid_t frontPid, platform::Clock& clock, AtspiThread& atspi,
                     int idleMs = 15000);
    ~WaylandBarCloser() override;
    AtspiActivationWatch& watch() { return _watch; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Starts the time without use again.
    void restartIdle();

    SelectionBarView* _bar;
    pid_t _frontPid;
    platform::Clock& _clock;
    int _idleMs;
    platform::TimerHandle _idle;
    AtspiActivationWatch _watch;
};

// The host's text-action panels: the selection bar with its three buttons,
// and the prompt menu, which the delegate opens. `delegate`, `clock` (the
// time limits of a show, the bar's time without use) and `atspi` (what the
// bar watches on a Wayland session) must outlive this.
class SelectionBarPanels final : public QObject, public TextActionPanels {
    Q_OBJECT
public:
    SelectionBarPanels(HostServices& delegate, platform::Clock& clock, AtspiThread& atspi);
    ~SelectionBarPanels() override;

    void showSelectionBar() override;
    void openPromptMenu() override;

    // Chooses the default platform entry, titles the buttons and lays them out.
    void applyDefaultPlatform();
    // A press of the button at this position (0, 1, 2), or Return on it.
    void press(int index);
    void moveHighlight(int step);

    SelectionBarButton& button(int index) { return *_buttons[static_cast<std::size_t>(index)]; }
    // The time from the start of the last show to the bar on screen, in ms.
    double lastShowMs() const { return _lastShowMs; }

    // How long KWin may take to tell the pointer's place before the bar goes
    // to the top centre (the bar's whole show has 100 ms).
    static constexpr int kKWinPointerLimitMs = 60;

    // Where the bar of the show in progress goes; tests replace the pointer.
    std::function<QPointF()> mouseLocation;

signals:
    void barShown();

private:
    QCoro::Task<> show(quint64 generation);
    // The screen the bar is kept on, y-up.
    QRectF barScreen();
    void highlight(int index);
    // Tells assistive technology which button Return acts on now.
    void tellKeyStop();

    HostServices& _delegate;
    platform::Clock& _clock;
    AtspiThread& _atspi;
    HostState& _state;
    std::array<std::unique_ptr<SelectionBarButton>, 3> _buttons;
    quint64 _showGeneration = 0;
    double _lastShowMs = 0;
    // The pointer KWin told for the show in progress (Qt's coordinates).
    std::optional<QPoint> _kwinPointer;
};

}  // namespace orvina::host
