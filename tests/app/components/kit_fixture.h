#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QWidget>

#include "platform/core/clock.h"
#include "src/components/app_fonts.h"

namespace orvina::test {

// A black window the view under test stands in, so fills can be read back
// as grey levels: white at alpha a over black reads as a. Its views are
// timed on clock: the system's, or the one the test hands in (which must
// outlive the stage).
class KitStage {
public:
    KitStage(int w = 480, int h = 320) : KitStage(_systemClock, w, h) {}
    explicit KitStage(platform::Clock& timing, int w = 480, int h = 320) : clock(timing) {
        registerAppFonts();
        window.resize(w, h);
        window.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, Qt::black);
        window.setPalette(pal);
    }
    template <class T>
    T* add(T* view, QPoint at = {10, 10}) {
        view->setParent(&window);
        view->adjustSize();
        view->move(at);
        view->show();
        return view;
    }
    QImage shot() {
        window.show();
        QApplication::processEvents();
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Grey level at a point of view (in view coordinates).
    int grey(QWidget* view, QPoint p) {
        const QPoint at = view->mapTo(&window, p);
        return qRed(shot().pixel(at));
    }

private:
    platform::SystemClock _systemClock;

public:
    platform::Clock& clock;
    QWidget window;
};

inline void hoverEnter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}
inline void hoverLeave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

}  // namespace orvina::test
