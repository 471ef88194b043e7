#include "dark_look.h"

#include <QWidget>

namespace orvina::host {

namespace {

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

QFont kitFont(int pixelSize) {
    QFont f;
    f.setFamilies({QStringLiteral("SFPRO-400"), QStringLiteral("Inter")});
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QPalette darkPalette(const QColor& window) {
    QPalette p;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, window);
    p.setColor(QPalette::Base, Qt::transparent);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        p.setColor(role, dark::kText);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::PlaceholderText, dark::kDimText);
    p.setColor(QPalette::Highlight, QColor(255, 255, 255, 60));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, dark::kRaised);
    p.setColor(QPalette::Disabled, QPalette::Text, dark::kDimText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dark::kDimText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dark::kDimText);
    return p;
}

void applyDarkLook(QWidget* widget) {
    widget->setPalette(darkPalette());
    widget->setFont(kitFont());
    const QString sheet =
        QStringLiteral(
            "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px; }"
            "QMenu::item { padding: 5px 24px 5px 12px; border-radius: 6px; background: transparent; }"
            "QMenu::item:selected { background: %3; color: white; }"
            "QMenu::item:disabled { color: %4; }"
            "QMenu::separator { height: 1px; background: %5; margin: 4px 8px; }"
            "QMessageBox, QDialog { background: %1; }"
            "QMessageBox QLabel, QDialog QLabel { color: %2; }"
            "QPushButton { background: %5; color: %2; border: 1px solid %3; border-radius: 6px; padding: 5px 14px; min-width: 72px; }"
            "QPushButton:hover { background: %3; }"
            "QPushButton:default { background: rgba(255, 255, 255, 38); }"
            "QPushButton:focus { border: 1px solid rgba(0, 122, 255, 255); }")
            .arg(dark::kRaised.name(), rgba(dark::kText), rgba(dark::kLight), rgba(dark::kDimText), rgba(dark::kFaint));
    widget->setStyleSheet(sheet);
}

}  // namespace orvina::host
