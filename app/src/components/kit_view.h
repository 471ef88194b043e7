#pragma once

#include <QLabel>
#include <QRgb>
#include <QWidget>

#include <functional>

#include "src/constants/kit_style.h"

class QAbstractScrollArea;
class QKeyEvent;
class QPainter;

namespace orvina {

// A rounded box with an optional 1-px (or wider) border inside its edge.
void paintKitBox(QPainter& p, const QRectF& rect, QRgb fill, QRgb border, qreal radius, qreal borderWidth = 1.0);

// A one-line label in one of the kit's text cuts; its height is the cut's
// line height.
QLabel* makeKitLabel(const QString& text, kit::TextRole role, QWidget* parent = nullptr);
void applyTextRole(QLabel* label, kit::TextRole role);

// The keyboard-focus ring of a kit control: a ring of kit::kFocusRingWidth in
// kit::kFocusRing just inside box, following its corner radius.
void paintKitFocusRing(QPainter& p, const QRectF& box, qreal radius);

// Shows the kit's focus ring round a scrolling area (a list the arrow keys
// scroll) while it has the focus from the keyboard, over its content.
void showKitFocusRing(QAbstractScrollArea* area, qreal radius = kit::kRowRadius);
// Shows it round a text field while its editor has the focus, from the
// keys or a click: where the typing goes.
void showKitFieldFocusRing(QWidget* field, QWidget* editor, qreal radius);

// Whether Space, Return or Enter (the keypad's too) without other modifiers
// was pressed: the keys that press a kit control that has the focus.
bool isKitActivationKey(const QKeyEvent* event);

// Whether Tab can give view the focus now: it takes Tab focus, is shown and
// enabled, and hands it to no proxy.
bool takesTabFocus(const QWidget* view);

// Whether a Tab or Shift+Tab press is being delivered now: focus that moves
// meanwhile was moved by the user with the keyboard.
bool isTabKeyDown();

// How a kit control holds the keyboard focus. It takes the focus only with
// Tab and Shift+Tab (a click leaves the focus where it is, so a text field
// keeps it while a button beside it is clicked), and shows its ring only
// while the focus came from the keyboard: a mouse press hides it, and it
// comes back with the focus after a pop-up or another window had it. Focus
// that the toolkit hands out by itself (the first control of a window that
// is activated, or the next one after the focused view was hidden) goes on
// to the next view in the chain that is not a kit control, as it went before
// kit controls took the focus, so no control is focused without showing it.
class KitFocusRing {
public:
    // owner must outlive this (it is normally a member of owner).
    explicit KitFocusRing(QWidget* owner);
    KitFocusRing(const KitFocusRing&) = delete;
    KitFocusRing& operator=(const KitFocusRing&) = delete;

    // Tab focus, or none.
    void setFocusable(bool focusable);
    void focusIn(Qt::FocusReason reason);
    void focusOut(Qt::FocusReason reason);
    void mousePressed();
    bool isShown() const;

    // Whether view is a kit control that holds the focus this way.
    static bool isKitControl(const QWidget* view);
    // Whether view is a kit control showing its ring (the user is on the keyboard).
    static bool isShownOn(const QWidget* view);

private:
    void passFocusOn(bool forward);
    void setFromKeyboard(bool fromKeyboard);

    QWidget* _owner;
    bool _fromKeyboard = false;
};

// Base of the kit's button-like views: one hover flag (false at creation, set
// on pointer enter, cleared on exit, never stored) and a tap that runs on a
// left-button release inside the view, wherever the pointer is over it. A view
// with a tap action takes the focus with Tab (see KitFocusRing) and then runs
// its tap on Space, Return or Enter; other keys go on to its parents.
class KitTappable : public QWidget {
    Q_OBJECT
public:
    bool isHovered() const { return _hovered; }
    bool hasTapAction() const { return static_cast<bool>(_onTap); }
    // Whether the keyboard-focus ring is drawn.
    bool isFocusRingShown() const { return _ring.isShown(); }
    // Runs the tap action as a click would.
    void tap();

protected:
    KitTappable(std::function<void()> onTap, bool tracksHover, QWidget* parent);
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Called after the hover flag changed; repaints by default.
    virtual void hoverChanged() { update(); }
    // Where the focus ring goes: the view's visible box and its corner radius.
    virtual QRectF focusRingBox() const { return QRectF(rect()); }
    virtual qreal focusRingRadius() const { return kit::kChipRadius; }
    // Replaces the tap action; the view takes the focus only with one.
    void setTapAction(std::function<void()> onTap);

    std::function<void()> _onTap;

private:
    KitFocusRing _ring{this};
    bool _tracksHover;
    bool _hovered = false;
    bool _pressed = false;
};

}  // namespace orvina
