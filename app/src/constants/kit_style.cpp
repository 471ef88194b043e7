#include "src/constants/kit_style.h"

namespace orvina::kit {

QString familyName(FontFace face) {
    switch (face) {
    case FontFace::sfpro400: return QStringLiteral("SFPRO-400");
    case FontFace::sfpro600: return QStringLiteral("SFPRO-600");
    case FontFace::jetBrainsMono: return QStringLiteral("JetBrainsMono");
    }
    return {};
}

QString textColorSheet(QRgb argb) { return QStringLiteral("color: %1;").arg(color(argb).name(QColor::HexArgb)); }

QFont::StyleStrategy styleStrategyOf(const QString& family) {
    // Latin text without shaping is drawn glyph by glyph from the font's
    // character map: no ligature or contextual alternate is applied.
    if (family == familyName(FontFace::jetBrainsMono))
        return QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping);
    return QFont::PreferAntialias;
}

QFont font(FontFace face, int pixelSize) {
    QFont f(familyName(face));
    f.setPixelSize(pixelSize);
    f.setWeight(face == FontFace::sfpro600 ? QFont::DemiBold : QFont::Normal);
    f.setStyleStrategy(styleStrategyOf(f.family()));
    return f;
}

TextStyle textStyle(TextRole role) {
    switch (role) {
    case TextRole::brightBody: return {font(FontFace::sfpro400, 13), kBright, 16};
    case TextRole::dimBody: return {font(FontFace::sfpro400, 13), kDim, 16};
    case TextRole::row: return {font(FontFace::sfpro400, 15), kBright, 20};
    case TextRole::small: return {font(FontFace::sfpro400, 11), kDim, 14};
    case TextRole::panelTitleBright: return {font(FontFace::sfpro600, 15), kBright, 20};
    case TextRole::panelTitleDim: return {font(FontFace::sfpro600, 15), kDim, 20};
    }
    return {font(FontFace::sfpro400, 13), kBright, 16};
}

}  // namespace orvina::kit
