#pragma once

#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "tests/app/accessibility/atspi_client.h"

namespace orvina::test {

// What a screen reader and a keyboard user meet in one window, read over the
// real AT-SPI bus. Each list names the objects at fault ("role 'name'").
struct WindowFindings {
    QStringList badTopLevels;  // a showing top level that is not a named frame or dialog
    QStringList offScreen;     // reported showing, but nowhere inside the window's visible area
    QStringList unnamed;       // focusable with no name, or named by its value or placeholder
    QStringList outsideTab;    // a focusable control on screen that Tab never reaches (text that takes a
                               // click's focus to select from is no control)
    QStringList outOfOrder;    // Tab stops that break the visual order
    QStringList silentStops;   // stops the keys reach that are no focusable control on the bus
    QStringList noRing;        // Tab stops that look the same focused and not (when a ring colour is given)
    QStringList tabStops;      // the Tab chain, from the first stop in visual order

    int faults() const {
        return int(badTopLevels.size() + offScreen.size() + unnamed.size() + outsideTab.size() + outOfOrder.size() +
                   silentStops.size() + noRing.size());
    }
    // One line of the per-window table.
    QString row(const QString& window) const;
    // Every fault by its column, with the Tab chain where the order matters;
    // empty when there is none.
    QString faultReport() const;
};

// A text a control shows that is not its name: its value or placeholder,
// with the control's place on the screen.
struct ShownValue {
    QRect control;
    QString text;
};

// How the keyboard moves through a window. By default the window is made
// active and Tab moves its focus widget; a panel that takes the keys without
// the focus (an X grab) moves its own highlight, with arrows.
struct KeyWalk {
    bool activate = true;
    // The stop that has the keys now; by default the window's focus widget.
    std::function<QWidget*()> current;
    // Moves on to the next stop; by default Tab to the current one.
    std::function<void()> next;
    // Views that hold the keys the whole time (a search field whose arrows
    // move a list's highlight): reached without being a stop.
    QList<QWidget*> holdingKeys;
    // When set, each stop must show pixels of this colour (the focus ring)
    // while it is the stop and fewer once the keys moved on (with
    // ORVINA_RING_DUMP set to a folder, the two pictures of each stop that
    // fails are saved there).
    std::optional<QRgb> ringColour;
};

// Walks every showing top level of this program, then moves round `window`
// (as `keys` says) until the first stop comes back. No control may be named
// by one of the `values` it shows.
WindowFindings auditWindows(AtspiClient& client, QWidget* window, const QList<ShownValue>& values,
                            const KeyWalk& keys = {});

// The table's heading and rule, for WindowFindings::row.
QString findingsHeading();

}  // namespace orvina::test
