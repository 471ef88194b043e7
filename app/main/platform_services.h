#pragma once

namespace orvina::platform {
class AuthService;
class Clock;
class HotKeyService;
class WindowManager;
}  // namespace orvina::platform

namespace orvina {

class IdTokenProvider;

// The desktop's services the library uses, handed to the composition root by
// whoever owns them: the program's root, or a test. They must outlive the
// composition root and everything it made, detached work included.
struct PlatformServices {
    // Every timer and wait of the library.
    platform::Clock& clock;
    // The library's one window.
    platform::WindowManager& windowManager;
    // The user's and the prompts' hotkeys, system-wide and in-app.
    platform::HotKeyService& hotKeys;
    // The signed-in user at the sign-in service.
    platform::AuthService& auth;
    // The signed-in user's ID token for the backend's requests.
    IdTokenProvider& idTokens;
};

}  // namespace orvina
