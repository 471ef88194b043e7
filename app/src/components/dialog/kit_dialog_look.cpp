#include "src/components/dialog/kit_dialog_look.h"

#include <QColor>
#include <QFileDialog>
#include <QMessageBox>
#include <QToolTip>

#include <cmath>

#include "platform/core/dialog_look.h"
#include "src/components/kit_icon.h"
#include "src/constants/kit_style.h"

namespace orvina {

namespace {

QString cssColor(QRgb argb) {
    const QColor c = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

constexpr int kIconSize = 32;
constexpr int kToolTipFontSize = 12;

// A kit white (translucent) laid over the dark base, as one opaque colour.
QColor overBase(QRgb white) {
    const QColor base = QColor::fromRgba(kit::kWindowBase);
    const qreal a = qAlpha(white) / 255.0;
    auto mix = [&](int w, int b) { return int(std::lround(w * a + b * (1 - a))); };
    return QColor(mix(qRed(white), base.red()), mix(qGreen(white), base.green()), mix(qBlue(white), base.blue()));
}

}  // namespace

void dressInKitLook(QMessageBox& box) {
    box.setFont(kit::font(kit::FontFace::sfpro400, 13));
    box.setIconPixmap(kitIconPixmap(QStringLiteral("info"), kIconSize, kit::kDim, box.devicePixelRatioF()));
    box.setStyleSheet(
        QStringLiteral("QMessageBox { background: %1; }"
                       "QMessageBox QLabel, QMessageBox QCheckBox { color: %2; }"
                       "QPushButton { background: %3; color: %2; border: 1px solid %4;"
                       " border-radius: %5px; padding: 5px 14px; min-width: 64px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:default { background: %4; }"
                       "QPushButton:default:hover { background: %6; }")
            .arg(cssColor(kit::kWindowBase), cssColor(kit::kBright), cssColor(kit::kFaint), cssColor(kit::kLight))
            .arg(kit::kRowRadius)
            .arg(cssColor(kit::kOutline)));
}

QPalette kitDarkPalette() {
    QPalette p;
    const QColor base = QColor::fromRgba(kit::kWindowBase);
    const QColor raised = overBase(kit::kLight);
    const QColor bright = overBase(kit::kBright);
    const QColor dim = overBase(kit::kDim);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, overBase(kit::kFaint));
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, overBase(kit::kFaint));
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ToolTipBase, raised);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                               QPalette::ToolTipText, QPalette::BrightText})
            p.setColor(group, role, off ? dim : bright);
        p.setColor(group, QPalette::PlaceholderText, dim);
        p.setColor(group, QPalette::Highlight, off ? raised : QColor::fromRgba(kit::kFocusRing));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Light, overBase(kit::kOutline));
        p.setColor(group, QPalette::Midlight, raised);
        p.setColor(group, QPalette::Mid, overBase(kit::kFaint));
        p.setColor(group, QPalette::Dark, base);
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Link, QColor::fromRgba(kit::kFocusRing));
    }
    return p;
}

void installKitLook() {
    // The stock tooltip draws its border in its text's colour: the kit's dim
    // white keeps both as quiet as the kit's own notices.
    QPalette tips = kitDarkPalette();
    tips.setColor(QPalette::ToolTipText, overBase(kit::kDim));
    QToolTip::setPalette(tips);
    QToolTip::setFont(kit::font(kit::FontFace::sfpro400, kToolTipFontSize));
    platform::setDialogDresser([](QWidget& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            dressInKitLook(*box);
            return;
        }
        dialog.setPalette(kitDarkPalette());
        dialog.setFont(kit::font(kit::FontFace::sfpro400, 13));
    });
}

}  // namespace orvina
