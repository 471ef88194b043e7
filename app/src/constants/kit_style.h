#pragma once

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QRgb>

namespace orvina::kit {

// White at the kit's fixed opacities.
inline constexpr QRgb kBright = 0xD8FFFFFF;   // primary text (85 %)
inline constexpr QRgb kDim = 0x8CFFFFFF;      // secondary text and icons (55 %)
inline constexpr QRgb kLight = 0x19FFFFFF;    // selected fills, dialog borders (10 %)
inline constexpr QRgb kFaint = 0x0CFFFFFF;    // hover, boxes, dividers (5 %)
inline constexpr QRgb kOutline = 0x33FFFFFF;  // edit-box outlines, quote bars (20 %)
inline constexpr QRgb kInert = 0x4DFFFFFF;    // inactive and broken-image icons (30 %)
inline constexpr QRgb kClear = 0x00000000;
// The keyboard-focus ring: the accent the text field selects text in, opaque.
inline constexpr QRgb kFocusRing = 0xFF007AFF;
inline constexpr qreal kFocusRingWidth = 2;
// The dark base, #0D0D0D, at an opacity of alpha/255.
inline constexpr QRgb darkAt(int alpha) { return QRgb(alpha & 0xFF) << 24 | 0x0D0D0D; }
// Opaque base painted where a translucent window has no compositor behind it.
inline constexpr QRgb kWindowBase = darkAt(0xFF);
// Opaque dark grey under a picture: an image preview, a photo-less avatar.
inline constexpr QRgb kPictureFill = 0xFF2C2C2E;

// A settings row's icon tile: a gradient from the first colour to the second.
struct TileGradient {
    QRgb from;
    QRgb to;
    QGradientStops stops() const { return {{0.0, QColor::fromRgba(from)}, {1.0, QColor::fromRgba(to)}}; }
};
inline constexpr TileGradient kPurpleTile{0xFF7B61FF, 0xFF3C2A9E};
inline constexpr TileGradient kRedTile{0xFFFF375F, 0xFFA0213B};
inline constexpr TileGradient kGreenTile{0xFF34C759, 0xFF1E7A36};
inline constexpr TileGradient kBlueTile{0xFF0A84FF, 0xFF0050A0};

inline constexpr int kChipRadius = 6;
inline constexpr int kRowRadius = 8;
inline constexpr int kBoxRadius = 12;

inline QColor color(QRgb argb) { return QColor::fromRgba(argb); }
// A style sheet that sets a label's text colour: "color: #AARRGGBB;".
QString textColorSheet(QRgb argb);

enum class FontFace { sfpro400, sfpro600, jetBrainsMono };

// The application's own families, mapped to installed faces at start.
QString familyName(FontFace face);
QFont font(FontFace face, int pixelSize);
// How the kit's fonts of that family are drawn: antialiased; the code
// family also unshaped, so its contextual ligatures ("<=" as one sign, "++"
// joined) never stand for the characters the code holds.
QFont::StyleStrategy styleStrategyOf(const QString& family);

// The kit's text cuts.
enum class TextRole { brightBody, dimBody, row, small, panelTitleBright, panelTitleDim };

struct TextStyle {
    QFont font;
    QRgb color;
    int lineHeight;  // pixels
};
TextStyle textStyle(TextRole role);

}  // namespace orvina::kit
