#include "src/constants/app_colors.h"

#include "src/constants/kit_style.h"

namespace orvina {

QRgb AppColors::blend(QRgb fg, QRgb bg) {
    const int fA = qAlpha(fg);
    const int bA = qAlpha(bg) * (255 - fA) / 255;
    const int outA = fA + bA;
    if (outA == 0) return 0;
    auto channel = [&](int f, int b) { return (f * fA + b * bA) / outA; };
    return qRgba(channel(qRed(fg), qRed(bg)), channel(qGreen(fg), qGreen(bg)), channel(qBlue(fg), qBlue(bg)), outA);
}

const AppColors& AppColors::instance() {
    static const AppColors colors{
        blend(0x02FF4E89, 0x02C60C88),  // sunset
        kit::darkAt(0x02),              // horizon
        blend(0x02FFDD33, 0x02CC6A09),  // sunrise
        blend(0x024662EB, 0x021576D7),  // ocean
        blend(0x023CC9E5, 0x02188472),  // forest
        blend(0x02A959F9, 0x023418C1),  // midnight
    };
    return colors;
}

QRgb AppColors::forThemeIndex(int index) const {
    switch (index) {
    case 0: return sunsetThemeColor;
    case 1: return horizonThemeColor;
    case 2: return sunriseThemeColor;
    case 3: return oceanThemeColor;
    case 4: return forestThemeColor;
    default: return midnightThemeColor;
    }
}

}  // namespace orvina
