#pragma once

#include <QList>
#include <QRegion>
#include <Qt>

class QWidget;

namespace orvina {

// The controls under scope that Tab can reach now, in the order the eye
// reads them: views side by side from left to right, else from top to
// bottom, each view before what it holds. Only what is on screen counts: a
// view hidden or clipped away is no Tab stop; one scrolled out of its list's
// sight is, and the list scrolls to it.
QList<QWidget*> visualTabStops(QWidget* scope);

// The part of view on screen, in its own coordinates: its visible region
// less what the masks of the views holding it cut away (a page clipped to
// the side of a panel that lies over it).
QRegion regionInSight(const QWidget* view);

// Shown, but nowhere in sight: scrolled away, clipped or masked to nothing,
// or kept beyond the window's edge for a quick return.
bool outOfSight(const QWidget* view);

// Where Tab (forward) or Shift+Tab moves the focus from `from`: the next
// stop in visual order within the innermost open pop-up of its window, else
// within the window, wrapping round. Null when there is no stop.
QWidget* nextVisualTabStop(QWidget* from, bool forward);

// Gives view the focus after scrolling every list it is in to show it.
void focusAndReveal(QWidget* view, Qt::FocusReason reason);

}  // namespace orvina
