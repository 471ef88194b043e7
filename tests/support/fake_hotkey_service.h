#pragma once

// A hotkey service for tests: keeps the registrations in order, logs the
// calls, can refuse chosen key names, and fires a registered key on demand.

#include <utility>
#include <vector>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::test {

class FakeHotKeyService final : public platform::HotKeyService {
public:
    struct Registration {
        platform::HotKey hotKey;
        platform::HotKeyHandler keyDown;
        platform::HotKeyHandler keyUp;
        platform::HotKeyCondition acts;
    };

    // "control+shift+keyA", or the key alone.
    static QString describe(const platform::HotKey& hotKey) {
        return hotKey.modifiers.join('+') + (hotKey.modifiers.isEmpty() ? QString() : QStringLiteral("+")) +
               hotKey.keyCode;
    }

    QCoro::Task<> registerHotKey(platform::HotKey hotKey, platform::HotKeyHandler keyDown,
                                 platform::HotKeyHandler keyUp, platform::HotKeyCondition acts) override {
        calls << QStringLiteral("register:") + describe(hotKey) +
                     (hotKey.scope == platform::HotKeyScope::system ? QStringLiteral(":system")
                                                                    : QStringLiteral(":inapp"));
        if (refusedKeyCodes.contains(hotKey.keyCode)) throw platform::HotKeyError("refused");
        registrations.push_back({std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts)});
        co_return;
    }
    QCoro::Task<> unregisterHotKeys(QStringList identifiers) override {
        calls << QStringLiteral("unregister:%1").arg(identifiers.size());
        std::erase_if(registrations, [&](const Registration& r) { return identifiers.contains(r.hotKey.identifier); });
        co_return;
    }
    QCoro::Task<> unregisterAll() override {
        calls << QStringLiteral("unregisterAll");
        registrations.clear();
        co_return;
    }

    // The first registration with this key and these modifiers, or nullptr.
    const Registration* find(const QString& keyCode, const QStringList& modifiers = {}) const {
        for (const auto& r : registrations)
            if (r.hotKey.keyCode == keyCode && r.hotKey.modifiers == modifiers) return &r;
        return nullptr;
    }

    // Presses (and releases) the first registration with this key and these
    // modifiers whose condition holds, as the service would. False when none
    // matches or the key was passed on.
    bool press(const QString& keyCode, const QStringList& modifiers = {}) {
        for (const auto& r : registrations) {
            if (r.hotKey.keyCode != keyCode || r.hotKey.modifiers != modifiers) continue;
            if (r.acts && !r.acts()) continue;
            const Registration copy = r;
            if (copy.keyDown) copy.keyDown(copy.hotKey);
            if (copy.keyUp) copy.keyUp(copy.hotKey);
            return true;
        }
        return false;
    }

    std::vector<Registration> registrations;
    QStringList refusedKeyCodes;
    QStringList calls;
};

}  // namespace orvina::test

namespace orvina::test {

// A hotkey service that hands every call to the one a test points it at,
// for a root that keeps one service while the test changes what stands
// behind it. With none it is a desktop without a hotkey service: every
// registration is refused and there is nothing to remove.
class HotKeyServiceSlot final : public platform::HotKeyService {
public:
    QCoro::Task<> registerHotKey(platform::HotKey hotKey, platform::HotKeyHandler keyDown,
                                 platform::HotKeyHandler keyUp, platform::HotKeyCondition acts) override {
        if (!target) throw platform::HotKeyError("no hotkey service");
        co_await target->registerHotKey(std::move(hotKey), std::move(keyDown), std::move(keyUp), std::move(acts));
    }
    QCoro::Task<> unregisterHotKeys(QStringList identifiers) override {
        if (target) co_await target->unregisterHotKeys(std::move(identifiers));
    }
    QCoro::Task<> unregisterAll() override {
        if (target) co_await target->unregisterAll();
    }
    platform::HotKeyService& desktopService() override { return target ? target->desktopService() : *this; }

    platform::HotKeyService* target = nullptr;
};

// Points a slot at a service while it lives, then back at what it held.
class ScopedHotKeyTarget {
public:
    ScopedHotKeyTarget(HotKeyServiceSlot& slot, platform::HotKeyService& service)
        : _slot(slot), _previous(std::exchange(slot.target, &service)) {}
    ~ScopedHotKeyTarget() { _slot.target = _previous; }
    ScopedHotKeyTarget(const ScopedHotKeyTarget&) = delete;
    ScopedHotKeyTarget& operator=(const ScopedHotKeyTarget&) = delete;

private:
    HotKeyServiceSlot& _slot;
    platform::HotKeyService* _previous;
};

}  // namespace orvina::test
