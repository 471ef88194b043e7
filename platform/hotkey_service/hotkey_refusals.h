#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

// The system hotkeys whose registration the hotkey service refused (a key
// another program or the user's own desktop shortcut holds, a key the
// desktop cannot name), by their desktop id, with the reason as the user
// reads it. Each refusal is said on the console once per run; Settings shows
// the hotkey as not set, with the reason, and follows changed().
class HotKeyRefusals final : public QObject {
    Q_OBJECT
public:
    static HotKeyRefusals& instance();

    // The registration of hotKey was refused for reason, or went through.
    void refused(const HotKey& hotKey, const QString& reason);
    void accepted(const HotKey& hotKey);
    // The reason the hotkey with this desktop id was refused; empty when it
    // was not.
    QString reasonOf(const QString& desktopId) const { return _reasons.value(desktopId); }

signals:
    void changed();

private:
    QHash<QString, QString> _reasons;
    QSet<QString> _said;
};

}  // namespace orvina::platform
