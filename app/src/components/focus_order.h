#pragma once

#include <QList>
#include <Qt>

class QWidget;

namespace orvina {

// The controls under scope that Tab can reach now, in the order the eye
// reads them: views side by side from left to right, else from top to
// bottom, each view before what it holds. Only what is on screen counts: a
// view hidden or clipped away is no Tab stop; one scrolled out of its list's
// sight is, and the list scrolls to it.
QList<QWidget*> visualTabStops(QWidget* scope);

// Where Tab (forward) or Shift+Tab moves the focus from `from`: the next
// stop in visual order within the innermost open pop-up of its window, else
// within the window, wrapping round. Null when there is no stop.
QWidget* nextVisualTabStop(QWidget* from, bool forward);

// Gives view the focus after scrolling every list it is in to show it.
void focusAndReveal(QWidget* view, Qt::FocusReason reason);

}  // namespace orvina
