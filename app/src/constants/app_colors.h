#pragma once

#include <QColor>
#include <QRgb>

namespace orvina {

// The six theme colours, one per value of the user's theme setting. Each is
// the integer source-over blend of two nearly transparent colours, except
// horizon, which is a plain colour. Values are ARGB integers.
struct AppColors {
    QRgb sunsetThemeColor;
    QRgb horizonThemeColor;
    QRgb sunriseThemeColor;
    QRgb oceanThemeColor;
    QRgb forestThemeColor;
    QRgb midnightThemeColor;

    // Computed once, on first use, and shared.
    static const AppColors& instance();

    // Lays fg over bg with truncating integer arithmetic:
    //   bA' = bA*(255-fA)/255, outA = fA + bA', c = (fc*fA + bc*bA')/outA.
    static QRgb blend(QRgb fg, QRgb bg);

    // The member for a theme index (sunset 0 ... midnight 5); any other
    // index, and a user without a theme setting, gets midnight.
    QRgb forThemeIndex(int index) const;
};

// Where views read the current theme colour from. The user controller
// implements it; views that only need a fixed colour never touch it.
class ThemeColorSource {
public:
    virtual ~ThemeColorSource() = default;
    virtual QRgb themeColor() const = 0;
};

}  // namespace orvina
