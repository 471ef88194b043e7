#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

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
    QStringList tabStops;      // the Tab chain, from the first stop in visual order

    int faults() const {
        return int(badTopLevels.size() + offScreen.size() + unnamed.size() + outsideTab.size() + outOfOrder.size());
    }
    // One line of the per-window table.
    QString row(const QString& window) const;
};

// A text a control shows that is not its name: its value or placeholder,
// with the control's place on the screen.
struct ShownValue {
    QRect control;
    QString text;
};

// Walks every showing top level of this program, then moves the focus with
// Tab around `window` (made active first) until it comes back. No control
// may be named by one of the `values` it shows.
WindowFindings auditWindows(AtspiClient& client, QWidget* window, const QList<ShownValue>& values);

// The values and placeholders of the kit controls under `root`: pop-up
// buttons' chosen items, text fields' placeholders and texts.
QList<ShownValue> kitShownValues(const QWidget* root);

}  // namespace orvina::test
