#include "platform/hotkey_service/hotkey_service.h"

#include <QUuid>

#include <exception>

#include "platform/core/crash_reporter.h"

namespace orvina::platform {

void runHotKeyHandler(const HotKeyHandler& handler, const HotKey& hotKey) {
    if (!handler) return;
    try {
        handler(hotKey);
    } catch (const std::exception& e) {
        crashReporter().captureException(QString::fromUtf8(e.what()), QString());
    } catch (...) {
        crashReporter().captureException(QStringLiteral("unknown failure in a hotkey action"), QString());
    }
}

HotKey makeHotKey(QString keyCode, QStringList modifiers, HotKeyScope scope) {
    return HotKey{std::move(keyCode), std::move(modifiers), QUuid::createUuid().toString(QUuid::WithoutBraces), scope};
}

}  // namespace orvina::platform
