#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/hotkey_service/hotkey_service.h"
#include "src/model/enums/enums.h"
#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/prompts/prompt_model.h"

class QWidget;
template <class T>
class QPointer;

namespace orvina {

namespace platform {
class Clock;
}
class AccessesController;
struct AskAiMenuHost;
class ChatState;
class HostChannels;
class HotkeyActions;
class QueryChatActions;
class AskAiController;
class InlineWriterController;
class MessageMenuActions;
class OrviUserController;
class PopupRoute;
class QueryChatElementController;
class QuickChatActions;
class QuickChatElementController;
class RecorderController;
class WindowFeaturesController;

// The library's keyboard shortcuts: the user's and the prompts' hotkeys
// (system-wide), the fixed in-app key set of the main and quick windows, the
// screens' key sets, the default and blocked combinations, and the record
// dialog. Made once by the composition root and shared: the keys it
// registers hold it while their action runs and do nothing once it is gone.
// Holds what it uses of the root's objects and no other state; the root
// makes them first and they outlive it.
//
// Names are the stored ones: "meta" is Ctrl on this system and "control"
// is Super.
class HotkeyOperations : public std::enable_shared_from_this<HotkeyOperations> {
public:
    HotkeyOperations(platform::Clock& clock, platform::HotKeyService& hotKeys, HostChannels& host,
                     AccessesController& accesses, AskAiController& askAi,
                     InlineWriterController& inlineWriter, OrviUserController& users,
                     QueryChatElementController& queryChat, QuickChatElementController& quickChat,
                     RecorderController& recorder, WindowFeaturesController& windowFeatures,
                     const AskAiMenuHost& askAiMenu, const ChatState& chatState,
                     std::shared_ptr<HotkeyActions> hotkeyActions, std::shared_ptr<QueryChatActions> queryChatActions,
                     std::shared_ptr<QuickChatActions> quickChatActions,
                     std::shared_ptr<MessageMenuActions> messageMenuActions);

    // Removes every registration, then registers each user hotkey and each
    // prompt hotkey (prompts whose hotkey is "empty" have none) system-wide,
    // in list order, each waited for, under a name that stays the same from
    // one run to the next on the desktop's shortcut services (the action's,
    // "main-window", or the prompt's id); an entry that cannot be decoded is
    // skipped, one the service refuses is kept in HotKeyRefusals with its
    // reason (said once on the console, shown in Settings). Then the twelve in-app keys of
    // the base set in table order; a refusal there stops the rest and
    // reaches the caller.
    QCoro::Task<> registerInitialHotkeys(QList<UserHotkey> userHotkeys, QList<PromptModel> userPrompts);

    // The screens' key sets. A failure stops the keys after it and reaches
    // the caller. The system-wide sets give the identifiers they registered,
    // so their window can remove them when it closes.
    QCoro::Task<> chatScreenInAppHotkeys();
    QCoro::Task<QStringList> listeningScreenSystemHotkeys();
    QCoro::Task<QStringList> quickWindowSystemHotkeys();
    QCoro::Task<QStringList> quickLongScreenWindowSystemHotkeys();
    QCoro::Task<QStringList> saveMoveHotkeys();
    // Removes the keys of a system-wide set (when its window closes).
    QCoro::Task<> removeScreenHotkeys(QStringList identifiers);

    // The listening window's three actions, which its chips and its keys
    // (Ctrl+Return, Ctrl+C, Escape) share. Each holds this object while it
    // runs: the window goes meanwhile.
    QCoro::Task<> listeningScreenAskAi();
    QCoro::Task<> listeningScreenCopy();
    QCoro::Task<> listeningScreenCancel();

    // The 31 combinations a user hotkey may not take, in table order (the
    // identifier is the name shown in the refusal), and the keys that may
    // never be used.
    static const QList<platform::HotKey>& defaultHotkeys();
    static const QStringList& blockedKeys();
    // "Blocked Key", the identifier of the first default with the same key
    // and the same modifiers by position (one or two of them), or "no-match".
    static QString defaultHotkeySimilarityCheck(const platform::HotKey& hotkey);

