#include "src/components/popup_button/menu_limits.h"

#include <algorithm>
#include <numeric>

namespace orvina {

namespace {

double heightAt(const QList<double>& h, int i) { return i >= 0 && i < h.size() ? h[i] : 0.0; }

}  // namespace

double getItemOffset(int index, const QList<double>& rowHeights) {
    if (rowHeights.isEmpty() || index < 1) return 8;
    const int end = std::min<int>(index, rowHeights.size());
    return 8 + std::accumulate(rowHeights.begin(), rowHeights.begin() + end, 0.0);
}

MenuLimits getMenuLimits(const QRectF& anchor, double availableHeight, int index, const QList<double>& rowHeights,
                         int selectedIndex) {
    const double maxMenuHeight = availableHeight - 40;
    const double buttonTop = anchor.top();
    const double buttonBottom = std::min(anchor.bottom(), availableHeight);
    const double offset = getItemOffset(index, rowHeights);
    const double topLimit = std::min(20.0, buttonTop);
    const double bottomLimit = std::max(availableHeight - 20, buttonBottom);
    const double selectedHeight = heightAt(rowHeights, selectedIndex);

    double menuTop = buttonTop - offset - (selectedHeight - anchor.height()) / 2;
    const double preferredHeight = 8 + std::accumulate(rowHeights.begin(), rowHeights.end(), 0.0);
    const double menuHeight = std::min(maxMenuHeight, preferredHeight);
    double menuBottom = menuTop + menuHeight;

    if (menuTop < topLimit) {
        menuTop = std::min(buttonTop, topLimit);
        menuBottom = menuTop + menuHeight;
    }
    if (menuBottom > bottomLimit) {
        menuBottom = std::max(buttonBottom, bottomLimit);
        menuTop = menuBottom - menuHeight;
    }
    if (menuBottom - selectedHeight / 2 < buttonBottom - anchor.height() / 2)
        menuTop = buttonBottom - anchor.height() / 2 + selectedHeight / 2 - menuHeight;

    MenuLimits out;
    out.menuTop = menuTop;
    if (preferredHeight > maxMenuHeight) {
        out.selectedScrollOffset =
            std::min(std::max(0.0, offset - (buttonTop - menuTop)), preferredHeight - menuHeight);
        out.showTopSpacer = out.selectedScrollOffset > anchor.height() / 2;
        out.showBottomSpacer = out.selectedScrollOffset < anchor.height() / 2;
    }
    return out;
}

MenuWidthRange menuWidthRange(double availableWidth, double anchorWidth) {
    const double width = std::min(availableWidth, anchorWidth);
    return {width, width >= 130 ? width : width + 35};
}

double menuLeft(const QRectF& anchor, double availableWidth, double menuWidth, bool rightToLeft) {
    if (rightToLeft) return std::clamp(anchor.right(), 0.0, std::max(0.0, availableWidth)) - menuWidth;
    return std::clamp(anchor.left(), 0.0, std::max(0.0, availableWidth - menuWidth));
}

}  // namespace orvina
