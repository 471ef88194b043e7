#include "after_first_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace orvina::host {

namespace {

// Watches the program's windows until the first one is exposed (or the time
// limit passes), runs its work a turn of the loop later, then goes.
class AfterFirstWindow : public QObject {
public:
    AfterFirstWindow(QObject* context, std::function<void()> work, int atTheLatestMs)
        : QObject(context), _work(std::move(work)) {
        qApp->installEventFilter(this);
        QTimer::singleShot(atTheLatestMs, this, &AfterFirstWindow::run);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched) &&
            static_cast<QWindow*>(watched)->isExposed()) {
            qApp->removeEventFilter(this);
            // After this turn of the loop: the window's first picture comes first.
            QTimer::singleShot(0, this, &AfterFirstWindow::run);
        }
        return false;
    }

private:
    void run() {
        if (_done) return;
        _done = true;
        qApp->removeEventFilter(this);
        deleteLater();
        _work();
    }
    std::function<void()> _work;
    bool _done = false;
};

}  // namespace

void runAfterFirstWindow(QObject* context, std::function<void()> work, int atTheLatestMs) {
    new AfterFirstWindow(context, std::move(work), atTheLatestMs);
}

}  // namespace orvina::host
