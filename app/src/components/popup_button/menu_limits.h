#pragma once

#include <QList>
#include <QRectF>

namespace orvina {

// Where a pop-up menu goes and how it opens scrolled.
struct MenuLimits {
    double menuTop = 0;
    double selectedScrollOffset = 0;
    bool showTopSpacer = false;
    bool showBottomSpacer = false;
    bool operator==(const MenuLimits&) const = default;
};

// Placement of a menu whose rows have the given heights over an anchor (the
// button's rectangle in the menu page's coordinates), lining row `index` up
// with the anchor while the row `selectedIndex` is the menu's choice. The
// menu keeps 20 from the page's top and bottom edges where it can, is at
// most availableHeight - 40 high and scrolls only when its rows need more.
MenuLimits getMenuLimits(const QRectF& anchor, double availableHeight, int index, const QList<double>& rowHeights,
                         int selectedIndex);

// The offset of row index inside the menu: 8 (the list's padding and the
// menu's top) plus the heights of the rows above it.
double getItemOffset(int index, const QList<double>& rowHeights);

// The width range of a menu over an anchor: exactly the anchor's width
// (capped at the available width) from 130 up, up to 35 wider below that.
struct MenuWidthRange {
    double min = 0;
    double max = 0;
};
MenuWidthRange menuWidthRange(double availableWidth, double anchorWidth);

// The menu's left edge: the anchor's left edge, kept inside the page.
double menuLeft(const QRectF& anchor, double availableWidth, double menuWidth, bool rightToLeft = false);

}  // namespace orvina
