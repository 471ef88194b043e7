#pragma once

// A hotkey service for tests: keeps the registrations in order, logs the
// calls, can refuse chosen key names, and fires a registered key on demand.

#include <vector>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::test {

class FakeHotKeyService final : public platform::HotKeyService {
public:
    struct Registration {
        platform::HotKey hotKey;
        platform::HotKeyHandler keyDown;
        platform::HotKeyHandler keyUp;
    };

    FakeHotKeyService() { platform::setHotKeyService(this); }
    ~FakeHotKeyService() override { platform::setHotKeyService(nullptr); }

    QCoro::Task<> registerHotKey(platform::HotKey hotKey, platform::HotKeyHandler keyDown,
                                 platform::HotKeyHandler keyUp) override {
        calls << QStringLiteral("register:") + hotKey.modifiers.join('+') +
                     (hotKey.modifiers.isEmpty() ? QString() : QStringLiteral("+")) + hotKey.keyCode;
        if (refusedKeyCodes.contains(hotKey.keyCode)) throw platform::HotKeyError("refused");
        registrations.push_back({std::move(hotKey), std::move(keyDown), std::move(keyUp)});
        co_return;
    }
    QCoro::Task<> unregisterAll() override {
        calls << QStringLiteral("unregisterAll");
        registrations.clear();
        co_return;
    }

    // Presses (and releases) the first registration with this key and these
    // modifiers; false when none matches.
    bool press(const QString& keyCode, const QStringList& modifiers = {}) {
        for (const auto& r : registrations) {
            if (r.hotKey.keyCode == keyCode && r.hotKey.modifiers == modifiers) {
                const Registration copy = r;
                if (copy.keyDown) copy.keyDown(copy.hotKey);
                if (copy.keyUp) copy.keyUp(copy.hotKey);
                return true;
            }
        }
        return false;
    }

    std::vector<Registration> registrations;
    QStringList refusedKeyCodes;
    QStringList calls;
};

}  // namespace orvina::test
