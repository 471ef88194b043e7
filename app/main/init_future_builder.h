#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QStackedLayout;

namespace orvina::platform {
class Clock;
class WindowManager;
}  // namespace orvina::platform

namespace orvina {

class ActivityIndicator;
class KeyringWaitNotice;

// The start-up view: runs the start-up and shows a spinner until it
// completes, then the view makeRoot builds. When the start-up fails, the
// failure goes to the crash reporter and the view shows what went wrong with
// a button that quits, on a window brought on screen for it.
class InitFutureBuilder : public QWidget {
    Q_OBJECT
public:
    enum class State { running, done, failed };

    // The spinner steps on clock; windowManager is the library's window; both
    // must outlive the view.
    InitFutureBuilder(platform::Clock& clock, platform::WindowManager& windowManager,
                      std::function<QCoro::Task<bool>()> start,
                      std::function<QWidget*()> makeRoot, QWidget* parent = nullptr);

    State state() const { return _state; }
    // The view made once the start-up completed, if it has.
    QWidget* root() const { return _root; }
    // The failure shown, empty unless failed.
    QString failureText() const;
    ActivityIndicator* indicator() const { return _indicator; }
    // The line under the spinner that says what the start waits for.
    QLabel* waitReason() const;
    KeyringWaitNotice* keyringNotice() const { return _keyringNotice; }

    // Quits the program (the error view's button): the window goes and the
    // running event loop ends with status 1, as the program did not start.
    static void quit(platform::WindowManager& windowManager);

signals:
    void finished();

private:
    QCoro::Task<> run(std::function<QCoro::Task<bool>()> start);
    void showRoot();
    void showFailure(const QString& reason);
    // Brings the still hidden window on screen; `what` names the step in a failure's report.
    void bringUp(const QString& what, bool onTop = true);
    void followKeyringWait(bool waiting);

    platform::WindowManager& _windowManager;
    std::function<QWidget*()> _makeRoot;
    QStackedLayout* _pages;
    ActivityIndicator* _indicator;
    KeyringWaitNotice* _keyringNotice;
    bool _onTopBeforeKeyring = false;
    QWidget* _errorPage;
    QLabel* _errorDetail;
    QPointer<QWidget> _root;
    State _state = State::running;
};

}  // namespace orvina
