#include "src/utils/hotkeys/screen_hotkey_sets.h"

#include "platform/core/clock.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/error_guard.h"
#include "src/utils/hotkeys/hotkey_operations.h"

namespace orvina {

ScreenHotkeySets::ScreenHotkeySets(platform::Clock& clock, WindowFeaturesController& windowFeatures,
                                   std::shared_ptr<HotkeyOperations> hotkeys, QObject* parent)
    : QObject(parent), _clock(clock), _windowFeatures(windowFeatures), _hotkeys(std::move(hotkeys)) {
    _windowFeatures.listen(this, [this] { update(); });
    update();
}

bool ScreenHotkeySets::wanted(Set set) const {
    const WindowFeatures& w = _windowFeatures.windowFeatures;
    switch (set) {
    case Set::quick: return w.isShow && isQuickWindow(w.windowType);
    case Set::quickLong:
        return w.isShow &&
               (w.windowType == WindowType::quickWindowLong || w.windowType == WindowType::quickWindowResult);
    case Set::listening: return w.windowType == WindowType::listeningWindow;
    }
    return false;
}

void ScreenHotkeySets::update() {
    for (Set set : {Set::quick, Set::quickLong, Set::listening}) change(set, wanted(set));
}

void ScreenHotkeySets::change(Set set, bool wanted) {
    Held& held = _held[int(set)];
    if (held.wanted == wanted) return;
    held.wanted = wanted;
    ++held.generation;
    if (wanted) {
        runDetached(registerLater(set, held.generation));
    } else if (!held.ids.isEmpty()) {
        runDetached(_hotkeys->removeScreenHotkeys(std::exchange(held.ids, {})));
    }
}

QCoro::Task<QStringList> ScreenHotkeySets::registerSet(Set set) {
    // Held for the registration: this object may go meanwhile.
    const std::shared_ptr<HotkeyOperations> hotkeys = _hotkeys;
    HotkeyOperations& operations = *hotkeys;
    switch (set) {
    case Set::quick: co_return co_await operations.quickWindowSystemHotkeys();
    case Set::quickLong: {
        QStringList ids = co_await operations.quickLongScreenWindowSystemHotkeys();
        ids << co_await operations.saveMoveHotkeys();
        co_return ids;
    }
    case Set::listening: co_return co_await operations.listeningScreenSystemHotkeys();
    }
    co_return {};
}

QCoro::Task<> ScreenHotkeySets::registerLater(Set set, int generation) {
    std::weak_ptr<int> alive = _alive;
    co_await _clock.sleepFor(std::chrono::milliseconds(kRegisterDelayMs));
    if (alive.expired() || _held[int(set)].generation != generation) co_return;
    const QStringList ids = co_await registerSet(set);
    if (alive.expired()) co_return;
    Held& held = _held[int(set)];
    if (held.generation == generation) {
        held.ids << ids;
    } else {
        // The window went while the keys were being registered.
        co_await _hotkeys->removeScreenHotkeys(ids);
    }
}

}  // namespace orvina
