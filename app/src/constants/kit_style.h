#pragma once

#include <QColor>
#include <QFont>
#include <QRgb>

namespace orvina::kit {

// White at the kit's fixed opacities.
inline constexpr QRgb bright = 0xD8FFFFFF;  // primary text (85 %)
inline constexpr QRgb dim = 0x8CFFFFFF;     // secondary text and icons (55 %)
inline constexpr QRgb light = 0x19FFFFFF;   // selected fills, dialog borders (10 %)
inline constexpr QRgb faint = 0x0CFFFFFF;   // hover, boxes, dividers (5 %)
inline constexpr QRgb clear = 0x00000000;
// The keyboard-focus ring: the accent the text field selects text in, opaque.
inline constexpr QRgb focusRing = 0xFF007AFF;
inline constexpr qreal focusRingWidth = 2;
// Opaque base painted where a translucent window has no compositor behind it.
inline constexpr QRgb windowBase = 0xFF0D0D0D;

inline constexpr int chipRadius = 6;
inline constexpr int rowRadius = 8;
inline constexpr int boxRadius = 12;

inline QColor color(QRgb argb) { return QColor::fromRgba(argb); }

enum class FontFace { sfpro400, sfpro600, jetBrainsMono };

// The application's own families, mapped to installed faces at start.
QString familyName(FontFace face);
QFont font(FontFace face, int pixelSize);

// The kit's text cuts.
enum class TextRole { brightBody, dimBody, row, small, panelTitleBright, panelTitleDim };

struct TextStyle {
    QFont font;
    QRgb color;
    int lineHeight;  // pixels
};
TextStyle textStyle(TextRole role);

}  // namespace orvina::kit