    // Opens the record dialog for a user hotkey of type, anchored with its
    // bottom centre at offset from context's top right. Every registration is
    // removed while it is open; closing it asks the host for a refresh.
    QCoro::Task<> showHotkeySaveDialog(QWidget* context, std::optional<QString> current, HotkeyType type,
                                       QPoint offset = {});

    // The settings rows' chips: the record dialog for the user's current
    // hotkey of type, standing above the chip.
    void openRecordDialogFrom(QWidget* chip, HotkeyType type);

private:
    // A member as a key's action or condition (see bound_action.h).
    template <QCoro::Task<> (HotkeyOperations::*Member)()>
    std::function<QCoro::Task<>()> bound();
    template <bool (HotkeyOperations::*Member)() const>
    platform::HotKeyCondition condition();

    struct KeyEntry {
        QString keyCode;
        QStringList modifiers;
        std::function<QCoro::Task<>()> action;
        platform::HotKeyCondition acts = {};
    };
    // Registers the keys in order, each waited for; a refusal stops the rest
    // and reaches the caller. Gives their identifiers.
    QCoro::Task<QStringList> addAll(QList<KeyEntry> keys, platform::HotKeyScope scope);
    // Registers one key and waits; throws when refused.
    QCoro::Task<QString> add(QString keyCode, QStringList modifiers, platform::HotKeyScope scope,
                             std::function<QCoro::Task<>()> action, platform::HotKeyCondition acts = {});
    QCoro::Task<> registerBaseSet();

    // State the key conditions read, beside the chat state's.
    WindowType windowType() const;
    int pageIndex() const;
    int subIndex() const;
    bool askAiOpen() const;
    bool threadHasItems() const;
    // A voice recording runs in the main-window chat input.
    bool recordAreaActive() const;
    // Stops that recording without waiting for the recorder and closes the
    // record area.
    void closeRecordArea();
    void hideSearchBar();

    bool chatFieldKeys() const;
    bool returnKeys() const;
    // The base set's actions.
    QCoro::Task<> regenerate();
    QCoro::Task<> askAi();
    QCoro::Task<> openPromptMenu();
    QCoro::Task<> chatMoveToLeft();
    QCoro::Task<> chatMoveToRight();
    QCoro::Task<> continueToChat();
    QCoro::Task<> chatNextLine();
    QCoro::Task<> newChat();
    QCoro::Task<> find();
    QCoro::Task<> closeWindow();
    QCoro::Task<> returnKey();
    QCoro::Task<> escapeKey();

    // The screens' keys and their conditions.
    QCoro::Task<> routeToThread(int n);
    bool listeningShown() const;
    bool listening() const;
    QCoro::Task<> listeningAsk();
    QCoro::Task<> listeningCopy();
    QCoro::Task<> listeningEscape();
    bool quickEscapeActs() const;
    QCoro::Task<> quickEscape();
    bool resultShown() const;
    bool canAskAgain() const;
    QCoro::Task<> resultPaste();
    QCoro::Task<> resultCopy();
    QCoro::Task<> askAgain();
    QCoro::Task<> moveUp();
    QCoro::Task<> moveDown();

    QCoro::Task<> finishDialog(QPointer<PopupRoute> route, std::function<void(OrviUserController&)> change);

    platform::Clock& _clock;
    platform::HotKeyService& _hotKeys;
    HostChannels& _host;
    AccessesController& _accesses;
    AskAiController& _askAi;
    InlineWriterController& _inlineWriter;
    OrviUserController& _users;
    QueryChatElementController& _queryChat;
    QuickChatElementController& _quickChat;
    RecorderController& _recorder;
    WindowFeaturesController& _windowFeatures;
    const AskAiMenuHost& _askAiMenu;
    const ChatState& _chatState;
    std::shared_ptr<HotkeyActions> _hotkeyActions;
    std::shared_ptr<QueryChatActions> _queryChatActions;
    std::shared_ptr<QuickChatActions> _quickChatActions;
    std::shared_ptr<MessageMenuActions> _messageMenuActions;
};

}  // namespace orvina
