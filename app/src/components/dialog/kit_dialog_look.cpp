#include "src/components/dialog/kit_dialog_look.h"

#include <QColor>
#include <QMessageBox>

#include "src/components/kit_icon.h"
#include "src/constants/kit_style.h"

namespace orvina {

namespace {

QString cssColor(QRgb argb) {
    const QColor c = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

constexpr int kIconSize = 32;

}  // namespace

void dressInKitLook(QMessageBox& box) {
    box.setFont(kit::font(kit::FontFace::sfpro400, 13));
    box.setIconPixmap(kitIconPixmap(QStringLiteral("info"), kIconSize, kit::kDim, box.devicePixelRatioF()));
    box.setStyleSheet(
        QStringLiteral("QMessageBox { background: %1; }"
                       "QMessageBox QLabel { color: %2; }"
                       "QPushButton { background: %3; color: %2; border: 1px solid %4;"
                       " border-radius: %5px; padding: 5px 14px; min-width: 64px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:default { background: %4; }"
                       "QPushButton:default:hover { background: %6; }")
            .arg(cssColor(kit::kWindowBase), cssColor(kit::kBright), cssColor(kit::kFaint), cssColor(kit::kLight))
            .arg(kit::kRowRadius)
            .arg(cssColor(kit::kOutline)));
}

}  // namespace orvina
