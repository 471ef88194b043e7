#include "src/utils/hotkeys/hotkey_operations.h"

#include "platform/hotkey_service/hotkey_service.h"
#include "src/utils/error_guard.h"
#include "src/utils/hotkeys/hotkey_actions.h"
#include "src/utils/hotkeys/hotkey_keys.h"

namespace orvina {

namespace {

// Registers one stored hotkey system-wide; false when it is no hotkey or the
// service refuses it.
QCoro::Task<bool> registerStored(QString hotkeyText, platform::HotKeyHandler keyDown,
                                 platform::HotKeyHandler keyUp) {
    const std::optional<HotkeyMacro> macro = decodeHotkey(hotkeyText);
    if (!macro) co_return false;
    try {
        auto registering = platform::hotKeyService().registerHotKey(
            platform::makeHotKey(macro->keyCode, macro->modifiers, platform::HotKeyScope::system), std::move(keyDown),
            std::move(keyUp));
        co_await registering;
    } catch (...) {
        co_return false;
    }
    co_return true;
}

}  // namespace

QCoro::Task<> HotkeyOperations::registerInitialHotkeys(QList<UserHotkey> userHotkeys, QList<PromptModel> userPrompts) {
    try {
        auto clearing = platform::hotKeyService().unregisterAll();
        co_await clearing;
    } catch (...) {
        // The registrations below go ahead whether or not the removal worked.
    }
    for (const UserHotkey& hotkey : userHotkeys) {
        // Each press runs on a fresh set of actions; a failure goes to the error guard.
        auto keyDown = [action = HotkeyActions::keyDownFunction(hotkey.hotkeyType)](const platform::HotKey&) {
            if (action) runDetached(action());
        };
        auto registering = registerStored(hotkey.hotkeyMacro, std::move(keyDown), [](const platform::HotKey&) {});
        co_await registering;
    }
    for (const PromptModel& prompt : userPrompts) {
        if (prompt.promptHotkey == QLatin1String("empty")) continue;
        auto registering = registerStored(prompt.promptHotkey, [](const platform::HotKey&) {}, {});
        co_await registering;
    }
}

}  // namespace orvina
