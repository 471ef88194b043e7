#pragma once

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "tests/support/composed_app.h"
#include "engine/engine.h"
#include "platform/core/clock.h"
#include "main/orvina_app.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/screen/query/query_window.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/qt_wait.h"
#include "vorn/vorn_impl.h"
#include "tests/support/fake_platform.h"

namespace orvina::test {

// What the app benchmarks run on: the library's controllers over a real
// store in a temporary directory, one user signed in, and a place for the
// main window. `prepare` fills the user's record before it is taken.
struct AppBenchStage {
    explicit AppBenchStage(const QString& userNo, const std::function<void(OrviUser&)>& prepare = {}) {
        registerChatAdapters(vorn::Vorn());
        vorn::Vorn().init(dir.path());
        engine.hostLaunchFinished();
        app = std::make_unique<ComposedApp>(engine.appMessenger(), desktop.services(clock), [] { return 760.0; });
        controllers = app.get();
        auto user = std::make_shared<OrviUser>();
        user->userNo = userNo;
        user->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)}};
        if (prepare) prepare(*user);
        controllers->users->changeUser(user);
    }
    // The window goes before the controllers it reads.
    ~AppBenchStage() {
        window.reset();
        drainEvents();
        app.reset();
    }
    AppBenchStage(const AppBenchStage&) = delete;
    AppBenchStage& operator=(const AppBenchStage&) = delete;

    platform::SystemClock clock;  // the root's
    QTemporaryDir dir;
    engine::Engine engine;
    FakePlatform desktop;
    FakeWindowManager& wm = desktop.windowManager;
    std::unique_ptr<ComposedApp> app;
    const ComposedApp* controllers = nullptr;
    std::unique_ptr<QueryWindow> window;
};

// Runs the benchmarks asked for on the command line on one stage, made once
// (after the application) and reached through `current` while they run.
template <typename Stage>
void runBenchmarksOnStage(int* argc, char** argv, Stage*& current) {
    benchmark::Initialize(argc, argv);
    Stage stage;
    current = &stage;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
}

}  // namespace orvina::test
