#include "src/components/kit_icon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

static void initKitResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace orvina {

QString kitIconPath(const QString& name) {
    initKitResources();
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

bool hasKitIcon(const QString& name) { return QFile::exists(kitIconPath(name)); }

QPixmap kitIconPixmap(const QString& name, int size, QRgb color, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    const int px = qMax(1, qRound(size * devicePixelRatio));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(kitIconPath(name));
    if (renderer.isValid()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // Keep the drawn shape, replace its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), QColor::fromRgba(color));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

KitIcon::KitIcon(QString name, int size, QRgb color, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _size(size), _color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KitIcon::setColor(QRgb color) {
    if (color == _color) return;
    _color = color;
    update();
}

void KitIcon::setName(const QString& name) {
    if (name == _name) return;
    _name = name;
    update();
}

void KitIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, kitIconPixmap(_name, _size, _color, devicePixelRatioF()));
}

}  // namespace orvina
