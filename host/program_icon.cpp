#include "program_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>

#include "after_first_window.h"

namespace orvina::host {

namespace {

constexpr int kPictureSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

QIcon builtInPicture() {
    QIcon icon;
    for (int size : kPictureSizes)
        icon.addFile(QStringLiteral(":/icons/app/%1x%1/apps/orvina.png").arg(size), QSize(size, size));
    return icon;
}

// A picture that carries a theme name: the name is what a StatusNotifierItem
// host is told, the picture what is painted everywhere else.
class NamedPictureEngine : public QIconEngine {
public:
    NamedPictureEngine(QIcon picture, QString name) : _picture(std::move(picture)), _name(std::move(name)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        _picture.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return _picture.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return _picture.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return _picture.availableSizes(mode, state);
    }
    QString iconName() override { return _name; }
    QString key() const override { return QStringLiteral("NamedPictureEngine"); }
    QIconEngine* clone() const override { return new NamedPictureEngine(_picture, _name); }

private:
    QIcon _picture;
    QString _name;
};

}  // namespace

void setProgramIconAfterFirstWindow() {
    runAfterFirstWindow(qApp, [] { QApplication::setWindowIcon(programIcon()); });
}

QIcon programIcon() { return QIcon::fromTheme(QStringLiteral("orvina"), builtInPicture()); }

QIcon trayIcon() { return QIcon(new NamedPictureEngine(builtInPicture(), QStringLiteral("orvina-symbolic"))); }

}  // namespace orvina::host
