#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/app_loader.h"
#include "engine/engine.h"

using namespace orvina::engine;

TEST(AppLoader, LoadsTheLibraryAndRunsItsEntry) {
    Engine engine;
    QWidget view;
    EngineContext ctx;
    ctx.messenger = &engine.appMessenger();
    ctx.view = &view;
    AppLoader loader;
    const AppLoadResult r = loader.load(ctx, PROBE_APP_PATH);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_NE(view.findChild<QLabel*>("probeLabel"), nullptr);

    EngineContext noMessenger;
    noMessenger.view = &view;
    AppLoader second;
    const AppLoadResult failed = second.load(noMessenger, PROBE_APP_PATH);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains("code 3"));
}

TEST(AppLoader, MissingLibraryOrEntryIsAClearError) {
    EngineContext ctx;
    AppLoader loader;
    const AppLoadResult missing = loader.load(ctx, "/nonexistent/libApp.so");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains("not found")) << missing.error.toStdString();

    const AppLoadResult noEntry = loader.load(ctx, PROBE_NOENTRY_PATH);
    EXPECT_FALSE(noEntry.ok);
    EXPECT_TRUE(noEntry.error.contains("orvina_app_main")) << noEntry.error.toStdString();
}

TEST(AppLoader, PathComesFromTheEnvironmentWhenSet) {
    qputenv("ORVINA_APP_LIBRARY", "/somewhere/libApp.so");
    EXPECT_EQ(AppLoader::libraryPath(), "/somewhere/libApp.so");
    qunsetenv("ORVINA_APP_LIBRARY");
    EXPECT_TRUE(AppLoader::libraryPath().endsWith("/libApp.so"));
}
