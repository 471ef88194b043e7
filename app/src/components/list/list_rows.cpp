#include "src/components/list/list_rows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "src/components/buttons/icon_buttons.h"
#include "src/components/text_cut.h"

namespace orvina {

QRgb listRowBackground(bool selected, bool hovered) {
    if (selected) return kit::kLight;
    return hovered ? kit::kFaint : kit::kClear;
}

namespace {

// The start both row kinds share: [leading, 6], the cut label, flex, [trailing].
QLabel* buildRowStart(QWidget* owner, const QMargins& margins, QWidget* leading, const QString& label, int limit,
                      QWidget* trailing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    if (leading) {
        row->addWidget(leading, 0, Qt::AlignVCenter);
        row->addSpacing(6);
    }
    auto* text = makeKitLabel(cutAndCapitalise(label, limit), kit::TextRole::row);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch();
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    return text;
}

}  // namespace

ListMenuButton::ListMenuButton(QWidget* icon, const QString& label, std::function<void()> onTap, bool selected,
                               QWidget* trailing, std::optional<int> width, QList<QWidget*> keyCaps, QWidget* parent)
    : KitTappable(std::move(onTap), true, parent), _selected(selected) {
    setCursor(Qt::PointingHandCursor);
    // margin + gap on the left, margin on the right
    _label = buildRowStart(this, QMargins(8 + 8, 0, 8, 0), icon, label, kLabelLimit, trailing);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->addSpacing(8);
    if (!keyCaps.isEmpty()) {
        for (QWidget* cap : keyCaps) row->addWidget(cap, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    setFixedHeight(32);
    if (width) {
        setFixedWidth(*width + 16);
    } else {
        setMinimumWidth(220 + 16);
        setMaximumWidth(328 + 16);
    }
}

void ListMenuButton::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    update();
}

void ListMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(rect()).adjusted(8, 0, -8, 0), backgroundColor(), kit::kClear, kit::kRowRadius);
}

ListNavButton::ListNavButton(QWidget* leading, const QString& label, std::function<void()> onTap, bool selected,
                             HoverlessIconButton* hoverButton, QWidget* trailing, QWidget* parent)
    : KitTappable(std::move(onTap), true, parent),
      _selected(selected),
      _hoverButton(hoverButton),
      _hasTrailing(trailing) {
    setCursor(Qt::PointingHandCursor);
    _label = buildRowStart(this, QMargins(8 + 8, 1, 8 + 8, 1), leading, label, kLabelLimit, trailing);
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (_hoverButton) {
        row->addWidget(_hoverButton, 0, Qt::AlignVCenter);
        // Keep the row's layout steady while the button comes and goes.
        QSizePolicy sp = _hoverButton->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        _hoverButton->setSizePolicy(sp);
    }
    setFixedHeight(38);
    setMinimumWidth(204 + 16);
    setMaximumWidth(244 + 16);
    updateHoverButton();
}

bool ListNavButton::isHoverButtonShown() const { return _hoverButton && !_hasTrailing && (isHovered() || _selected); }

void ListNavButton::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    updateHoverButton();
    update();
}

void ListNavButton::hoverChanged() {
    updateHoverButton();
    update();
}

void ListNavButton::updateHoverButton() {
    if (_hoverButton) _hoverButton->setVisible(isHoverButtonShown());
}

void ListNavButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(rect()).adjusted(8, 1, -8, -1), backgroundColor(), kit::kClear, kit::kRowRadius);
}

namespace {

// The 32 x 32 gradient square of a row, with the icon inside a 4-px margin.
class GradientIconBox : public QWidget {
public:
    GradientIconBox(QWidget* icon, QGradientStops stops) : _stops(std::move(stops)) {
        setFixedSize(32, 32);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setStops(_stops);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kit::kRowRadius, kit::kRowRadius);
        p.fillPath(path, g);
    }

private:
    QGradientStops _stops;
};

}  // namespace

ListRowContainer::ListRowContainer(ListRowArgs args, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (args.imagePath) {
        auto* image = new QLabel;
        image->setFixedSize(30, 30);
        image->setScaledContents(true);
        image->setPixmap(QPixmap(*args.imagePath));
        _iconBox = image;
    } else if (args.icon && args.iconGradient) {
        _iconBox = new GradientIconBox(args.icon, *args.iconGradient);
    } else if (args.icon) {
        args.icon->deleteLater();  // shown only on a gradient
    }
    if (_iconBox) {
        row->addWidget(_iconBox, 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeKitLabel(args.title, kit::TextRole::brightBody), 0, Qt::AlignLeft);
    if (args.subtitle) {
        column->addSpacing(2);
        QLabel* subtitle = makeKitLabel(*args.subtitle, kit::TextRole::small);
        subtitle->setWordWrap(args.wrapSubtitle);
        // A wrapping one fills the column's width; others keep their own.
        column->addWidget(subtitle, 0, args.wrapSubtitle ? Qt::Alignment() : Qt::AlignLeft);
    }
    if (args.link) {
        column->addSpacing(2);
        column->addWidget(args.link, 0, Qt::AlignLeft);
    }
    // A wrapping subtitle takes the room up to the trailing widget.
    row->addLayout(column, args.wrapSubtitle ? 1 : 0);
    row->setAlignment(column, args.link ? Qt::AlignBottom : Qt::AlignVCenter);
    if (!args.wrapSubtitle) row->addStretch();
    if (args.trailing) {
        // A switch at the end of the row is read out by the row's title.
        if (qobject_cast<BlueToggle*>(args.trailing) && args.trailing->accessibleName().isEmpty())
            args.trailing->setAccessibleName(args.title);
        row->addWidget(args.trailing, 0, Qt::AlignVCenter);
    }
}

}  // namespace orvina
