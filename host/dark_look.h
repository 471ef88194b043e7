#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace orvina::host {

// The library kit's dark colours, for the host's own menus, dialogs and
// panels, which keep them whatever the desktop's theme.
namespace dark {
inline const QColor kBase(0x0D, 0x0D, 0x0D);       // window fill
inline const QColor kRaised(0x1C, 0x1C, 0x1E);     // menus and dialogs
inline const QColor kText(255, 255, 255, 217);     // bright text (85 %)
inline const QColor kDimText(255, 255, 255, 140);  // dim text (55 %)
inline const QColor kLight(255, 255, 255, 25);     // selected fills, borders (10 %)
inline const QColor kFaint(255, 255, 255, 13);     // hover, dividers (5 %)
// The window fill at an opacity of alpha/255, for translucent panels.
inline QColor baseAt(int alpha) { return QColor(kBase.red(), kBase.green(), kBase.blue(), alpha); }
}  // namespace dark

// The kit's body font (its "SFPRO-400" family, which the library maps to
// Inter; Inter itself when that mapping is not made yet) at a pixel size.
QFont kitFont(int pixelSize = 13);

// A palette of those colours with the given window fill.
QPalette darkPalette(const QColor& window = dark::kRaised);

// Gives a menu or a dialog (and its buttons) the kit's dark look: rounded
// rows that light up faintly, a faint border, bright text in the kit's font.
void applyDarkLook(QWidget* widget);

}  // namespace orvina::host
