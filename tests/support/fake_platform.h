#pragma once

// The desktop's services for a root of a test or a benchmark that does not
// look at them: a fake window, no hotkey service (registrations refused) and
// nobody signed in, with the clock the caller hands in.

#include "main/platform_services.h"
#include "platform/core/clock.h"
#include "src/services/relay/id_token_provider.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_window_manager.h"

namespace orvina::test {

struct FakePlatform {
    FakeWindowManager windowManager;
    HotKeyServiceSlot hotKeys;
    FakeAuthService auth;
    AuthServiceIdTokenProvider idTokens{auth};

    PlatformServices services(platform::Clock& clock) { return {clock, windowManager, hotKeys, auth, idTokens}; }
};

}  // namespace orvina::test
