#pragma once

class QObject;
class QWidget;

namespace orvina::platform {

// Where the in-app hotkeys act. The program marks its own windows and the
// fields where Return sends; everything unmarked (a dialog, a menu, a
// pop-up, a panel of its own) keeps its keys, so its controls answer Return,
// Space and Escape as they show.
enum class InAppKeyArea {
    none,    // the keys are the focused control's
    window,  // the in-app keys act
    field,   // the in-app keys act, Return and Shift+Return too
};

// Marks widget and what lies inside it, up to the next marked widget.
void markInAppKeyArea(QWidget* widget, InAppKeyArea area);

// The area of the widget that gets the keyboard now (a keyboard grab, an
// open pop-up, the focus widget, else the active window): the mark of the
// innermost marked widget around it within its own window; none without one.
InAppKeyArea inAppKeyAreaNow();
// The same for a key event's receiver (a widget or a window): the area of
// the focus widget of its window, else of the window; nullptr (or a window
// without a widget): inAppKeyAreaNow().
InAppKeyArea inAppKeyAreaOf(const QObject* receiver);

}  // namespace orvina::platform
