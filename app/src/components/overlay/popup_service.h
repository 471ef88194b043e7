#pragma once

#include <QPointer>
#include <QRect>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvina {

// Where an anchored pop-up goes: the follower's anchor point is put on the
// target's anchor point, then moved by offset (y grows downwards).
struct PopupPlacement {
    QPointer<QWidget> target{};  // anchored to this widget...
    QRect targetRect{};          // ...or to this rectangle in window coordinates
    Qt::Alignment targetAnchor = Qt::AlignLeft | Qt::AlignBottom;
    Qt::Alignment followerAnchor = Qt::AlignLeft | Qt::AlignTop;
    QPoint offset{};
};

struct PopupOptions {
    std::optional<PopupPlacement> placement{};  // none: centred in the window
    bool modal = false;                         // dims the window behind the pop-up
    QRgb barrierColor = 0x80000000;
    bool closeOnOutsideClick = true;
    // Runs exactly once, however the pop-up closes (a click outside, a close
    // call, closing the topmost, or the window going away).
    std::function<void()> onClosed{};
};

// The point of rect named by an alignment (left/centre/right x, top/centre/bottom y).
QPointF anchorPoint(const QRectF& rect, Qt::Alignment alignment);

// One open in-window pop-up: a barrier over the whole window holding the
// content at its place. The pop-ups of a window form a stack, newest on top.
// Opened from a kit control that has the keyboard focus, it gives its first
// control the focus; closing gives the focus back to where it was.
class PopupRoute : public QWidget {
    Q_OBJECT
public:
    ~PopupRoute() override;

    QWidget* content() const { return _content; }
    bool isOpen() const { return _open; }
    const PopupOptions& options() const { return _options; }
    // Closes the pop-up: hides it, runs the close callback, deletes it later.
    void dismiss();
    // The route a view stands in, if any.
    static PopupRoute* enclosing(const QWidget* view);
    // The topmost open pop-up of a window, if any.
    static PopupRoute* topmost(const QWidget* window);

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    // Escape that no control inside took closes the pop-up.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PopupService;
    PopupRoute(QWidget* window, QWidget* content, PopupOptions options);
    void relayout();
    void runCloseCallback();
    void focusContentLater();

    QWidget* _content;
    PopupOptions _options;
    QPointer<QWidget> _previousFocus;
    bool _open = true;
    bool _callbackRun = false;
};

// The anchored pop-up service. Pop-ups live inside the window of the view
// that opens them.
class PopupService {
public:
    // Shows content (taking ownership) as a pop-up in context's window.
    static PopupRoute* open(QWidget* context, QWidget* content, PopupOptions options = {});
    // The open pop-ups of context's window, oldest first.
    static QList<PopupRoute*> routes(const QWidget* context);
    // Whether a pop-up is open that can be closed ("go back").
    static bool canPop(const QWidget* context);
    // Closes the topmost pop-up; false when none is open.
    static bool closeTopmost(const QWidget* context);
    static void closeAll(const QWidget* context);
    // Closes the pop-up that view stands in; false when it stands in none.
    static bool closeEnclosing(const QWidget* view);
    // The application's own view (the "RootView" every window of the
    // library stands in), or nullptr before it is made.
    static QWidget* applicationView();
};

}  // namespace orvina
