#include "src/components/buttons/button_chip.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvina {

QString toString(ButtonChipTheme theme) {
    return theme == ButtonChipTheme::light ? QStringLiteral("ButtonChipTheme.light") : QStringLiteral("ButtonChipTheme.ghost");
}

QRgb ButtonChip::backgroundFor(ButtonChipTheme theme, bool hovered, bool highlighted) {
    if (theme == ButtonChipTheme::ghost) return hovered ? kit::faint : kit::clear;
    if (hovered && highlighted) return kit::light;
    if (hovered || highlighted) return kit::faint;
    return kit::clear;
}

QRgb ButtonChip::borderFor(ButtonChipTheme theme, bool hovered, bool highlighted) {
    return theme == ButtonChipTheme::light && hovered && highlighted ? kit::light : kit::faint;
}

ButtonChip::ButtonChip(ButtonChipArgs args, QWidget* parent)
    : KitTappable(std::move(args.onTap), static_cast<bool>(args.onTap), parent),
      _theme(args.theme),
      _highlight(args.highlight) {
    setCursor(hasTapAction() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(0);

    const bool keysBefore = _theme == ButtonChipTheme::light || args.keysFirst;
    QList<QWidget*> items;
    if (args.leadingIcon) items << args.leadingIcon;
    if (keysBefore) items << args.keyCaps;
    if (args.label) {
        _label = makeKitLabel(*args.label, _theme == ButtonChipTheme::light ? kit::TextRole::brightBody : kit::TextRole::dimBody);
        _label->setContentsMargins(6, 0, 6, 0);
        items << _label;
    }
    if (args.secondaryText) items << makeKitLabel(*args.secondaryText, kit::TextRole::brightBody);
    if (!keysBefore) items << args.keyCaps;
    if (args.content) items << args.content;
    if (args.trailing) items << args.trailing;

    const bool centred = !args.minWidth || args.content;
    if (centred) row->addStretch();
    for (int i = 0; i < items.size(); ++i) {
        if (!centred && i > 0) row->addStretch();
        row->addWidget(items[i], 0, Qt::AlignVCenter);
    }
    if (centred) row->addStretch();

    if (args.secondaryText || args.minWidth || args.height) {
        setMinimumWidth(args.minWidth.value_or(85));
        setFixedHeight(args.height.value_or(28));
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

void ButtonChip::setHighlight(bool highlight) {
    if (highlight == _highlight) return;
    _highlight = highlight;
    update();
}

void ButtonChip::setLabel(const QString& text) {
    if (_label) _label->setText(text);
}

void ButtonChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, rect(), backgroundColor(), borderColor(), kit::chipRadius);
}

HotkeyBox::HotkeyBox(const QString& keyText, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    _label = makeKitLabel(keyText, kit::TextRole::dimBody);
    _label->setAlignment(Qt::AlignCenter);
    _label->setMinimumSize(16, 16);
    layout->addWidget(_label);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HotkeyBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(0, 0, width() - 2, height()), kit::faint, kit::clear, 4);
}

}  // namespace orvina
