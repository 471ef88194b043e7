#pragma once

#include <QPixmap>
#include <QRgb>
#include <QString>
#include <QWidget>

namespace orvina {

// Resource path of one icon of the kit's set, e.g. kitIconPath("microphone").
QString kitIconPath(const QString& name);
// Whether the set has an icon of that name.
bool hasKitIcon(const QString& name);

// The icon drawn size x size in the given colour (the set is drawn in white
// and tinted here). Cached per name, size, colour and device-pixel ratio.
QPixmap kitIconPixmap(const QString& name, int size, QRgb color, qreal devicePixelRatio = 1.0);

// A fixed-size view of one tinted icon.
class KitIcon : public QWidget {
    Q_OBJECT
public:
    KitIcon(QString name, int size, QRgb color, QWidget* parent = nullptr);

    const QString& name() const { return _name; }
    QRgb color() const { return _color; }
    void setColor(QRgb color);
    void setName(const QString& name);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _name;
    int _size;
    QRgb _color;
};

}  // namespace orvina
