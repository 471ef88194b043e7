#include "platform/hotkey_service/hotkey_refusals.h"

#include "platform/core/console.h"

namespace orvina::platform {

HotKeyRefusals& HotKeyRefusals::instance() {
    static HotKeyRefusals refusals;
    return refusals;
}

void HotKeyRefusals::refused(const HotKey& hotKey, const QString& reason) {
    const QString& id = desktopIdOf(hotKey);
    // Every registration again repeats the refusal; the console hears it once.
    const QString line = QStringLiteral("Orvina: the hotkey \"%1\" is not set: %2.")
                             .arg(hotKey.title.isEmpty() ? id : hotKey.title, reason);
    if (!_said.contains(line)) {
        _said.insert(line);
        Console::print(line);
    }
    if (_reasons.value(id) == reason) return;
    _reasons.insert(id, reason);
    emit changed();
}

void HotKeyRefusals::accepted(const HotKey& hotKey) {
    if (_reasons.remove(desktopIdOf(hotKey)) > 0) emit changed();
}

}  // namespace orvina::platform
