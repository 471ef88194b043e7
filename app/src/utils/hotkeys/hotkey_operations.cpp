#include "src/utils/hotkeys/hotkey_operations.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>

#include "src/model/accesses/accesses_controller.h"
#include "src/components/hotkey_dialog/hotkey_record_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/kit_view.h"
#include "platform/core/display_text.h"
#include "platform/hotkey_service/in_app_key_area.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/firebase_services/auth/settings_configuration_requests.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/base/error_guard.h"
#include "platform/hotkey_service/desktop_hotkey_service.h"
#include "platform/hotkey_service/hotkey_refusals.h"
#include "platform/single_instance/command_line_actions.h"
#include "src/utils/hotkeys/hotkey_actions.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "src/utils/hotkeys/bound_action.h"
#include "src/components/dialog/failure_notice.h"

namespace orvina {

namespace {

using platform::HotKeyScope;
using Action = std::function<QCoro::Task<>()>;

// Each press runs its action detached; a failure goes to the error guard.
platform::HotKeyHandler pressing(Action action) {
    return [action = std::move(action)](const platform::HotKey&) {
        if (action) runDetached(action());
    };
}

void doNothing(const platform::HotKey&) {}

// The command-line action that runs a hotkey type; null for one none runs.
const platform::CommandLineAction* commandLineActionOf(HotkeyType type) {
    for (const platform::CommandLineAction& a : platform::commandLineActions())
        if (hotkeyEnumFromString(a.hotkeyType) == type) return &a;
    return nullptr;
}

// How a stored hotkey is known on the desktop's shortcut services, the same
// every run: its action's name and title, or its prompt's id and title.
struct DesktopName {
    QString action;  // the command-line action it runs, if any
    QString id;
    QString title;
};

// Registers one stored hotkey system-wide; false when it is no hotkey or the
// service refuses it. A refusal is kept with its reason (Settings shows it)
// and said on the console.
QCoro::Task<bool> registerStored(platform::HotKeyService& hotKeys, QString hotkeyText, platform::HotKeyHandler keyDown, platform::HotKeyHandler keyUp,
                                 DesktopName name) {
    const std::optional<HotkeyMacro> macro = decodeHotkey(hotkeyText);
    if (!macro) co_return false;
    platform::HotKey hotKey = platform::makeHotKey(macro->keyCode, macro->modifiers, HotKeyScope::system);
    hotKey.action = std::move(name.action);
    hotKey.desktopId = std::move(name.id);
    hotKey.title = std::move(name.title);
    try {
        auto registering = hotKeys.registerHotKey(hotKey, std::move(keyDown), std::move(keyUp));
        co_await registering;
    } catch (const std::exception& e) {
        // A refusal, or a failure of the service itself: either way the key
        // is not set, and Settings and the console say why.
        platform::HotKeyRefusals::instance().refused(hotKey, QString::fromUtf8(e.what()));
        co_return false;
    } catch (...) {
        platform::HotKeyRefusals::instance().refused(hotKey, QStringLiteral("unknown error"));
        co_return false;
    }
    platform::HotKeyRefusals::instance().accepted(hotKey);
    co_return true;
}

// A recorded hotkey the desktop's shortcut service would refuse (a key
// another program's shortcut or the user's own GNOME shortcut holds) is
// refused as a conflict, as a default's key is; any other is stored.
template <class Finish>
QCoro::Task<> keepUnlessTheDesktopRefuses(platform::HotKeyService& hotKeys, platform::HotKey hotKey, HotkeyType type, QPointer<PopupRoute> route,
                                          QPointer<QWidget> anchor, Finish finish) {
    auto asking = platform::desktopRefusalOf(hotKeys, hotKey);
    const QString refusal = co_await asking;
    if (!refusal.isEmpty()) {
        if (route) route->dismiss();
        if (anchor)
            HotkeyRecordDialog::showRefusal(anchor, QStringLiteral("You can't use this hotkey: ") + refusal + u'.');
        co_return;
    }
    const HotkeyMacro macro{hotKey.keyCode, hotKey.modifiers, hotKey.identifier, QStringLiteral("system")};
    const UserHotkey stored{type, macro.toText()};
    auto finishing = finish([stored](OrviUserController& users) { users.changeHotkeys(stored); });
    co_await finishing;
}

// Writes text to the system clipboard (at once on this system).
void setClipboard(const QString& text) { QApplication::clipboard()->setText(text); }

}  // namespace

HotkeyOperations::HotkeyOperations(platform::Clock& clock, platform::HotKeyService& hotKeys, HostChannels& host,
                                   AccessesController& accesses, AskAiController& askAi,
                                   InlineWriterController& inlineWriter, OrviUserController& users,
                                   QueryChatElementController& queryChat, QuickChatElementController& quickChat,
                                   RecorderController& recorder, WindowFeaturesController& windowFeatures,
                                   const AskAiMenuHost& askAiMenu, const ChatState& chatState,
                                   std::shared_ptr<HotkeyActions> hotkeyActions,
                                   std::shared_ptr<QueryChatActions> queryChatActions,
                                   std::shared_ptr<QuickChatActions> quickChatActions,
                                   std::shared_ptr<MessageMenuActions> messageMenuActions)
    : _clock(clock),
      _hotKeys(hotKeys),
      _host(host),
      _accesses(accesses),
      _askAi(askAi),
      _inlineWriter(inlineWriter),
      _users(users),
      _queryChat(queryChat),
      _quickChat(quickChat),
      _recorder(recorder),
      _windowFeatures(windowFeatures),
      _askAiMenu(askAiMenu),
      _chatState(chatState),
      _hotkeyActions(std::move(hotkeyActions)),
      _queryChatActions(std::move(queryChatActions)),
      _quickChatActions(std::move(quickChatActions)),
      _messageMenuActions(std::move(messageMenuActions)) {}

template <QCoro::Task<> (HotkeyOperations::*Member)()>
std::function<QCoro::Task<>()> HotkeyOperations::bound() {
    return boundAction<HotkeyOperations, Member>(weak_from_this());
}

template <bool (HotkeyOperations::*Member)() const>
platform::HotKeyCondition HotkeyOperations::condition() {
    return boundCondition<HotkeyOperations, Member>(weak_from_this());
}

QCoro::Task<> HotkeyOperations::listeningScreenAskAi() {
    return runBound(weak_from_this(), &HotkeyOperations::listeningAsk);
}
QCoro::Task<> HotkeyOperations::listeningScreenCopy() {
    return runBound(weak_from_this(), &HotkeyOperations::listeningCopy);
}
QCoro::Task<> HotkeyOperations::listeningScreenCancel() {
    return runBound(weak_from_this(), &HotkeyOperations::listeningEscape);
}

// ---- state ----

WindowType HotkeyOperations::windowType() const { return _windowFeatures.windowFeatures.windowType; }
int HotkeyOperations::pageIndex() const { return _windowFeatures.windowFeatures.indexModel->pageIndex; }
int HotkeyOperations::subIndex() const { return _windowFeatures.windowFeatures.indexModel->activeSubIndex; }
bool HotkeyOperations::recordAreaActive() const { return _recorder.isRecordAreaActive(); }
void HotkeyOperations::closeRecordArea() {
    runDetached(_recorder.audioRecordStop());
    _recorder.recordAreaActivityCallBack(false);
}
bool HotkeyOperations::askAiOpen() const { return _askAi.getIsAskAiWindowActive(); }
bool HotkeyOperations::threadHasItems() const {
    auto element = _queryChat.queryChatElement();
    return element && element->thread && !element->thread->threadItems.isEmpty();
}
void HotkeyOperations::hideSearchBar() {
    if (_windowFeatures.windowFeatures.indexModel->isSearchBarVisible) _windowFeatures.searchBarVisibilityChange();
}

// ---- registration ----

QCoro::Task<QString> HotkeyOperations::add(QString keyCode, QStringList modifiers, HotKeyScope scope, Action action,
                                           platform::HotKeyCondition acts) {
    platform::HotKey hotKey = platform::makeHotKey(std::move(keyCode), std::move(modifiers), scope);
    const QString identifier = hotKey.identifier;
    auto registering = _hotKeys.registerHotKey(std::move(hotKey), pressing(std::move(action)),
                                                                doNothing, std::move(acts));
    co_await registering;
    co_return identifier;
}

QCoro::Task<> HotkeyOperations::registerInitialHotkeys(QList<UserHotkey> userHotkeys, QList<PromptModel> userPrompts) {
    try {
        auto clearing = _hotKeys.unregisterAll();
        co_await clearing;
    } catch (...) {
        // The registrations below go ahead whether or not the removal worked.
        logFailure(QStringLiteral("Removing the registered hotkeys"), std::current_exception());
    }
    for (const UserHotkey& hotkey : userHotkeys) {
        const platform::CommandLineAction* action = commandLineActionOf(hotkey.hotkeyType);
        const DesktopName name = action ? DesktopName{action->name, action->name, action->title} : DesktopName{};
        auto registering =
            registerStored(_hotKeys, hotkey.hotkeyMacro, pressing(_hotkeyActions->keyDownFunction(hotkey.hotkeyType)),
                           pressing(_hotkeyActions->keyUpFunction(hotkey.hotkeyType)), name);
        co_await registering;
    }
    for (const PromptModel& prompt : userPrompts) {
        if (prompt.promptHotkey == QLatin1String("empty")) continue;
        // The desktop's shortcut settings show the title the backend sent: made safe.
        const DesktopName name{
            {},
            prompt.promptId,
            QStringLiteral("Run the prompt \"%1\"").arg(platform::displaySafeText(prompt.promptTitle))};
        auto registering =
            registerStored(_hotKeys, prompt.promptHotkey, pressing(_hotkeyActions->promptHotkeyAction(prompt)), doNothing, name);
        co_await registering;
    }
    auto base = registerBaseSet();
    co_await base;
}

QCoro::Task<> HotkeyOperations::registerBaseSet() {
    // In table order: Shift+Super+Tab ahead of Super+Tab and Shift+Enter ahead of Enter, so
    // each wins with Shift held.
    const QList<KeyEntry> keys = {
        {"keyR", {"alt"}, bound<&HotkeyOperations::regenerate>()},
        {"keyC", {"alt"}, bound<&HotkeyOperations::continueToChat>()},
        {"enter", {"shift"}, bound<&HotkeyOperations::chatNextLine>(), condition<&HotkeyOperations::chatFieldKeys>()},
        {"keyA", {"alt"}, bound<&HotkeyOperations::askAi>()},
        {"keyK", {"meta"}, bound<&HotkeyOperations::openPromptMenu>()},
        {"keyN", {"meta"}, bound<&HotkeyOperations::newChat>()},
        {"keyF", {"meta"}, bound<&HotkeyOperations::find>()},
        {"keyW", {"meta"}, bound<&HotkeyOperations::closeWindow>()},
        {"tab", {"shift", "control"}, bound<&HotkeyOperations::chatMoveToLeft>()},
        {"tab", {"control"}, bound<&HotkeyOperations::chatMoveToRight>()},
        {"enter", {}, bound<&HotkeyOperations::returnKey>(), condition<&HotkeyOperations::returnKeys>()},
        {"escape", {}, bound<&HotkeyOperations::escapeKey>()},
    };
    co_await addAll(keys, HotKeyScope::inapp);
}

QCoro::Task<QStringList> HotkeyOperations::addAll(QList<KeyEntry> keys, HotKeyScope scope) {
    QStringList ids;
    for (const KeyEntry& key : keys) {
        auto adding = add(key.keyCode, key.modifiers, scope, key.action, key.acts);
        ids << co_await adding;
    }
    co_return ids;
}

// ---- the base set's actions ----

// Enter and Shift+Enter are the chat's only where they send or break a line
// of a question: while the chat field or the quick field has the focus.
// Elsewhere (a button, a search result, the settings and prompt pages'
// fields) they stay the focused control's.
bool HotkeyOperations::chatFieldKeys() const {
    const WindowType type = windowType();
    return (_chatState.onChatPages() || type == WindowType::quickWindowShort ||
            type == WindowType::quickWindowResult) &&
           platform::inAppKeyAreaNow() == platform::InAppKeyArea::field;
}

// Return also runs the quick result window's highlighted section, unless the
// user moved the keyboard focus to a control there (its ring shows): then
// Return is that control's.
bool HotkeyOperations::returnKeys() const {
    if (chatFieldKeys()) return true;
    return windowType() == WindowType::quickWindowResult &&
           platform::inAppKeyAreaNow() == platform::InAppKeyArea::window &&
           !KitFocusRing::isShownOn(QApplication::focusWidget());
}

QCoro::Task<> HotkeyOperations::regenerate() {
    if (recordAreaActive() || _chatState.eitherStreaming() || !_chatState.onChatPages()) co_return;
    hideSearchBar();
    if (threadHasItems() && !askAiOpen()) {
        std::shared_ptr<QueryChatActions> actions = _queryChatActions;
        co_await actions->messageRegenerate();
    }
}

QCoro::Task<> HotkeyOperations::askAi() {
    if (askAiOpen() || recordAreaActive() || !_chatState.shown() || _chatState.queryStreaming() || !threadHasItems() ||
        !_chatState.onChatPages())
        co_return;
    _messageMenuActions->openChatPromptMenu(true);
}

QCoro::Task<> HotkeyOperations::openPromptMenu() {
    if (!_chatState.onChatPages() || _chatState.queryStreaming() || askAiOpen() || !_chatState.shown()) co_return;
    _messageMenuActions->openChatPromptMenu(false);
}

QCoro::Task<> HotkeyOperations::chatMoveToLeft() {
    if (windowType() != WindowType::queryWindow || _chatState.queryStreaming() || subIndex() < 2) co_return;
    _windowFeatures.changePageIndex(1, subIndex() - 1);
}

QCoro::Task<> HotkeyOperations::chatMoveToRight() {
    // 1 -> 2 -> 3 -> 1 while enough threads are stored.
    if (windowType() != WindowType::queryWindow || _chatState.queryStreaming() ||
        _queryChat.totalThreadAmount() < subIndex() + 1)
        co_return;
    _windowFeatures.changePageIndex(1, subIndex() >= 3 ? 1 : subIndex() + 1);
}

QCoro::Task<> HotkeyOperations::continueToChat() {
    if (_quickChat.isVoice() || recordAreaActive()) co_return;
    hideSearchBar();
    if (!_chatState.onChatPages() || _chatState.queryStreaming() || askAiOpen() || !_chatState.shown()) co_return;
    const auto contents = _queryChat.getQueryThreadLastMessageText();
    setClipboard(contents ? contents->value(QStringLiteral("messageContent")) : QString());
    _windowFeatures.updateCopiedSnackbarVisibility();
}

QCoro::Task<> HotkeyOperations::chatNextLine() {
    if (!_chatState.shown() || recordAreaActive() || askAiOpen()) co_return;
    hideSearchBar();
    TextEditingController* field = nullptr;
    if (_chatState.onChatPages() && !_queryChat.getQueryChatText().isEmpty())
        field = &_queryChat.chatTextController();
    else if (windowType() == WindowType::quickWindowShort && !_quickChat.getQuickChatText().isEmpty())
        field = &_quickChat.getQuickChatTextEditingController();
    if (!field) co_return;
    const TextEditValue value = field->value();
    // Without a valid selection there is no place to insert at.
    if (!value.hasValidSelection()) co_return;
    const int end = std::max(value.selectionBase, value.selectionExtent);
    const QString text = value.text.left(end) + QLatin1Char('\n') + value.text.mid(end);
    field->setValue({text, end + 1, end + 1});
}

QCoro::Task<> HotkeyOperations::newChat() {
    if (!(pageIndex() == 1 || subIndex() == 0) || windowType() != WindowType::queryWindow ||
        _chatState.queryStreaming() || _queryChat.isVoiceGenerating() || !_chatState.shown())
        co_return;
    _askAiMenu.closeTopmostPopup();
    _queryChatActions->addNewChat(_users.getAiCreativity(), _users.getAiModel());
}

QCoro::Task<> HotkeyOperations::find() {
    if (windowType() != WindowType::queryWindow || !_chatState.shown() || _chatState.queryStreaming()) co_return;
    _askAiMenu.closeTopmostPopup();
    if (_windowFeatures.windowFeatures.indexModel->isSearchBarVisible)
        _windowFeatures.searchBarVisibilityChange();
    else
        _windowFeatures.changePageIndex(0, 0);
}

QCoro::Task<> HotkeyOperations::closeWindow() {
    if (askAiOpen()) {
        _askAiMenu.closeTopmostPopup();
        co_return;
    }
    if (_queryChat.isVoiceGenerating() && windowType() == WindowType::queryWindow) {
        _queryChat.voiceEscaped();
        co_return;
    }
    if (recordAreaActive()) {
        closeRecordArea();
        co_return;
    }
    if (_chatState.eitherStreaming()) {
        _queryChat.streamingStop();
        _quickChat.streamingStop();
        co_return;
    }
    if (_chatState.shown()) {
        if (windowType() == WindowType::queryWindow)
            _windowFeatures.setQueryWindow(std::nullopt, false);
        else if (isQuickWindow(windowType()))
            _windowFeatures.setQuickWindow(false, WindowType::quickWindowShort, _users.orviUser());
        co_return;
    }
    _host.closeSelectionButton();
}

QCoro::Task<> HotkeyOperations::returnKey() {
    if (windowType() == WindowType::quickWindowResult && _chatState.shown()) {
        if (_chatState.quickStreaming()) co_return;
        switch (_quickChat.resultSectionIndex()) {
        case 0: {
            std::shared_ptr<QuickChatActions> actions = _quickChatActions;
            co_await actions->continueInQueryChat();
            co_return;
        }
        case 1: _windowFeatures.setQuickWindow(true, WindowType::quickWindowShort, _users.orviUser()); co_return;
        case 2: {
            co_await _accesses.sendMicrophonePermission();
            if (_accesses.isMicrophoneGranted) {
                setClipboard(QString());
                // Recording before the window comes up, so the listening
                // window finds it running and starts no second one.
                co_await _recorder.audioRecordStart();
                _windowFeatures.setListeningWindow(_users.orviUser(), ListeningScreenCreator::direct);
            }
            co_return;
        }
        default: break;
        }
    }
    if (!_chatState.shown()) co_return;
    if (_chatState.onChatPages()) {
        std::shared_ptr<QueryChatActions> actions = _queryChatActions;
        co_await actions->sendFromChatField();
    } else if (windowType() == WindowType::quickWindowShort) {
        std::shared_ptr<QuickChatActions> actions = _quickChatActions;
        co_await actions->addNewQuickChat();
    }
}

QCoro::Task<> HotkeyOperations::escapeKey() {
    const WindowType type = windowType();
    if (type != WindowType::queryWindow && !isQuickWindow(type)) co_return;
    auto& index = *_windowFeatures.windowFeatures.indexModel;
    if (index.isThreadSettingsVisible) {
        _windowFeatures.threadSettingVisibilityChange(false);
    } else if (index.isSearchBarVisible) {
        _windowFeatures.searchBarVisibilityChange();
    } else if (_askAiMenu.closeTopmostPopup()) {
        // The pop-up was the step.
    } else if (_queryChat.isVoiceGenerating() && type == WindowType::queryWindow) {
        _queryChat.voiceEscaped();
    } else if (recordAreaActive()) {
        closeRecordArea();
    } else if (_chatState.eitherStreaming()) {
        _queryChat.streamingStop();
        _quickChat.streamingStop();
        _queryChat.resetMessageFlow();
    } else if (!_chatState.shown()) {
        _host.closeSelectionButton();
    } else if (type == WindowType::queryWindow) {
        _windowFeatures.setQueryWindow(std::nullopt, false);
        _host.hideWindow();
    } else {
        _windowFeatures.setQuickWindow(false, WindowType::quickWindowShort, _users.orviUser());
    }
    co_return;
}

// ---- screen key sets ----

QCoro::Task<> HotkeyOperations::routeToThread(int n) {
    if (windowType() != WindowType::queryWindow || _chatState.queryStreaming() || _queryChat.totalThreadAmount() < n)
        co_return;
    _windowFeatures.changePageIndex(1, n);
}

QCoro::Task<> HotkeyOperations::chatScreenInAppHotkeys() {
    QList<KeyEntry> keys;
    for (int n = 1; n <= 9; ++n)
        keys.append({QStringLiteral("digit%1").arg(n), {QStringLiteral("meta")}, [weak = weak_from_this(), n] {
                         return runBound(weak, &HotkeyOperations::routeToThread, n);
                     }});
    co_await addAll(keys, HotKeyScope::inapp);
}

bool HotkeyOperations::listeningShown() const {
    return _chatState.shown() && windowType() == WindowType::listeningWindow;
}
bool HotkeyOperations::listening() const { return windowType() == WindowType::listeningWindow; }

QCoro::Task<> HotkeyOperations::listeningAsk() {
    if (!listeningShown()) co_return;
    if (_windowFeatures.listeningScreenCreator == ListeningScreenCreator::direct) setClipboard(QString());
    // A dictation a text action began asks about its capture.
    const bool fromCapture = _windowFeatures.listeningScreenCreator == ListeningScreenCreator::textAction;
    std::shared_ptr<QuickChatActions> actions = _quickChatActions;
    co_await actions->addNewQuickChat(true, std::nullopt, fromCapture);
}

QCoro::Task<> HotkeyOperations::listeningCopy() {
    if (!listeningShown()) co_return;
    std::shared_ptr<QuickChatActions> actions = _quickChatActions;
    co_await actions->listeningScreenClipboardOperation();
}

QCoro::Task<> HotkeyOperations::listeningEscape() {
    if (!listening()) co_return;
    co_await _recorder.audioRecordStop();
    _windowFeatures.setQueryWindow(1, false, 0);
}

QCoro::Task<QStringList> HotkeyOperations::listeningScreenSystemHotkeys() {
    const QList<KeyEntry> keys = {
        {"enter", {"meta"}, bound<&HotkeyOperations::listeningAsk>(), condition<&HotkeyOperations::listeningShown>()},
        {"keyC", {"meta"}, bound<&HotkeyOperations::listeningCopy>(), condition<&HotkeyOperations::listeningShown>()},
        {"escape", {}, bound<&HotkeyOperations::listeningEscape>(), condition<&HotkeyOperations::listening>()},
    };
    co_return co_await addAll(keys, HotKeyScope::system);
}

// The quick window's Escape is ours only while it has something to do.
bool HotkeyOperations::quickEscapeActs() const {
    return recordAreaActive() || _chatState.eitherStreaming() || (_chatState.shown() && isQuickWindow(windowType()));
}

QCoro::Task<> HotkeyOperations::quickEscape() {
    if (recordAreaActive()) {
        closeRecordArea();
    } else if (_chatState.eitherStreaming()) {
        _queryChat.streamingStop();
        _quickChat.streamingStop();
    } else if (_chatState.shown() && isQuickWindow(windowType())) {
        _windowFeatures.setQuickWindow(false, WindowType::quickWindowShort, _users.orviUser());
    } else if (!_chatState.shown()) {
        _host.closeSelectionButton();
    }
    co_return;
}

QCoro::Task<QStringList> HotkeyOperations::quickWindowSystemHotkeys() {
    const QList<KeyEntry> keys = {
        {"escape", {}, bound<&HotkeyOperations::quickEscape>(), condition<&HotkeyOperations::quickEscapeActs>()}};
    co_return co_await addAll(keys, HotKeyScope::system);
}

bool HotkeyOperations::resultShown() const {
    return _chatState.shown() && windowType() == WindowType::quickWindowResult;
}
bool HotkeyOperations::canAskAgain() const {
    return windowType() == WindowType::quickWindowResult && !recordAreaActive() && !_chatState.eitherStreaming();
}

QCoro::Task<> HotkeyOperations::resultPaste() {
    if (!resultShown()) co_return;
    _host.setInlineDataToTextField(_inlineWriter.inlineDataModel().requestText.value_or(QString()));
    _windowFeatures.setQuickWindow(false, WindowType::quickWindowShort);
}

QCoro::Task<> HotkeyOperations::resultCopy() {
    if (!resultShown()) co_return;
    setClipboard(_quickChat.getBotAnswerText());
    _windowFeatures.setQuickWindow(false, WindowType::quickWindowShort);
}

QCoro::Task<> HotkeyOperations::askAgain() {
    if (!canAskAgain()) co_return;
    _quickChat.getQuickChatTextEditingController().setText(_quickChat.getUserQuestionText());
    std::shared_ptr<QuickChatActions> actions = _quickChatActions;
    co_await actions->addNewQuickChat(false);
}

QCoro::Task<QStringList> HotkeyOperations::quickLongScreenWindowSystemHotkeys() {
    const QList<KeyEntry> keys = {
        {"keyV", {"meta"}, bound<&HotkeyOperations::resultPaste>(), condition<&HotkeyOperations::resultShown>()},
        {"keyC", {"meta"}, bound<&HotkeyOperations::resultCopy>(), condition<&HotkeyOperations::resultShown>()},
        {"keyR", {"alt"}, bound<&HotkeyOperations::askAgain>(), condition<&HotkeyOperations::canAskAgain>()},
    };
    co_return co_await addAll(keys, HotKeyScope::system);
}

QCoro::Task<> HotkeyOperations::moveUp() {
    if (windowType() == WindowType::quickWindowResult)
        _quickChat.updateResultSectionToDown();
    else if (_chatState.shown() && askAiOpen())
        _askAi.moveDownAskAiElementsIndex();
    co_return;
}

QCoro::Task<> HotkeyOperations::moveDown() {
    if (windowType() == WindowType::quickWindowResult)
        _quickChat.updateResultSectionToUp();
    else if (_chatState.shown() && askAiOpen())
        _askAi.moveUpAskAiElementsIndex();
    co_return;
}

QCoro::Task<QStringList> HotkeyOperations::saveMoveHotkeys() {
    const QList<KeyEntry> keys = {
        {"arrowUp", {}, bound<&HotkeyOperations::moveUp>()},
        {"arrowDown", {}, bound<&HotkeyOperations::moveDown>()},
    };
    co_return co_await addAll(keys, HotKeyScope::inapp);
}

QCoro::Task<> HotkeyOperations::removeScreenHotkeys(QStringList identifiers) {
    if (identifiers.isEmpty()) co_return;
    auto removing = _hotKeys.unregisterHotKeys(std::move(identifiers));
    co_await removing;
}

// ---- defaults and blocked keys ----

const QList<platform::HotKey>& HotkeyOperations::defaultHotkeys() {
    static const QList<platform::HotKey> defaults = [] {
        QList<platform::HotKey> d;
        auto add = [&d](const char* name, const char* key, QStringList modifiers) {
            d.append({QString::fromLatin1(key), std::move(modifiers), QString::fromLatin1(name), HotKeyScope::system});
        };
        add("New Chat", "keyN", {"meta"});
        add("Find", "keyF", {"meta"});
        add("Ask AI", "keyA", {"alt"});
        add("Chat Move To Left", "tab", {"shift", "control"});
        add("Chat Move To Right", "tab", {"control"});
        add("Send Button From Chat Prompt", "enter", {});
        add("Continue To Chat", "keyC", {"alt"});
        add("Regenerate", "keyR", {"alt"});
        add("Open Prompt Menu", "keyK", {"meta"});
        add("Chat Next Line", "enter", {"shift"});
        add("Escape", "escape", {});
        add("Quick Voice To Quick Chat", "enter", {"meta"});
        for (int n = 1; n <= 3; ++n)
            d.append({QStringLiteral("digit%1").arg(n),
                      {"alt"},
                      QStringLiteral("Starter Element %1").arg(n),
                      HotKeyScope::system});
        add("Close Window", "keyW", {"meta"});
        for (int n = 1; n <= 9; ++n)
            d.append({QStringLiteral("digit%1").arg(n),
                      {"meta"},
                      QStringLiteral("Route To %1 Thread").arg(n),
                      HotKeyScope::system});
        add("Apple Copy", "keyC", {"meta"});
        add("Apple Paste", "keyV", {"meta"});
        add("Apple Cut", "keyX", {"meta"});
        add("Apple Undo", "keyZ", {"meta"});
        add("Apple Redo", "keyZ", {"meta", "shift"});
        add("Apple Select All", "keyA", {"meta"});
        return d;
    }();
    return defaults;
}

const QStringList& HotkeyOperations::blockedKeys() {
    static const QStringList keys{"multiply",  "numpadMultiply", "backspace", "backquote",
                                  "backslash", "numberSign",     "add"};
    return keys;
}

QString HotkeyOperations::defaultHotkeySimilarityCheck(const platform::HotKey& h) {
    if (blockedKeys().contains(h.keyCode)) return QStringLiteral("Blocked Key");
    const int count = int(h.modifiers.size());
    if (count == 1 || count == 2) {
        for (const platform::HotKey& d : defaultHotkeys()) {
            if (d.keyCode != h.keyCode || d.modifiers.size() != count) continue;
            if (d.modifiers.first() == h.modifiers.first() && d.modifiers.last() == h.modifiers.last())
                return d.identifier;
        }
    }
    return QStringLiteral("no-match");
}

// ---- the record dialog ----

QCoro::Task<> HotkeyOperations::finishDialog(QPointer<PopupRoute> route,
                                             std::function<void(OrviUserController&)> change) {
    // Stores the change, tells the backend, and closes once it has answered
    // whatever its outcome; a failure leaves the dialog open.
    try {
        OrviUserController& users = _users;
        change(users);
        const OrviUserPtr user = users.orviUser();
        if (!user) co_return;
        co_await SettingsConfigurationRequests::shortcutConfigurationRequest(
            _clock, user->userPrompts, user->userHotkeys, user->userNo, user->unknownHotkeys);
        if (route) route->dismiss();
        _host.hotkeyRegisterRefreshMacSide();
    } catch (...) {
        // The dialog stays open with the change, to be confirmed again.
        tellUserOfFailure(QStringLiteral("The hotkey was not saved"), std::current_exception());
    }
}

void HotkeyOperations::openRecordDialogFrom(QWidget* chip, HotkeyType type) {
    if (!chip) return;
    const OrviUserPtr user = _users.orviUser();
    const std::optional<QString> current = user ? hotkeyMacroReturn(user->userHotkeys, type) : std::nullopt;
    runDetached(showHotkeySaveDialog(chip, current, type, QPoint(-chip->width() / 2, -6)));
}

QCoro::Task<> HotkeyOperations::showHotkeySaveDialog(QWidget* context, std::optional<QString> current, HotkeyType type,
                                                     QPoint offset) {
    // No hotkey fires while one is being recorded; the refresh at closing
    // brings them back.
    runDetached(_hotKeys.unregisterAll());
    auto* dialog = new HotkeyRecordDialog(current);
    PopupPlacement placement{.target = context,
                             .targetAnchor = Qt::AlignRight | Qt::AlignTop,
                             .followerAnchor = Qt::AlignHCenter | Qt::AlignBottom,
                             .offset = offset};
    QPointer<PopupRoute> route = PopupService::open(
        context, dialog,
        {.placement = placement, .onClosed = [&host = _host] { host.hotkeyRegisterRefreshMacSide(); }});
    QPointer<QWidget> anchor = context;

    // The dialog may outlive a wait of this object's: its steps hold it.
    auto finish = [self = shared_from_this(), route](std::function<void(OrviUserController&)> change) {
        return self->finishDialog(route, std::move(change));
    };

    QObject::connect(dialog, &HotkeyRecordDialog::hotkeyRecorded, dialog,
                     [&hotKeys = _hotKeys, route, anchor, type, finish](const platform::HotKey& recorded) {
                         if (recorded.modifiers.isEmpty()) return;  // recording goes on
                         const QString match = defaultHotkeySimilarityCheck(recorded);
                         if (match == QLatin1String("no-match")) {
                             const platform::HotKey hotKey =
                                 platform::makeHotKey(recorded.keyCode, recorded.modifiers, HotKeyScope::system);
                             runDetached(keepUnlessTheDesktopRefuses(hotKeys, hotKey, type, route, anchor, finish));
                             return;
                         }
                         if (route) route->dismiss();
                         if (anchor)
                             HotkeyRecordDialog::showRefusal(
                                 anchor, QStringLiteral("You can't use the ") + match + QStringLiteral(" Hotkey."));
                     });
    QObject::connect(dialog, &HotkeyRecordDialog::clearRequested, dialog, [current, type, finish] {
        const UserHotkey stored{type, current.value_or(QString())};
        runDetached(finish([stored](OrviUserController& users) { users.deleteHotkeyFromUserHotkeys(stored); }));
    });
    co_return;
}

}  // namespace orvina
