#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "main/main_area.h"

namespace orvina::platform {
class RestAuthService;
}

namespace orvina {

namespace platform {
class Clock;
}
class InitFutureBuilder;
class RootApp;

// The top of the library's view tree: the start-up view, which runs the
// start-up and then shows the root.
class RootView : public QWidget {
    Q_OBJECT
public:
    using StartUp = std::function<QCoro::Task<bool>()>;

    // start: the start-up to run (the program's is defaultStartUp). What
    // parts refer to must outlive the view.
    RootView(const RootViewParts& parts, StartUp start, MainArea::ScreenFactory screens = {},
             QWidget* parent = nullptr);

    InitFutureBuilder* startupView() const { return _builder; }
    // The root, once the start-up has completed.
    RootApp* rootApp() const;

    // The library's start-up: the rest of the entry (startServices, which
    // sets auth up), then the start-up sequence. It stops, completing with
    // false, when owner has gone by then. auth is the one of parts.auth, and
    // it and what parts refer to outlive the start-up.
    static QCoro::Task<bool> defaultStartUp(platform::RestAuthService& auth, StartupParts parts,
                                            QPointer<QObject> owner);

    // The entry's steps, in order: loads the environment file, sets auth up
    // with its options and the session kept from the last run (auth.start), starts the crash reporter, starts
    // the self-updater (in the background; its failures are ignored) and
    // sets up launch at login. A failure of the first three ends it.
    // networkLimit bounds the restore of the kept session, counted from the
    // moment the session has been read (a keyring prompt takes none of it);
    // the sign-in service keeps that deadline as its requestDeadline().
    // The crash reporter sends on clock, which must outlive it.
    static QCoro::Task<> startServices(platform::Clock& clock, platform::RestAuthService& auth,
                                       std::optional<std::chrono::milliseconds> networkLimit = std::nullopt);

private:
    InitFutureBuilder* _builder;
};

}  // namespace orvina
