#include "main/init_future_builder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "src/model/accesses/accesses_controller.h"
#include "platform/auth/token_store.h"
#include "platform/window_manager/window_manager.h"
#include "src/components/activity_indicator.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/keyring_wait_notice.h"
#include "src/components/kit_view.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

QWidget* centred(QWidget* child) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

}  // namespace

InitFutureBuilder::InitFutureBuilder(platform::Clock& clock, platform::WindowManager& windowManager,
                                     std::function<QCoro::Task<bool>()> start, std::function<QWidget*()> makeRoot,
                                     QWidget* parent)
    : QWidget(parent), _windowManager(windowManager), _makeRoot(std::move(makeRoot)) {
    setObjectName(QStringLiteral("InitFutureBuilder"));
    _pages = new QStackedLayout(this);
    _pages->setContentsMargins(0, 0, 0, 0);

    _indicator = new ActivityIndicator(clock, 20);
    auto* spinnerPage = centred(_indicator);
    // Says why the start waits when the desktop keyring keeps it waiting
    // (its password prompt, or the bus starting it): near the window's foot,
    // where the prompt, centred on the screen as the window is, leaves it in
    // sight.
    _keyringNotice = new KeyringWaitNotice;
    auto* spinnerLayout = static_cast<QVBoxLayout*>(spinnerPage->layout());
    spinnerLayout->addWidget(_keyringNotice, 0, Qt::AlignHCenter);
    spinnerLayout->addSpacing(40);
    _pages->addWidget(spinnerPage);
    connect(&platform::KeyringWait::instance(), &platform::KeyringWait::waitingChanged, this,
            [this](bool waiting) { followKeyringWait(waiting); });

    _errorPage = new QWidget;
    auto* errorLayout = new QVBoxLayout(_errorPage);
    errorLayout->setContentsMargins(32, 32, 32, 32);
    errorLayout->setSpacing(12);
    errorLayout->addStretch();
    auto* title = makeKitLabel(QStringLiteral("Orvina could not start"), kit::TextRole::panelTitleBright);
    title->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(title);
    _errorDetail = makeKitLabel(QString(), kit::TextRole::dimBody);
    _errorDetail->setObjectName(QStringLiteral("startupError"));
    _errorDetail->setAlignment(Qt::AlignCenter);
    _errorDetail->setWordWrap(true);
    _errorDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(_errorDetail);
    ButtonChipArgs quitArgs;
    quitArgs.label = QStringLiteral("Quit");
    quitArgs.onTap = [&windowManager] { quit(windowManager); };
    quitArgs.highlight = true;
    quitArgs.minWidth = 120;
    quitArgs.height = 32;
    auto* quitButton = new ButtonChip(std::move(quitArgs));
    quitButton->setObjectName(QStringLiteral("quitButton"));
    errorLayout->addWidget(quitButton, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    _pages->addWidget(_errorPage);

    _pages->setCurrentIndex(0);
    // Begun from the event loop, never inside the caller: a start-up whose
    // steps all answer at once (no keyring on the bus, no kept session)
    // would otherwise set up and show the sign-in window while the host is
    // still loading the library, and only some starts would.
    QTimer::singleShot(0, this, [this, start = std::move(start)]() mutable { runDetached(run(std::move(start))); });
}

QLabel* InitFutureBuilder::waitReason() const { return _keyringNotice->words(); }

void InitFutureBuilder::followKeyringWait(bool waiting) {
    // No window of ours stands above the keyring's prompt while it waits:
    // always-on-top is off until the wait ends.
    try {
        auto& wm = _windowManager;
        if (waiting) {
            _onTopBeforeKeyring = wm.isAlwaysOnTop();
            if (_onTopBeforeKeyring) wm.setAlwaysOnTop(false);
        } else if (std::exchange(_onTopBeforeKeyring, false)) {
            wm.setAlwaysOnTop(true);
        }
    } catch (...) {
        logFailure(QStringLiteral("keeping the window below the keyring's prompt"), std::current_exception());
    }
    // The window is first shown late in the start-up: while the keyring
    // keeps it waiting, the spinner is brought on screen to say so, not on top.
    if (waiting && _state == State::running) bringUp(QStringLiteral("showing the wait for the keyring"), false);
}

QString InitFutureBuilder::failureText() const { return _state == State::failed ? _errorDetail->text() : QString(); }

QCoro::Task<> InitFutureBuilder::run(std::function<QCoro::Task<bool>()> start) {
    QPointer<InitFutureBuilder> self(this);
    std::exception_ptr failure;
    bool completed = false;
    try {
        auto starting = start();
        completed = co_await starting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        reportUnhandled(failure);
        showFailure(errorText(failure));
    } else if (!completed) {
        reportUnhandled(QStringLiteral("start-up ended without completing"));
        showFailure(QStringLiteral("The start-up did not complete."));
    } else {
        showRoot();
    }
    emit finished();
}

void InitFutureBuilder::showRoot() {
    _state = State::done;
    _root = _makeRoot();
    _pages->addWidget(_root);
    _pages->setCurrentWidget(_root);
}

void InitFutureBuilder::showFailure(const QString& reason) {
    _state = State::failed;
    _errorDetail->setText(reason);
    _pages->setCurrentWidget(_errorPage);
    // The window may still be hidden (it is first shown late in the start-up).
    bringUp(QStringLiteral("showing the start-up error"));
}

void InitFutureBuilder::bringUp(const QString& what, bool onTop) {
    // At the signed-out start-up size, so what the start-up view shows is seen.
    try {
        auto& wm = _windowManager;
        platform::WindowOptions options = AccessesController::getWindowOptions(false);
        if (!onTop) options.alwaysOnTop = false;
        wm.waitUntilReadyToShow(options, {});
        wm.show();
        wm.focus();
    } catch (...) {
        logFailure(what, std::current_exception());
    }
}

void InitFutureBuilder::quit(platform::WindowManager& windowManager) {
    try {
        windowManager.destroy();
    } catch (...) {
        logFailure(QStringLiteral("closing the window"), std::current_exception());
    }
    // The program did not start: its event loop ends with a failure status.
    // (With no loop running there is nothing to end; exit() would instead
    // make the next loop return at once.)
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(1);
}

}  // namespace orvina
