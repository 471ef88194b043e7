#pragma once

#include <QList>

#include <qcoro/qcorotask.h>

#include "src/model/thread/thread.h"
#include "src/screen/query/query_screens/settings/settings_common.h"
#include "src/services/store/directory_operations.h"
#include "platform/hotkey_service/desktop_hotkey_service.h"

namespace orvina {

namespace platform {
class Clock;
}

struct MainWindowParts;
class ButtonChip;
class HotkeyOperations;
class OrviUserController;

// The text of a chat-history export: a map from each thread's position to
// its title and its items, each item with its owner, the three texts of its
// selected message ("null" where a part is missing) and that message's time,
// written in the map-text form ("{k: v, ...}", texts unquoted). "{}" for no threads.
QString chatHistoryExportText(const QList<ThreadPtr>& threads);

// What the Chat tab says above the hotkey rows about how hotkeys reach the
// program on this desktop; for a desktop where they cannot be set from
// here, the command of each action, to bind in the desktop's settings.
// Empty on X11. gnome: the hotkeys go to GNOME's keybindings once the user
// adds the shortcuts (the tab's control does).
QString hotkeyPathText(platform::HotKeyPath path, bool gnome = false);

// The Chat tab: the notice of hotkeyPathText, the rows of the quick chat, quick voice, text action and
// screen capture hotkeys, and the export of the whole chat history.
class SettingsChatScreen : public RebuildingView {
    Q_OBJECT
public:
    explicit SettingsChatScreen(const MainWindowParts& parts, QWidget* parent = nullptr);

    // The hotkey chips in row order, and the export chip, of the current build.
    ButtonChip* exportChip() const { return _exportChip; }

    // Reads the signed-in user's threads, composes the text and lets the
    // user pick where it goes. A failed read reaches the caller and writes
    // nothing; a failed write is shown on the tab.
    QCoro::Task<ExportResult> exportAll();
    // The line under the export row: where the last export went, or why it
    // failed (empty before the first and after a cancelled one).
    QString exportMessage() const { return _exportMessage; }

protected:
    void build(QVBoxLayout* layout) override;

private:
    platform::Clock& _clock;
    platform::HotKeyService& _hotKeyService;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<HotkeyOperations> _hotkeys;
    ButtonChip* _exportChip = nullptr;
    QString _exportMessage;
};

}  // namespace orvina
