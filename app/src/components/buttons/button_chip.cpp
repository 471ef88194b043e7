#include "src/components/buttons/button_chip.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvina {

namespace {

// A chip's label: when the chip is given less room than the text needs, the
// text is cut at the right with an ellipsis rather than clipped mid-letter.
class ChipLabel : public QLabel {
public:
    ChipLabel(const QString& text, kit::TextRole role) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        applyTextRole(this, role);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        return {m.left() + m.right() + fontMetrics().horizontalAdvance(QStringLiteral("\u2026")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

}  // namespace

QString toString(ButtonChipTheme theme) {
    return theme == ButtonChipTheme::light ? QStringLiteral("ButtonChipTheme.light")
                                           : QStringLiteral("ButtonChipTheme.ghost");
}

QRgb ButtonChip::backgroundFor(ButtonChipTheme theme, bool hovered, bool highlighted) {
    if (theme == ButtonChipTheme::ghost) return hovered ? kit::kFaint : kit::kClear;
    if (hovered && highlighted) return kit::kLight;
    if (hovered || highlighted) return kit::kFaint;
    return kit::kClear;
}

QRgb ButtonChip::borderFor(ButtonChipTheme theme, bool hovered, bool highlighted) {
    return theme == ButtonChipTheme::light && hovered && highlighted ? kit::kLight : kit::kFaint;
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
        _label = new ChipLabel(*args.label,
                               _theme == ButtonChipTheme::light ? kit::TextRole::brightBody : kit::TextRole::dimBody);
        _label->setContentsMargins(6, 0, 6, 0);
        items << _label;
    }
    if (args.secondaryText) items << makeKitLabel(*args.secondaryText, kit::TextRole::brightBody);
    if (!keysBefore) items << args.keyCaps;
    if (args.content) items << args.content;
    if (args.trailing) items << args.trailing;

    // A lone item (a label alone, such as "Quit") sits in the middle of a widened chip.
    const bool centred = !args.minWidth || args.content || items.size() == 1;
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
        // As wide as its content, narrower only when its parent has less room.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
}

void ButtonChip::setLabel(const QString& text) {
    if (_label) _label->setText(text);
}

void ButtonChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, rect(), backgroundColor(), borderColor(), kit::kChipRadius);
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
    paintKitBox(p, QRectF(0, 0, width() - 2, height()), kit::kFaint, kit::kClear, 4);
}

}  // namespace orvina
