#include "src/components/buttons/icon_buttons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>

#include "src/components/kit_accessible.h"
#include "src/components/kit_icon.h"

namespace orvina {

SingleIconButton::SingleIconButton(std::function<void()> onTap, QWidget* icon, bool plainCursor, bool flat, bool active,
                                   QWidget* parent)
    : KitTappable(std::move(onTap), true, parent), _flat(flat), _active(active) {
    setFixedSize(32, 32);
    setCursor(plainCursor ? Qt::ArrowCursor : Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    if (icon) layout->addWidget(icon, 0, Qt::AlignCenter);
}

QRgb SingleIconButton::backgroundFor(bool flat, bool active, bool hovered) {
    if (flat) return hovered ? kit::kFaint : kit::kClear;
    if (hovered) return kit::kLight;
    return active ? kit::kLight : kit::kFaint;
}

void SingleIconButton::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    update();
}

void SingleIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, rect(), backgroundColor(), kit::kClear, kit::kRowRadius);
}

HoverlessIconButton::HoverlessIconButton(std::function<void()> onTap, QWidget* hoverIcon, QWidget* icon,
                                         QWidget* parent)
    : KitTappable(std::move(onTap), true, parent), _hoverIcon(hoverIcon), _icon(icon) {
    setCursor(hasTapAction() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    for (QWidget* w : {_hoverIcon, _icon}) {
        if (!w) continue;
        layout->addWidget(w, 0, Qt::AlignCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hoverChanged();
}

QWidget* HoverlessIconButton::shownIcon() const { return isHovered() ? _hoverIcon : _icon; }

void HoverlessIconButton::hoverChanged() {
    if (_hoverIcon) _hoverIcon->setVisible(isHovered());
    if (_icon) _icon->setVisible(!isHovered());
    update();
}

namespace {
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
UrlOpener* g_opener = nullptr;
}  // namespace

UrlOpener& urlOpener() {
    static DesktopUrlOpener desktop;
    return g_opener ? *g_opener : desktop;
}

void setUrlOpener(UrlOpener* opener) { g_opener = opener; }

bool isOpenableAddress(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::optional<QUrl> addressToOpen(const QUrl& url) {
    if (!isOpenableAddress(url)) return std::nullopt;
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0 || !url.hasQuery()) return url;
    // Fields are kept by their decoded, case-folded name, so "ATTACH" or
    // "att%61ch" go as "attach" does; each kept field stays as it was written.
    static const QStringList kKept = {QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                      QStringLiteral("subject"), QStringLiteral("body")};
    QStringList kept;
    for (const QString& field : url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
        const QString name =
            QUrl::fromPercentEncoding(field.section(u'=', 0, 0).toUtf8()).trimmed().toLower();
        if (kKept.contains(name)) kept << field;
    }
    QUrl out = url;
    if (kept.isEmpty())
        out.setQuery(QString());
    else
        out.setQuery(kept.join(u'&'), QUrl::StrictMode);
    return out;
}

bool openAddress(const QUrl& url) {
    const std::optional<QUrl> address = addressToOpen(url);
    return address && urlOpener().openUrl(*address);
}

CustomTextButton::CustomTextButton(QString address, const QString& label, QWidget* parent)
    : KitTappable({}, true, parent), _address(std::move(address)) {
    setTapAction([this] {
        const QUrl url(_address, QUrl::StrictMode);
        // A failure of the opener is not reported.
        openAddress(url);
    });
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _label = makeKitLabel(label, kit::TextRole::small);
    QFont f = _label->font();
    f.setUnderline(true);
    _label->setFont(f);
    layout->addWidget(_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BlueToggle::BlueToggle(std::function<void(bool)> onChanged, bool value, QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged)), _value(value) {
    setFixedSize(26, 16);
    _ring.setFocusable(static_cast<bool>(_onChanged));
    ensureKitAccessibility();
}

void BlueToggle::toggle() {
    if (!_onChanged) return;
    auto fn = _onChanged;
    fn(!_value);
}

void BlueToggle::setValue(bool value) {
    if (value == _value) return;
    _value = value;
    update();
}

void BlueToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const qreal radius = qMin<qreal>(12, box.height() / 2);
    if (_value) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor::fromRgba(0xFF3CC9E5));
        g.setColorAt(1, QColor::fromRgba(0xFF188472));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(box, radius, radius);
    }
    paintKitBox(p, box, kit::kClear, kit::kLight, radius);
    const qreal d = box.height() - 4;
    const qreal x = _value ? box.right() - 2 - d : box.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(_value ? kit::kBright : kit::kDim));
    p.drawEllipse(QRectF(x, box.top() + 2, d, d));
    if (_ring.isShown()) paintKitFocusRing(p, box, radius);
}

void BlueToggle::mousePressEvent(QMouseEvent* event) {
    _ring.mousePressed();
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void BlueToggle::keyPressEvent(QKeyEvent* event) {
    if (_onChanged && hasFocus() && isKitActivationKey(event)) {
        event->accept();
        if (!event->isAutoRepeat()) toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BlueToggle::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    _ring.focusIn(event->reason());
}

void BlueToggle::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    _ring.focusOut(event->reason());
}

void BlueToggle::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (tapped) toggle();
}

AppBackButton::AppBackButton(std::function<void()> onTap, QWidget* parent)
    : ButtonChip({.onTap = std::move(onTap),
                  .content = new KitIcon(QStringLiteral("back_chevron"), 16, kit::kDim),
                  .theme = ButtonChipTheme::ghost},
                 parent) {}

}  // namespace orvina
