#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <utility>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

// The key-ups owed to the actions a desktop shortcut service reported as
// pressed, by action identifier. The services' presses and releases both
// arrive as signals, so a press of an action already held is a repeat.
class HeldActions {
public:
    bool isHeld(const QString& id) const { return _held.contains(id); }

    // Runs the key-down and owes the key-up until release().
    void press(const QString& id, const HotKey& hotKey, const HotKeyHandler& keyDown, HotKeyHandler keyUp) {
        _held.insert(id, {hotKey, std::move(keyUp)});
        runHotKeyHandler(keyDown, hotKey);
    }

    void release(const QString& id) {
        const auto it = _held.find(id);
        if (it == _held.end()) return;
        const auto [hotKey, keyUp] = it.value();
        _held.erase(it);
        runHotKeyHandler(keyUp, hotKey);
    }

    // For actions removed while held: the desktop sends no release for an
    // action that is gone, so the key-ups owed run now, on context's thread
    // after the removal (not inside it).
    void releaseGone(const QStringList& ids, QObject* context) {
        for (const QString& id : ids) {
            const auto it = _held.find(id);
            if (it == _held.end()) continue;
            auto owed = it.value();
            _held.erase(it);
            QTimer::singleShot(0, context, [owed] { runHotKeyHandler(owed.second, owed.first); });
        }
    }
    void releaseAll(QObject* context) { releaseGone(_held.keys(), context); }

    // The service went away: what it owed is forgotten with it.
    void clear() { _held.clear(); }

private:
    QHash<QString, std::pair<HotKey, HotKeyHandler>> _held;
};

}  // namespace orvina::platform
