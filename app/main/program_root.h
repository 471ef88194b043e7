#pragma once

#include <memory>

#include "engine/engine_context.h"
#include "main/orvina_app.h"
#include "platform/auth/rest_auth_service.h"
#include "platform/core/clock.h"
#include "platform/hotkey_service/desktop_hotkey_service.h"
#include "platform/window_manager/qt_window_manager.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

// The program's root: the desktop's services the library uses, each made
// once, in the order listed, from those above it, and then the composition
// root, handed them as PlatformServices. Made once the engine's view exists
// (after the QApplication).
//
// Lifetimes: every member lives as long as the root, and the root as long as
// the process. The view, the host's channel handlers and detached work (a
// sign-in's wait, a store write, a retried session save) reach these members
// up to the last event the loop runs, after the view has gone; so the
// program never destroys its root (app_main.cpp keeps it until the process
// ends: no member needs to say goodbye to anything, and none is left to run
// after the QApplication has gone). Where a root is destroyed (none in the
// program), its members go in the reverse of this order: the composition
// root first, then the ID-token provider, the sign-in service, the hotkey
// services, the window manager (a window already gone is an error it
// reports, not a dangling pointer) and the clock last, so that each is gone
// before what it uses.
class ProgramRoot {
public:
    ProgramRoot(engine::EngineContext& context);
    ProgramRoot(const ProgramRoot&) = delete;
    ProgramRoot& operator=(const ProgramRoot&) = delete;

    // Every timer and wait.
    platform::SystemClock clock;
    // The host's window the view lives in.
    std::unique_ptr<platform::QtWindowManager> windowManager;
    // The hotkey service the desktop supports.
    platform::DesktopHotKeys hotKeys;
    // The sign-in service: signed out until the start-up sets it up with
    // the environment file's options (RestAuthService::start); whether its
    // session is kept shows beside the other things not being saved.
    platform::RestAuthService auth;
    // The signed-in user's ID token, from auth.
    AuthServiceIdTokenProvider idTokens;
    // Every controller and action of the library.
    ComposedApp app;
};

}  // namespace orvina
