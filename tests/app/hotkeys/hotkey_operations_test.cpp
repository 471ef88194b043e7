// The library's hotkeys against the fake hotkey service, the fake window
// manager and a recording host peer: what is registered in which order and
// scope, what each key does in which state, and the record dialog with a
// loopback backend.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "platform/hotkey_service/hotkey_recorder.h"
#include "platform/hotkey_service/hotkey_refusals.h"
#include "platform/hotkey_service/kglobalaccel_hotkey_service.h"
#include "src/components/hotkey_dialog/hotkey_record_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/utils/hotkeys/hotkey_actions.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/fake_audio.h"
#include "tests/support/chat_fixtures.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_screen_capturer.h"
#include "tests/support/kglobalaccel_stand_in.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/question_field_focus.h"

using namespace orvina;
using namespace orvina::test;
using engine::Value;

namespace {

class HotkeysTest : public FakeAudioFirst, public LaunchFixture {
protected:
    HotkeysTest() {
        hotKeySlot.target = &keys;
        backend.server().Put("/shortcuts", [this](const httplib::Request&, httplib::Response& res) {
            ++shortcutRequests;
            res.status = 200;
        });
        backend.start();
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", server.baseUrl() + "/signin"},
                                    {"OV_AUTH_SHORTCUT_CONFIGURATION_API_URL", backend.baseUrl() + "/shortcuts"}});
        users().changeUser(std::make_shared<OrviUser>(backendUser()));
        app->isLogged->updateIsLogged(true);
        drainEvents();
        peer.clear();
    }
    ~HotkeysTest() override {
        drainEvents();
        hotKeySlot.target = &hotkeys;
    }

    WindowFeaturesController& features() { return *app->windowFeatures; }
    OrviUserController& users() { return *app->users; }
    QueryChatElementController& chat() { return *app->queryChat; }
    QuickChatElementController& quick() { return *app->quickChat; }
    WindowIndexModel& index() { return *features().windowFeatures.indexModel; }

    void registerAll(QList<UserHotkey> hotkeys = {}, QList<PromptModel> prompts = {}) {
        runTask(app->hotkeyOperations->registerInitialHotkeys(std::move(hotkeys), std::move(prompts)));
        keys.calls.clear();
    }
    // The window as the key actions read it.
    void setWindow(WindowType type, bool shown, int page = 1, int subIndex = 0) {
        features().windowFeatures.windowType = type;
        features().windowFeatures.isShow = shown;
        index().pageIndex = page;
        index().activeSubIndex = subIndex;
    }
    void press(const QString& key, const QStringList& modifiers = {}) {
        ASSERT_TRUE(keys.press(key, modifiers)) << key.toStdString();
        drainEvents();
    }
    QStringList hostCalls() const {
        QStringList methods;
        for (const auto& c : peer.calls()) methods << c.method;
        return methods;
    }
    // The user's "window to open" setting.
    void setWindowToOpen(WindowToOpen opens) {
        OrviUser u = backendUser();
        u.userSettings.push_back({UserSettingType::windowToOpen, "windowToOpen", opens});
        users().changeUser(std::make_shared<OrviUser>(u));
        drainEvents();
    }
    void storeThreads(int count) { chat().changeQueryThreadElement(chat().queryChatElement()->thread, {}, count); }

    LoopbackServer backend;
    int shortcutRequests = 0;
    FakeHotKeyService keys;
    QuestionFieldFocus keyboard;
};

QStringList described(const FakeHotKeyService& keys) {
    QStringList out;
    for (const auto& r : keys.registrations)
        out << FakeHotKeyService::describe(r.hotKey) +
                   (r.hotKey.scope == platform::HotKeyScope::system ? " system" : " inapp");
    return out;
}

const QStringList kBaseSet = {"alt+keyR inapp",          "alt+keyC inapp",    "shift+enter inapp", "alt+keyA inapp",
                              "meta+keyK inapp",         "meta+keyN inapp",   "meta+keyF inapp",   "meta+keyW inapp",
                              "shift+control+tab inapp", "control+tab inapp", "enter inapp",       "escape inapp"};

}  // namespace

TEST_F(HotkeysTest, RegistersUserAndPromptKeysSystemWideThenTheBaseSetInOrder) {
    keys.refusedKeyCodes = {"keyT"};
    QList<PromptModel> prompts = backendUser().userPrompts;
    prompts.append(prompts[1]);
    prompts.last().promptHotkey = "no hotkey here";
    QList<UserHotkey> hotkeys = backendUser().userHotkeys;
    hotkeys.append({HotkeyType::inlineWriter, hotkeyText("keyI", {"meta", "shift"})});
    runTask(app->hotkeyOperations->registerInitialHotkeys(hotkeys, prompts));

    EXPECT_EQ(keys.calls.first(), "unregisterAll");
    // "not a hotkey" and the "empty" prompt are skipped; keyT is refused and skipped.
    EXPECT_EQ(described(keys),
              QStringList({"meta+keyQ system", "meta+shift+keyI system", "alt+shift+keyP system"}) + kBaseSet);
    // The command-line action each system key runs (a GNOME keybinding runs
    // it): none for the inline writer and a prompt.
    QStringList actions;
    // The names the desktop's shortcut services keep them under, the same
    // every run, and what their settings list them as.
    QStringList names;
    for (const auto& r : keys.registrations) {
        if (r.hotKey.scope != platform::HotKeyScope::system) continue;
        actions << r.hotKey.action;
        names << platform::desktopIdOf(r.hotKey) + " / " + r.hotKey.title;
    }
    EXPECT_EQ(actions, QStringList({"quick-chat", "", ""}));
    EXPECT_EQ(names[0], "quick-chat / Open the quick chat");
    EXPECT_EQ(names[1].section(" / ", 1), "");  // the inline writer's: no fixed name
    EXPECT_EQ(names[2], "p1 / Run the prompt \"Tone\"");
    // The refusal is kept with its reason, under the action's name.
    EXPECT_EQ(platform::HotKeyRefusals::instance().reasonOf("text-action"), "refused");
    EXPECT_EQ(platform::HotKeyRefusals::instance().reasonOf("quick-chat"), "");
    // Taken the next time: no longer refused.
    keys.refusedKeyCodes.clear();
    runTask(app->hotkeyOperations->registerInitialHotkeys(hotkeys, prompts));
    EXPECT_EQ(platform::HotKeyRefusals::instance().reasonOf("text-action"), "");

    // A user hotkey of the inline-writer type is registered but does nothing.
    peer.clear();
    setWindow(WindowType::queryWindow, false);
    press("keyI", {"meta", "shift"});
    EXPECT_TRUE(peer.calls().empty());
    EXPECT_FALSE(features().windowFeatures.isShow);
}

TEST_F(HotkeysTest, ABaseSetRefusalStopsTheRestAndReachesTheCaller) {
    keys.refusedKeyCodes = {"keyF"};
    EXPECT_THROW(runTask(app->hotkeyOperations->registerInitialHotkeys({}, {})), platform::HotKeyError);
    EXPECT_EQ(described(keys), kBaseSet.mid(0, 6));
    EXPECT_EQ(keys.calls.last(), "register:meta+keyF:inapp");
}

TEST_F(HotkeysTest, ControlTabCyclesThroughTheFirstThreeThreads) {
    registerAll();
    struct Case {
        int stored;
        int from;
        QList<int> right;  // sub-index after each Super+Tab
    };
    for (const Case& c : {Case{4, 0, {1, 2, 3, 1}}, Case{3, 1, {2, 3, 3}}, Case{1, 0, {1, 1}}}) {
        SCOPED_TRACE(c.stored);
        storeThreads(c.stored);
        setWindow(WindowType::queryWindow, true, 1, c.from);
        QList<int> seen;
        for (int i = 0; i < c.right.size(); ++i) {
            press("tab", {"control"});
            seen << index().activeSubIndex;
        }
        EXPECT_EQ(seen, c.right);
    }
    // Shift+Super+Tab goes back down to 1 and stops there.
    setWindow(WindowType::queryWindow, true, 1, 3);
    QList<int> left;
    for (int i = 0; i < 3; ++i) {
        press("tab", {"shift", "control"});
        left << index().activeSubIndex;
    }
    EXPECT_EQ(left, (QList<int>{2, 1, 1}));
    // Nothing while the main chat streams.
    storeThreads(4);
    setWindow(WindowType::queryWindow, true, 1, 1);
    chat().streamingStart();
    press("tab", {"control"});
    EXPECT_EQ(index().activeSubIndex, 1);
    chat().streamingStop();
}

// Super+digit opens the tab of that thread on the main window's chat page,
// when that many are stored.
TEST_F(HotkeysTest, SuperDigitOpensThatThreadWhenThatManyAreStored) {
    registerAll();
    runTask(app->hotkeyOperations->chatScreenInAppHotkeys());
    storeThreads(3);
    const struct {
        WindowType window;
        bool streaming;
        int digit;
        int subIndex;
    } cases[] = {
        {WindowType::queryWindow, false, 3, 3},                                               // as many as stored
        {WindowType::queryWindow, false, 2, 2},      {WindowType::queryWindow, false, 4, 0},  // more than stored
        {WindowType::queryWindow, true, 2, 0},        // not while the chat streams
        {WindowType::quickWindowShort, false, 2, 0},  // not from the quick window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digit);
        setWindow(c.window, true, 1, 0);
        if (c.streaming) chat().streamingStart();
        keys.press(QString("digit%1").arg(c.digit), {"meta"});
        drainEvents();
        if (c.streaming) chat().streamingStop();
        EXPECT_EQ(index().activeSubIndex, c.subIndex);
    }
}

TEST_F(HotkeysTest, EscapeWorksDownItsChainOneStepAPress) {
    registerAll();
    setWindow(WindowType::queryWindow, true);
    features().threadSettingVisibilityChange(true);
    index().isSearchBarVisible = true;
    chat().streamingStart();
    chat().addMessageToFlow("pending");

    press("escape");  // 1: only the thread settings panel closes
    EXPECT_FALSE(index().isThreadSettingsVisible);
    EXPECT_TRUE(index().isSearchBarVisible);
    press("escape");  // 2: the search bar
    EXPECT_FALSE(index().isSearchBarVisible);
    EXPECT_TRUE(chat().queryChatElement()->isStreaming);
    press("escape");  // 6: both chats stop and the pending typing text is dropped
    EXPECT_FALSE(chat().queryChatElement()->isStreaming);
    EXPECT_TRUE(chat().messageFlowText().isEmpty());
    EXPECT_TRUE(features().windowFeatures.isShow);
    peer.clear();
    press("escape");  // 8: the shown main window hides, and the whole application
    EXPECT_FALSE(features().windowFeatures.isShow);
    EXPECT_TRUE(hostCalls().contains("hideWindow"));
    peer.clear();
    press("escape");  // 7: hidden, the selection bar closes
    EXPECT_EQ(hostCalls(), QStringList{"closeSelectionButton"});

    // 9: a shown quick window goes back to a hidden short one.
    setWindow(WindowType::quickWindowLong, true);
    press("escape");
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowShort);
    EXPECT_FALSE(features().windowFeatures.isShow);
    // Never for the listening window.
    setWindow(WindowType::listeningWindow, true);
    peer.clear();
    press("escape");
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_TRUE(peer.calls().empty());
}

namespace {

enum class Popup { none, askAiList, dialog };

// The state the Escape and Close Window chains read, set up together.
struct ChainState {
    const char* name;
    WindowType type = WindowType::queryWindow;
    bool shown = true;
    bool settingsPanel = false;
    bool searchBar = false;
    Popup popup = Popup::none;
    bool voiceGenerating = false;
    bool recording = false;
    bool mainStreaming = false;
    bool quickStreaming = false;
};

// What one press leaves behind.
struct Seen {
    bool settingsPanel, searchBar;
    int popups;
    bool askAiOpen, voiceGenerating, recording, mainStreaming, quickStreaming;
    QString pending;
    bool shown;
    WindowType type;
    QStringList host;  // "hideWindow" and "closeSelectionButton" as sent
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{settings " << s.settingsPanel << ", search " << s.searchBar << ", popups " << s.popups << ", askAi "
        << s.askAiOpen << ", voice " << s.voiceGenerating << ", recording " << s.recording << ", main streaming "
        << s.mainStreaming << ", quick streaming " << s.quickStreaming << ", pending \"" << s.pending.toStdString()
        << "\", shown " << s.shown << ", type " << int(s.type) << ", host [" << s.host.join(',').toStdString() << "]}";
}

// The one step of a chain that a press is expected to take.
enum class Step {
    closesSettingsPanel,
    hidesSearchBar,
    closesPopup,
    escapesVoiceTurn,
    stopsRecording,
    stopsBothChats,
    stopsBothChatsAndDropsPending,
    closesSelectionBar,
    hidesMainAndApplication,
    hidesMainOnly,
    hidesQuickWindow,
    nothing,
};

Seen after(Step step, Seen s) {
    switch (step) {
    case Step::closesSettingsPanel: s.settingsPanel = false; break;
    case Step::hidesSearchBar: s.searchBar = false; break;
    case Step::closesPopup:
        --s.popups;
        s.askAiOpen = false;
        break;
    case Step::escapesVoiceTurn:  // the main chat's streaming ends with it
        s.voiceGenerating = false;
        s.mainStreaming = false;
        break;
    case Step::stopsRecording: s.recording = false; break;
    case Step::stopsBothChatsAndDropsPending: s.pending.clear(); [[fallthrough]];
    case Step::stopsBothChats: s.mainStreaming = s.quickStreaming = false; break;
    case Step::closesSelectionBar: s.host << "closeSelectionButton"; break;
    // Every window command closes the selection bar as well.
    case Step::hidesMainAndApplication:
        s.host << "closeSelectionButton"
               << "hideWindow";
        s.shown = false;
        break;
    case Step::hidesMainOnly:
        s.host << "closeSelectionButton";
        s.shown = false;
        break;
    case Step::hidesQuickWindow:
        s.host << "closeSelectionButton";
        s.shown = false;
        s.type = WindowType::quickWindowShort;
        break;
    case Step::nothing: break;
    }
    return s;
}

}  // namespace

// The chains' steps with every later state present at once: each press takes
// the first step that applies and leaves the others' state as it was.
class HotkeyChainTest : public HotkeysTest {
protected:
    HotkeyChainTest() {
        menuWindow.resize(760, 480);
        *app->askAiMenu =
            AskAiMenuHost{[this] { return &menuWindow; },
                          [](const QList<PromptModel>&, bool) -> QWidget* { return new QLabel("prompts"); }};
        registerAll();
    }
    RecorderController& recorder() { return *app->recorder; }
    AskAiController& askAi() { return *app->askAi; }

    void reset() {
        PopupService::closeAll(&menuWindow);
        drainEvents();
        chat().streamingStop();
        quick().streamingStop();
        chat().stopVoiceGenerating();
        chat().resetMessageFlow();
        recorder().recordAreaActivityCallBack(false);
        features().threadSettingVisibilityChange(false);
        index().isSearchBarVisible = false;
        drainEvents();
    }
    void setUp(const ChainState& c) {
        reset();
        setWindow(c.type, c.shown);
        // The list opens only on a question and while nothing streams or records.
        if (c.popup == Popup::askAiList) {
            chat().chatTextController().setText("Typed");
            app->messageMenuActions->openChatPromptMenu(false);
        } else if (c.popup == Popup::dialog) {
            PopupService::open(&menuWindow, new QLabel("dialog"));
        }
        drainEvents();
        features().threadSettingVisibilityChange(c.settingsPanel);
        index().isSearchBarVisible = c.searchBar;
        if (c.voiceGenerating) chat().startVoiceGenerating();
        if (c.recording) recorder().recordAreaActivityCallBack(true);
        if (c.mainStreaming) chat().streamingStart();
        if (c.quickStreaming) quick().streamingStart();
        if (c.mainStreaming || c.quickStreaming) chat().addMessageToFlow("pending");
        drainEvents();
        peer.clear();
    }
    Seen seen() {
        int popups = 0;
        for (PopupRoute* r : PopupService::routes(&menuWindow)) popups += r->isOpen();
        QStringList host;
        for (const QString& m : hostCalls())
            if (m == "hideWindow" || m == "closeSelectionButton") host << m;
        return {index().isThreadSettingsVisible,
                index().isSearchBarVisible,
                popups,
                askAi().getIsAskAiWindowActive(),
                chat().isVoiceGenerating(),
                recorder().isRecordAreaActive(),
                chat().queryChatElement()->isStreaming,
                quick().composeQuickChatElement()->isStreaming,
                chat().messageFlowText(),
                features().windowFeatures.isShow,
                features().windowFeatures.windowType,
                host};
    }
    void runChain(const QString& key, const QStringList& modifiers,
                  const std::vector<std::pair<ChainState, Step>>& table) {
        for (const auto& [state, step] : table) {
            SCOPED_TRACE(state.name);
            setUp(state);
            const Seen before = seen();
            ASSERT_EQ(before.askAiOpen, state.popup == Popup::askAiList);
            press(key, modifiers);
            EXPECT_EQ(seen(), after(step, before));
        }
        reset();
    }

    QWidget menuWindow;
};

// The user's window keys close an open Ask-AI list before they bring up
// their window; the list never stays over the quick window.
TEST_F(HotkeyChainTest, WindowKeysCloseAnOpenAskAiList) {
    auto* root = new QWidget(&menuWindow);  // where the key actions look for pop-ups
    root->setObjectName("RootView");
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> keyDown;
        WindowType typeAfter;
    };
    const Case cases[] = {
        {"quick chat", [this] { return app->hotkeyActions->quickChatKeyDownFunction(); },
         WindowType::quickWindowShort},
        {"main window, visible and focused", [this] { return app->hotkeyActions->ovWindowOpenKeyDownFunction(); },
         WindowType::queryWindow},
        {"quick voice", [this] { return app->hotkeyActions->quickVoiceChatKeyDownFunction(); },
         WindowType::listeningWindow},
    };
    app->accesses->isMicrophoneGranted = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp({"the Ask-AI list", WindowType::queryWindow, true, false, false, Popup::askAiList});
        window.visible = window.hasFocus = true;
        runTask(c.keyDown());
        drainEvents();
        if (recorder().isRecording()) runTask(recorder().audioRecordStop());
        EXPECT_EQ(seen().popups, 0);
        EXPECT_FALSE(askAi().getIsAskAiWindowActive());
        EXPECT_EQ(features().windowFeatures.windowType, c.typeAfter);
    }
    reset();
}

// The prompt-menu key opens the list over a typed question, on the chat
// pages of the shown main window only.
TEST_F(HotkeyChainTest, PromptMenuKeyOpensTheListOnlyOnTheChatPages) {
    struct Case {
        const char* name;
        int page;
        bool shown;
        bool opens;
    };
    const Case cases[] = {
        {"the chat page", 1, true, true},
        {"the settings page", 2, true, false},
        {"the hidden window", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        setWindow(WindowType::queryWindow, c.shown, c.page);
        chat().chatTextController().setText("Typed");
        press("keyK", {"meta"});
        EXPECT_EQ(seen().popups, c.opens ? 1 : 0);
        EXPECT_EQ(askAi().getIsAskAiWindowActive(), c.opens);
    }
    reset();
}

// A prompt hotkey over the open Ask-AI list of the focused main window goes
// through the list on the search and the chat page; on another page it takes
// the selection of the program in front, as with no list.
TEST_F(HotkeyChainTest, PromptHotkeyGoesThroughAnOpenAskAiListOnTheSearchAndChatPages) {
    const PromptModel prompt = backendUser().userPrompts[1];
    peer.reply(channels::kWindowOperation, "textActionsDirectlyPrompts", Value("  "));
    for (const int page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        setUp({"the Ask-AI list", WindowType::queryWindow, true, false, false, Popup::askAiList});
        index().pageIndex = page;
        window.visible = window.hasFocus = true;
        runTask(app->hotkeyActions->promptHotkeyFunction(prompt));
        drainEvents();
        const bool throughList = page != 2;
        EXPECT_EQ(hostCalls().contains("textActionsDirectlyPrompts"), !throughList);
        EXPECT_EQ(features().windowFeatures.isShow, throughList);
    }
    reset();
}

// Find and New Chat close a pop-up over the page before they act, so the
// search or the new chat is not left under it.
TEST_F(HotkeyChainTest, FindAndNewChatCloseAPopUpFirst) {
    auto* root = new QWidget(&menuWindow);  // where the key actions look for pop-ups
    root->setObjectName("RootView");
    struct Case {
        const char* name;
        QString key;
        int page, subIndex;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {"Find over a dialog", "keyF", 1, 2, [&] { return index().pageIndex == 0 && index().activeSubIndex == 0; }},
        {"New Chat over a dialog", "keyN", 2, 0, [&] { return index().pageIndex == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp({c.name, WindowType::queryWindow, true, false, false, Popup::dialog});
        setWindow(WindowType::queryWindow, true, c.page, c.subIndex);
        drainEvents();
        ASSERT_EQ(seen().popups, 1);
        press(c.key, {"meta"});
        drainEvents();
        EXPECT_EQ(seen().popups, 0);
        EXPECT_TRUE(c.acted());
    }
    reset();
}

TEST_F(HotkeyChainTest, EscapeTakesTheFirstStepThatApplies) {
    using W = WindowType;
    const auto list = Popup::askAiList;
    runChain(
        "escape", {},
        {
            {{"everything at once", W::queryWindow, true, true, true, list, true, true, true, true},
             Step::closesSettingsPanel},
            {{"search bar over a pop-up", W::queryWindow, true, false, true, list, true, true, true},
             Step::hidesSearchBar},
            {{"the Ask-AI list over a voice turn", W::queryWindow, true, false, false, list, true, true, true},
             Step::closesPopup},
            {{"a dialog over a recording", W::queryWindow, true, false, false, Popup::dialog, false, true, true},
             Step::closesPopup},
            {{"a voice turn over a recording", W::queryWindow, true, false, false, Popup::none, true, true, true},
             Step::escapesVoiceTurn},
            {{"a voice turn counts only in the main window", W::quickWindowLong, true, false, false, Popup::none, true,
              true, false, true},
             Step::stopsRecording},
            {{"a recording while streaming", W::queryWindow, true, false, false, Popup::none, false, true, true},
             Step::stopsRecording},
            {{"a recording in the hidden window", W::queryWindow, false, false, false, Popup::none, false, true},
             Step::stopsRecording},
            {{"the main chat streaming", W::queryWindow, true, false, false, Popup::none, false, false, true},
             Step::stopsBothChatsAndDropsPending},
            {{"the quick chat streaming", W::quickWindowLong, true, false, false, Popup::none, false, false, false,
              true},
             Step::stopsBothChatsAndDropsPending},
            {{"hidden", W::queryWindow, false}, Step::closesSelectionBar},
            {{"hidden quick window", W::quickWindowShort, false}, Step::closesSelectionBar},
            {{"the main window", W::queryWindow, true}, Step::hidesMainAndApplication},
            {{"the quick result window", W::quickWindowResult, true}, Step::hidesQuickWindow},
            {{"never the listening window", W::listeningWindow, true, false, false, Popup::none, false, true, true},
             Step::nothing},
        });
}

// The quick window's own system-wide Escape: both chats stop before the
// window hides; with nothing of its own to do it is not taken from the
// program in front.
TEST_F(HotkeyChainTest, QuickWindowEscapeStopsBothChatsBeforeItHides) {
    const QString id = runTask(app->hotkeyOperations->quickWindowSystemHotkeys()).first();
    const FakeHotKeyService::Registration* escape = nullptr;
    for (const auto& r : keys.registrations)
        if (r.hotKey.identifier == id) escape = &r;
    ASSERT_TRUE(escape);
    using W = WindowType;
    const std::vector<std::pair<ChainState, Step>> table = {
        {{"a recording while the quick chat streams", W::quickWindowLong, true, false, false, Popup::none, false, true,
          false, true},
         Step::stopsRecording},
        {{"the quick chat streaming keeps the pending text", W::quickWindowLong, true, false, false, Popup::none, false,
          false, false, true},
         Step::stopsBothChats},
        {{"the main chat streaming under the quick window", W::quickWindowShort, true, false, false, Popup::none, false,
          false, true},
         Step::stopsBothChats},
        {{"the quick result window", W::quickWindowResult, true}, Step::hidesQuickWindow},
        {{"the main window is not its own", W::queryWindow, true}, Step::nothing},
    };
    for (const auto& [state, step] : table) {
        SCOPED_TRACE(state.name);
        setUp(state);
        const Seen before = seen();
        const bool acts = escape->acts();
        EXPECT_EQ(acts, step != Step::nothing);
        if (acts) escape->keyDown(escape->hotKey);
        drainEvents();
        EXPECT_EQ(seen(), after(step, before));
    }
    reset();
}

// Regenerate leaves the answer alone while the Ask-AI list is open.
TEST_F(HotkeyChainTest, RegenerateWaitsForTheAskAiListToClose) {
    const ThreadPtr thread = makeThread(
        "R", {makeItem("u", MessageOwner::user, {makeMessage("mu", MessageOwner::user, {{"messageContent", "Q"}})}),
              makeItem("b", MessageOwner::bot, {makeMessage("mb", MessageOwner::bot, {{"messageContent", "A"}})})});
    chat().changeQueryThreadElement(thread);
    auto answers = [&] { return chat().queryChatElement()->thread->threadItems.last()->messages.size(); };
    for (const bool listOpen : {true, false}) {
        SCOPED_TRACE(listOpen ? "list open" : "list closed");
        setUp({"", WindowType::queryWindow, true, false, true, listOpen ? Popup::askAiList : Popup::none});
        const auto before = answers();
        press("keyR", {"alt"});
        EXPECT_FALSE(index().isSearchBarVisible);
        EXPECT_EQ(answers(), listOpen ? before : before + 1);
        EXPECT_EQ(askAi().getIsAskAiWindowActive(), listOpen);
    }
    reset();
}

TEST_F(HotkeyChainTest, CloseWindowClosesOnlyTheAskAiListThenTakesItsOwnSteps) {
    using W = WindowType;
    runChain(
        "keyW", {"meta"},
        {
            {{"the Ask-AI list over everything", W::queryWindow, true, true, true, Popup::askAiList, true, true, true,
              true},
             Step::closesPopup},
            {{"panel and search bar are not its steps", W::queryWindow, true, true, true, Popup::none, true, true,
              true},
             Step::escapesVoiceTurn},
            {{"a dialog is not the Ask-AI list", W::queryWindow, true, false, false, Popup::dialog, false, true, true},
             Step::stopsRecording},
            {{"a voice turn counts only in the main window", W::quickWindowLong, true, false, false, Popup::none, true,
              true, true},
             Step::stopsRecording},
            {{"the main chat streaming keeps the pending text", W::queryWindow, true, false, false, Popup::none, false,
              false, true},
             Step::stopsBothChats},
            {{"the quick chat streaming", W::quickWindowLong, true, false, false, Popup::none, false, false, false,
              true},
             Step::stopsBothChats},
            {{"the main window", W::queryWindow, true}, Step::hidesMainOnly},
            {{"the quick long window", W::quickWindowLong, true}, Step::hidesQuickWindow},
            {{"the listening window", W::listeningWindow, true}, Step::nothing},
            {{"hidden", W::queryWindow, false}, Step::closesSelectionBar},
            {{"hidden listening window", W::listeningWindow, false}, Step::closesSelectionBar},
        });
}

TEST_F(HotkeysTest, CloseWindowStopsHidesThenClosesTheSelectionBar) {
    registerAll();
    setWindow(WindowType::queryWindow, true);
    quick().streamingStart();
    chat().addMessageToFlow("pending");
    press("keyW", {"meta"});  // (d): both stop, the typing queue is left alone
    EXPECT_FALSE(quick().composeQuickChatElement()->isStreaming);
    EXPECT_EQ(chat().messageFlowText(), "pending");
    EXPECT_TRUE(features().windowFeatures.isShow);
    peer.clear();
    press("keyW", {"meta"});  // (e): hidden without hiding the application
    EXPECT_FALSE(features().windowFeatures.isShow);
    EXPECT_FALSE(hostCalls().contains("hideWindow"));
    peer.clear();
    press("keyW", {"meta"});  // (f)
    EXPECT_EQ(hostCalls(), QStringList{"closeSelectionButton"});
}

TEST_F(HotkeysTest, BaseKeysActOnlyInTheirState) {
    registerAll();
    struct Case {
        const char* name;
        QString key;
        QStringList modifiers;
        std::function<void()> setUp;
        std::function<bool()> acted;
    };
    const std::vector<Case> cases = {
        {"Find opens the thread search",
         "keyF",
         {"meta"},
         [&] { setWindow(WindowType::queryWindow, true, 1, 2); },
         [&] { return index().pageIndex == 0 && index().activeSubIndex == 0; }},
        {"Find closes an open search bar",
         "keyF",
         {"meta"},
         [&] {
             setWindow(WindowType::queryWindow, true, 0);
             index().isSearchBarVisible = true;
         },
         [&] { return !index().isSearchBarVisible && index().pageIndex == 0; }},
        {"Find does nothing hidden",
         "keyF",
         {"meta"},
         [&] { setWindow(WindowType::queryWindow, false, 1, 2); },
         [&] { return index().pageIndex == 0; }},
        {"New Chat on the prompt library with sub-index 0",
         "keyN",
         {"meta"},
         [&] { setWindow(WindowType::queryWindow, true, 2, 0); },
         [&] { return index().pageIndex == 1; }},
        {"New Chat never on the prompt library with a thread open",
         "keyN",
         {"meta"},
         [&] { setWindow(WindowType::queryWindow, true, 2, 3); },
         [&] { return index().pageIndex == 1; }},
    };
    const std::vector<bool> expected = {true, true, false, true, false};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (index().isSearchBarVisible) features().searchBarVisibilityChange();
        cases[i].setUp();
        press(cases[i].key, cases[i].modifiers);
        EXPECT_EQ(cases[i].acted(), expected[i]);
    }
}

TEST_F(HotkeysTest, ShiftReturnInsertsALineFeedAtTheEndOfTheSelection) {
    registerAll();
    setWindow(WindowType::queryWindow, true);
    TextEditingController& field = chat().chatTextController();
    field.setValue({"hello world", 2, 5});  // "llo" selected
    press("enter", {"shift"});
    EXPECT_EQ(field.value(), (TextEditValue{"hello\n world", 6, 6}));
    // No valid selection: nothing is inserted.
    field.setText("abc");
    press("enter", {"shift"});
    EXPECT_EQ(field.text(), "abc");
    // A blank field is not chosen.
    field.setValue({"   ", 3, 3});
    press("enter", {"shift"});
    EXPECT_EQ(field.text(), "   ");
    // The short quick window breaks its own field's line.
    setWindow(WindowType::quickWindowShort, true);
    TextEditingController& quickField = quick().getQuickChatTextEditingController();
    quickField.setValue({"ab", 1, 1});
    press("enter", {"shift"});
    EXPECT_EQ(quickField.value(), (TextEditValue{"a\nb", 2, 2}));
    quickField.setText(QString());
    // On the settings and prompt pages Enter and Shift+Enter stay the focused field's.
    for (int page : {2, 3}) {
        setWindow(WindowType::queryWindow, true, page);
        EXPECT_FALSE(keys.press("enter", {"shift"}));
        EXPECT_FALSE(keys.press("enter"));
    }
    setWindow(WindowType::quickWindowShort, true);
    EXPECT_TRUE(keys.press("enter"));
    // Another control of the window has the focus: both keys are its own.
    setWindow(WindowType::queryWindow, true);
    chat().chatTextController().setText("hello");
    keyboard.focusOther();
    ASSERT_EQ(QApplication::focusWidget(), keyboard.other);
    EXPECT_FALSE(keys.press("enter", {"shift"}));
    EXPECT_FALSE(keys.press("enter"));
}

TEST_F(HotkeysTest, ReturnInTheQuickResultWindowActsOnTheSelectedSection) {
    registerAll();
    // Section 1: an empty quick window for a new question.
    setWindow(WindowType::quickWindowResult, true);
    quick().updateResultSectionToUp();
    press("enter");
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowShort);
    EXPECT_TRUE(features().windowFeatures.isShow);

    // Section 2 without the microphone: only the permission is asked for.
    peer.reply(channels::kPermission, "/checkPermission/microphone", Value(false));
    peer.reply(channels::kPermission, "/requestPermission/microphone", Value(false));
    setWindow(WindowType::quickWindowResult, true);
    quick().updateResultSectionToUp();
    ASSERT_EQ(quick().resultSectionIndex(), 2);
    peer.clear();
    press("enter");
    drainEvents(20);
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowResult);
    for (const QString& m : hostCalls()) EXPECT_TRUE(m.contains("microphone")) << m.toStdString();

    // While the quick chat streams: nothing.
    quick().resetResultSectionIndex();
    quick().updateResultSectionToUp();
    quick().streamingStart();
    press("enter");
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowResult);
    quick().streamingStop();
}

TEST_F(HotkeysTest, OpenWindowKeyFollowsTheWindowsVisibilityAndFocus) {
    struct Case {
        WindowType type;
        bool visible, focused;
        bool shownAfter;
        bool hidesApplication, focuses;
    };
    const std::vector<Case> cases = {
        {WindowType::queryWindow, false, false, true, false, false},
        {WindowType::queryWindow, true, true, false, true, false},
        {WindowType::queryWindow, true, false, true, false, true},
        {WindowType::queryWindow, false, true, false, false, false},
        {WindowType::quickWindowShort, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(int(c.type)).arg(c.visible).arg(c.focused).toStdString());
        setWindow(c.type, c.visible, 2, 3);
        window.visible = c.visible;
        window.hasFocus = c.focused;
        window.log.clear();
        peer.clear();
        const QString threadBefore = chat().queryChatElement()->thread->threadNo;
        runTask(app->hotkeyActions->ovWindowOpenKeyDownFunction());
        drainEvents();
        EXPECT_EQ(features().windowFeatures.isShow, c.shownAfter);
        // Opened (not just focused): on a new chat, on the chat page's first tab.
        const bool opened = c.shownAfter && !c.focuses;
        EXPECT_EQ(chat().queryChatElement()->thread->threadNo != threadBefore, opened);
        EXPECT_EQ(index().pageIndex, opened ? 1 : 2);
        EXPECT_EQ(index().activeSubIndex, opened ? 0 : 3);
        if (opened) {
            EXPECT_EQ(features().windowFeatures.windowType, WindowType::queryWindow);
        }
        EXPECT_EQ(hostCalls().contains("hideWindow"), c.hidesApplication);
        if (c.focuses) {
            EXPECT_TRUE(window.log.contains("focus()"));
        }
    }
    // Nothing while listening.
    setWindow(WindowType::listeningWindow, false);
    window.visible = false;
    runTask(app->hotkeyActions->ovWindowOpenKeyDownFunction());
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::listeningWindow);
}

// The text-action key asks for accessibility first; granted in that dialog,
// the key-up has already come and gone, so the key-down sends the prompts.
TEST_F(HotkeysTest, TextActionGrantedDuringThePressStillSendsThePrompts) {
    setWindow(WindowType::queryWindow, false);
    auto& accesses = *app->accesses;
    for (const bool grantedBefore : {false, true}) {
        SCOPED_TRACE(grantedBefore ? "granted before" : "granted in the dialog");
        peer.clear();
        accesses.isAccessibilityGranted = grantedBefore;
        peer.reply(channels::kPermission, "/checkPermission/accessibility", Value(grantedBefore));
        peer.reply(channels::kPermission, "/sendRequest/accessibility", Value(true));
        runTask(app->hotkeyActions->textActionKeyDownFunction());
        drainEvents();
        EXPECT_TRUE(hostCalls().contains("selectedBarActive"));
        EXPECT_EQ(hostCalls().contains("sendDataToHost"), !grantedBefore);
    }
}

// The selection is read from the program in front: with our window shown,
// only once the window has had 200 ms to go.
TEST_F(HotkeysTest, TextActionAsksForTheSelectionBarOnceTheWindowHasGone) {
    VirtualTimeOn virtualTime(rootClock);
    app->accesses->isAccessibilityGranted = true;
    peer.reply(channels::kPermission, "/checkPermission/accessibility", Value(true));
    auto barRequests = [&] { return hostCalls().count("selectedBarActive"); };
    const struct {
        bool shown;
        WindowToOpen opens;
    } cases[] = {{false, WindowToOpen::newChat}, {true, WindowToOpen::newChat}, {true, WindowToOpen::recent}};
    for (const auto& c : cases) {
        const bool shown = c.shown;
        SCOPED_TRACE(std::string(shown ? "shown" : "hidden") + (c.opens == WindowToOpen::recent ? ", recent" : ""));
        setWindowToOpen(c.opens);
        setWindow(WindowType::queryWindow, shown, 2, 3);
        peer.clear();
        runTask(app->hotkeyActions->textActionKeyDownFunction());
        drainEvents();
        EXPECT_FALSE(features().windowFeatures.isShow);
        // The window that went comes back on a new chat's page, or as it was for "recent".
        const bool toNewChat = shown && c.opens == WindowToOpen::newChat;
        EXPECT_EQ(index().pageIndex, toNewChat ? 1 : 2);
        EXPECT_EQ(index().activeSubIndex, toNewChat ? 1 : 3);
        EXPECT_EQ(barRequests(), shown ? 0 : 1);
        virtualTime.clock.advance(std::chrono::milliseconds(199));
        drainEvents();
        EXPECT_EQ(barRequests(), shown ? 0 : 1);
        virtualTime.clock.advance(std::chrono::milliseconds(1));
        drainEvents();
        EXPECT_EQ(barRequests(), 1);
    }
}

// The capture key: a shown main window goes away while the user picks the
// region (so it is not in the picture) and comes back with the picture on
// its field; from a hidden window the picture starts a new chat. A
// cancelled capture brings back the window that was up, on its page and tab.
TEST_F(HotkeysTest, CaptureKeyHidesTheWindowForTheCaptureAndBringsThePictureToTheChat) {
    auto& swipable = *app->swipable;
    FakeScreenCapturer capturer;
    const struct {
        bool shown;
        bool picture;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown ? "shown" : "hidden") + (c.picture ? ", a picture" : ", cancelled"));
        setWindow(WindowType::queryWindow, c.shown, 1, 2);
        const QString threadBefore = chat().queryChatElement()->thread->threadNo;
        if (c.picture) {
            capturer.image = QImage(2, 2, QImage::Format_RGB32);
            capturer.image->fill(Qt::blue);
        } else {
            capturer.image.reset();
        }
        swipable.resetSwipableClipboardContentItem();
        runTask(app->hotkeyActions->visionKeyDownFunction());
        drainEvents();
        EXPECT_EQ(features().windowFeatures.isShow, c.picture || c.shown);
        if (!c.picture) {
            EXPECT_TRUE(swipable.getSwipableVisionContents().value_or(QStringList{}).isEmpty());
            EXPECT_EQ(index().pageIndex, 1);
            EXPECT_EQ(index().activeSubIndex, 2);
            continue;
        }
        EXPECT_EQ(swipable.getSwipableVisionContents().value_or(QStringList{}).size(), 1);
        // From a hidden window a new chat takes it, on the chat page's first tab.
        EXPECT_EQ(chat().queryChatElement()->thread->threadNo != threadBefore, !c.shown);
        if (!c.shown) {
            EXPECT_EQ(index().pageIndex, 1);
            EXPECT_EQ(index().activeSubIndex, 0);
        }
    }
}

// The listening window's Escape ends the recording and leaves the main
// window hidden on the new chat's tab.
TEST_F(HotkeysTest, ListeningEscapeStopsTheRecordingAndHidesOnTheNewChat) {
    registerAll();
    const QStringList ids = runTask(app->hotkeyOperations->listeningScreenSystemHotkeys());
    const FakeHotKeyService::Registration* escape = nullptr;
    for (const auto& r : keys.registrations)
        if (r.hotKey.identifier == ids.last()) escape = &r;
    ASSERT_TRUE(escape);
    auto& recorder = *app->recorder;
    ASSERT_TRUE(runTask(recorder.audioRecordStart()).has_value());
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        setWindow(WindowType::listeningWindow, shown, 2, 3);
        ASSERT_TRUE(escape->acts());
        escape->keyDown(escape->hotKey);
        drainEvents();
        EXPECT_EQ(features().windowFeatures.windowType, WindowType::queryWindow);
        EXPECT_FALSE(features().windowFeatures.isShow);
        EXPECT_EQ(index().pageIndex, 1);
        EXPECT_EQ(index().activeSubIndex, 0);
    }
    EXPECT_FALSE(recorder.isRecording());
    setWindow(WindowType::queryWindow, true);
    EXPECT_FALSE(escape->acts());
}

TEST_F(HotkeysTest, PromptHotkeyBranches) {
    const PromptModel prompt = backendUser().userPrompts[1];
    // Either chat streaming: nothing at all.
    setWindow(WindowType::queryWindow, true, 2, 3);
    quick().streamingStart();
    runTask(app->hotkeyActions->promptHotkeyFunction(prompt));
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_TRUE(peer.calls().empty());
    quick().streamingStop();

    // Otherwise the window hides and the front selection is asked for; an
    // empty one ends it there.
    peer.reply(channels::kWindowOperation, "textActionsDirectlyPrompts", Value("  "));
    window.hasFocus = false;
    const QString threadNo = chat().queryChatElement()->thread->threadNo;
    runTask(app->hotkeyActions->promptHotkeyFunction(prompt));
    drainEvents();
    EXPECT_FALSE(features().windowFeatures.isShow);
    EXPECT_EQ(index().pageIndex, 1);
    EXPECT_EQ(index().activeSubIndex, 0);
    EXPECT_TRUE(hostCalls().contains("textActionsDirectlyPrompts"));
    EXPECT_EQ(chat().queryChatElement()->thread->threadNo, threadNo);

    // A selection comes back in a new chat, shown on the chat page's first tab.
    peer.reply(channels::kWindowOperation, "textActionsDirectlyPrompts", Value("the selected words"));
    setWindow(WindowType::queryWindow, false, 2, 3);
    runTask(app->hotkeyActions->promptHotkeyFunction(prompt));
    drainEvents();
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_EQ(index().pageIndex, 1);
    EXPECT_EQ(index().activeSubIndex, 0);
    EXPECT_NE(chat().queryChatElement()->thread->threadNo, threadNo);

    // The focused quick result: the quick answer goes on with the prompt,
    // no selection is read.
    peer.clear();
    setWindow(WindowType::quickWindowResult, true);
    window.hasFocus = true;
    runTask(app->hotkeyActions->promptHotkeyFunction(prompt));
    drainEvents();
    EXPECT_FALSE(hostCalls().contains("textActionsDirectlyPrompts"));
}

// A command-line action is a whole press of its hotkey, the key-down and then
// the key-up; a name that is not one runs nothing.
TEST_F(HotkeysTest, CommandLineActionsPressTheirHotkeyDownThenUp) {
    auto& accesses = *app->accesses;
    accesses.isAccessibilityGranted = true;
    peer.reply(channels::kPermission, "/checkPermission/accessibility", Value(true));
    setWindow(WindowType::queryWindow, false);
    peer.clear();
    EXPECT_FALSE(app->hotkeyActions->runCommandLineAction("no-such-action"));
    drainEvents();
    EXPECT_TRUE(peer.calls().empty());
    EXPECT_FALSE(features().windowFeatures.isShow);

    EXPECT_TRUE(app->hotkeyActions->runCommandLineAction("quick-chat"));
    drainEvents();
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowShort);
    EXPECT_TRUE(features().windowFeatures.isShow);

    // The text action's key-down asks for the selection bar, its key-up sends the prompts.
    setWindow(WindowType::queryWindow, false);
    peer.clear();
    EXPECT_TRUE(app->hotkeyActions->runCommandLineAction("text-action"));
    drainEvents();
    const QStringList calls = hostCalls();
    ASSERT_TRUE(calls.contains("selectedBarActive")) << calls.join(' ').toStdString();
    ASSERT_TRUE(calls.contains("sendDataToHost")) << calls.join(' ').toStdString();
    EXPECT_LT(calls.indexOf("selectedBarActive"), calls.indexOf("sendDataToHost"));
    EXPECT_TRUE(events.contains("Open Text Actions"));
}

TEST_F(HotkeysTest, ScreenSetsActOnlyWhileTheirWindowIsUpAndGoWhenItCloses) {
    registerAll();
    const QStringList quickIds = runTask(app->hotkeyOperations->quickWindowSystemHotkeys());
    const QStringList resultIds = runTask(app->hotkeyOperations->quickLongScreenWindowSystemHotkeys());
    ASSERT_EQ(resultIds.size(), 3);
    // Escape is the base set's too (first registered, in-app); look at the system one.
    const FakeHotKeyService::Registration* quickEscape = nullptr;
    for (const auto& r : keys.registrations)
        if (r.hotKey.identifier == quickIds.first()) quickEscape = &r;
    ASSERT_TRUE(quickEscape);
    setWindow(WindowType::queryWindow, true);
    EXPECT_FALSE(quickEscape->acts());  // goes on to the program in front
    setWindow(WindowType::quickWindowLong, true);
    EXPECT_TRUE(quickEscape->acts());

    // Ctrl+V on the result window writes "" back when there is no request text, and hides.
    setWindow(WindowType::quickWindowResult, true);
    peer.clear();
    press("keyV", {"meta"});
    ASSERT_FALSE(peer.calls().empty());
    EXPECT_EQ(peer.calls().front().method, "setInlineDataToTextField");
    EXPECT_EQ(peer.calls().front().arguments, Value(engine::ValueMap{{"requestText", ""}}));
    EXPECT_FALSE(features().windowFeatures.isShow);
    // Hidden, Ctrl+V and Ctrl+C are not ours.
    EXPECT_FALSE(keys.press("keyV", {"meta"}));
    EXPECT_FALSE(keys.press("keyC", {"meta"}));

    runTask(app->hotkeyOperations->removeScreenHotkeys(quickIds + resultIds));
    EXPECT_EQ(described(keys), kBaseSet);
}

TEST(HotkeyDefaults, RefusesDefaultsByPositionAndBlockedKeysAlways) {
    struct Case {
        const char* key;
        QStringList modifiers;
        QString result;
    };
    const std::vector<Case> cases = {
        {"keyN", {"meta"}, "New Chat"},
        {"tab", {"control"}, "Chat Move To Right"},
        {"tab", {"control", "shift"}, "no-match"},  // stored shift, control: never matches a recording
        {"keyZ", {"shift", "meta"}, "no-match"},    // Apple Redo is stored meta, shift
        {"keyZ", {"meta"}, "Apple Undo"},
        {"keyR", {"alt"}, "Regenerate"},
        {"keyR", {"shift", "alt"}, "no-match"},
        {"digit2", {"alt"}, "Starter Element 2"},
        {"digit9", {"meta"}, "Route To 9 Thread"},
        {"enter", {}, "no-match"},  // entries without modifiers never match
        {"keyK", {"control", "shift", "alt"}, "no-match"},
        {"backquote", {"meta"}, "Blocked Key"},
        {"add", {"control", "shift", "alt", "meta"}, "Blocked Key"},
        {"numpadMultiply", {}, "Blocked Key"},
    };
    ASSERT_EQ(HotkeyOperations::defaultHotkeys().size(), 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(HotkeyOperations::defaultHotkeySimilarityCheck(
                      platform::makeHotKey(c.key, c.modifiers, platform::HotKeyScope::system)),
                  c.result);
    }
}

class RecordDialogTest : public HotkeysTest {
protected:
    RecordDialogTest() {
        windowView.resize(600, 400);
        chip = new QWidget(&windowView);
        chip->setGeometry(400, 300, 80, 24);
        windowView.show();
    }
    HotkeyRecordDialog* open(std::optional<QString> current, HotkeyType type) {
        runTask(app->hotkeyOperations->showHotkeySaveDialog(chip, current, type));
        drainEvents();
        const auto routes = PopupService::routes(chip);
        return routes.isEmpty() ? nullptr : qobject_cast<HotkeyRecordDialog*>(routes.last()->content());
    }
    bool dialogOpen() {
        for (PopupRoute* r : PopupService::routes(chip))
            if (r->isOpen() && qobject_cast<HotkeyRecordDialog*>(r->content())) return true;
        return false;
    }
    int refreshes() const { return int(hostCalls().count("hotkeyRegisterRefreshMacSide")); }
    QList<UserHotkey> stored() { return users().orviUser()->userHotkeys; }
    QStringList storedTexts() {
        QStringList texts;
        for (const auto& h : stored()) texts << h.hotkeyMacro;
        return texts;
    }

    QWidget windowView;
    QWidget* chip;
};

// A settings page's hotkey chip opens the recorder beside itself.
TEST_F(RecordDialogTest, AHotkeyChipOpensTheRecorder) {
    registerAll(backendUser().userHotkeys);
    app->hotkeyOperations->openRecordDialogFrom(chip, HotkeyType::quickChat);
    drainEvents();
    EXPECT_TRUE(dialogOpen());
    PopupService::closeAll(chip);
    drainEvents();
}

TEST_F(RecordDialogTest, RefusalsStoreNothingAndNameTheMatch) {
    registerAll(backendUser().userHotkeys);
    ASSERT_FALSE(keys.registrations.empty());
    const QStringList before = storedTexts();
    struct Case {
        const char* key;
        QStringList modifiers;
        QString title;
    };
    for (const Case& c : {Case{"keyN", {"meta"}, "You can't use the New Chat Hotkey."},
                          Case{"backquote", {"shift", "alt"}, "You can't use the Blocked Key Hotkey."}}) {
        SCOPED_TRACE(c.key);
        peer.clear();
        HotkeyRecordDialog* dialog = open(std::nullopt, HotkeyType::quickChat);
        ASSERT_TRUE(dialog);
        // Nothing is registered while it is open.
        EXPECT_TRUE(keys.registrations.empty());
        // A bare key is ignored and recording goes on.
        emit dialog->recorder()->hotKeyRecorded(platform::makeHotKey("keyN", {}, platform::HotKeyScope::system));
        drainEvents();
        EXPECT_TRUE(dialogOpen());
        emit dialog->recorder()->hotKeyRecorded(
            platform::makeHotKey(c.key, c.modifiers, platform::HotKeyScope::system));
        drainEvents();
        EXPECT_FALSE(dialogOpen());
        auto* alert = windowView.findChild<QLabel*>("HotkeyRefusal");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), c.title);
        EXPECT_EQ(storedTexts(), before);
        EXPECT_EQ(shortcutRequests, 0);
        EXPECT_EQ(refreshes(), 1);  // the closing's
        PopupService::closeAll(chip);
        drainEvents();
        delete alert;
    }
}

// Where KDE's shortcut service holds the keys, a key another program's
// shortcut holds is refused as a conflict before anything is stored.
TEST_F(RecordDialogTest, AKeyTheDesktopGivesToAnotherProgramIsRefusedAsAConflict) {
    KGlobalAccelStandIn desktop;
    ASSERT_TRUE(desktop.start());
    desktop.holdElsewhere((Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Q).toCombined());
    auto inApp = std::make_unique<FakeHotKeyService>();
    platform::KGlobalAccelHotKeyService kde(QDBusConnection::sessionBus(), *inApp);
    hotKeySlot.target = &kde;
    const QStringList before = storedTexts();
    struct Case {
        QStringList modifiers;
        QString refusal;  // empty: stored
    };
    for (const Case& c : {Case{{"meta", "alt", "shift"},
                               "You can't use this hotkey: the key combination Ctrl+Alt+Shift+Q is taken by another "
                               "program."},
                          Case{{"meta", "alt"}, ""}}) {
        SCOPED_TRACE(c.modifiers.join("+").toStdString());
        HotkeyRecordDialog* dialog = open(std::nullopt, HotkeyType::quickChat);
        ASSERT_TRUE(dialog);
        emit dialog->recorder()->hotKeyRecorded(
            platform::makeHotKey("keyQ", c.modifiers, platform::HotKeyScope::system));
        ASSERT_TRUE(waitUntil([&] { return !dialogOpen(); }));
        auto* alert = windowView.findChild<QLabel*>("HotkeyRefusal");
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(shortcutRequests, 1);
            EXPECT_NE(storedTexts(), before);
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->text(), c.refusal);
            EXPECT_EQ(storedTexts(), before);
            EXPECT_EQ(shortcutRequests, 0);
            delete alert;
        }
        PopupService::closeAll(chip);
        drainEvents();
    }
    runTask(kde.unregisterAll());
    inApp.reset();
    hotKeySlot.target = &keys;
}

TEST_F(RecordDialogTest, ThePopOverSaysWhatToPressAndEscapeAloneClosesItWithoutAChange) {
    const auto before = storedTexts();
    HotkeyRecordDialog* dialog = open(std::nullopt, HotkeyType::quickChat);
    ASSERT_TRUE(dialog);
    auto* hint = dialog->findChild<QLabel*>("HotkeyRecordHint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), "Press a key with Ctrl, Alt, Shift or Super. Esc cancels.");
    // Escape with a modifier is a combination like any other; alone it cancels.
    QTest::keyClick(dialog->recorder(), Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(storedTexts(), before);
    EXPECT_EQ(shortcutRequests, 0);
    EXPECT_EQ(refreshes(), 1);  // the hotkeys come back
}

// The recorder shows when it records (a red dot, "Recording" for a screen
// reader) and writes keys in the one order of every label: the combination
// it stores as Shift, Alt, Ctrl reads "Ctrl+Alt+Shift+K", as Settings and
// the tray write theirs.
TEST_F(RecordDialogTest, TheRecorderShowsThatItRecordsAndWritesKeysInOneOrder) {
    auto redPixels = [](QWidget* w) {
        const QImage img = w->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == platform::HotKeyRecorder::kRecordingColour) ++n;
        return n;
    };
    struct Row {
        std::optional<QString> current;
        QString keys;
    };
    for (const Row& r : {Row{hotkeyText("keyK", {"shift", "alt", "meta"}), "Ctrl+Alt+Shift+K"},
                         Row{std::nullopt, QString()}}) {
        SCOPED_TRACE(r.keys.toStdString());
        HotkeyRecordDialog* dialog = open(r.current, HotkeyType::quickChat);
        ASSERT_TRUE(dialog);
        platform::HotKeyRecorder* recorder = dialog->recorder();
        EXPECT_EQ(recorder->text(), r.keys);
        windowView.activateWindow();
        QApplication::setActiveWindow(&windowView);
        recorder->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return recorder->hasFocus(); }));
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_EQ(recorder->accessibleDescription(), r.keys.isEmpty() ? "Recording" : "Recording, " + r.keys);
        EXPECT_GT(redPixels(recorder), 20);
        recorder->clearFocus();
        drainEvents();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(recorder->accessibleDescription(), r.keys);
        EXPECT_EQ(redPixels(recorder), 0);
        PopupService::closeAll(chip);
        drainEvents();
    }
}

TEST_F(RecordDialogTest, ASavedHotkeyDisplacesTheSameCombinationAndIsSentThenRefreshed) {
    // The quick-chat key takes the open-window key's combination.
    const QString ctrlO = hotkeyText("keyO", {"shift", "alt"});
    OrviUser user = backendUser();
    user.userHotkeys = {{HotkeyType::ovWindowOpen, ctrlO}, {HotkeyType::quickChat, hotkeyText("keyQ", {"meta"})}};
    users().changeUser(std::make_shared<OrviUser>(user));
    drainEvents();
    peer.clear();

    HotkeyRecordDialog* dialog = open(hotkeyText("keyQ", {"meta"}), HotkeyType::quickChat);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->recorder()->text(), "Ctrl+Q");
    emit dialog->recorder()->hotKeyRecorded(
        platform::makeHotKey("keyO", {"shift", "alt"}, platform::HotKeyScope::system));
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen(); }));
    drainEvents();
    EXPECT_EQ(shortcutRequests, 1);
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].hotkeyType, HotkeyType::quickChat);
    const auto macro = HotkeyMacro::fromText(stored()[0].hotkeyMacro);
    ASSERT_TRUE(macro);
    EXPECT_EQ(macro->keyCode, "keyO");
    EXPECT_EQ(macro->modifiers, (QStringList{"shift", "alt"}));
    EXPECT_EQ(macro->scope, "system");
    // After the save and when the pop-up closes.
    EXPECT_EQ(refreshes(), 2);
}

TEST_F(RecordDialogTest, ClearRemovesOnlyTheEntryWithExactlyThatText) {
    const QString current = hotkeyText("keyQ", {"meta"});
    OrviUser user = backendUser();
    user.userHotkeys = {{HotkeyType::quickChat, current},
                        {HotkeyType::quickChat, HotkeyMacro{"keyQ", {"meta"}, "other-id", "system"}.toText()}};
    users().changeUser(std::make_shared<OrviUser>(user));
    drainEvents();
    peer.clear();

    HotkeyRecordDialog* dialog = open(current, HotkeyType::quickChat);
    ASSERT_TRUE(dialog);
    emit dialog->clearRequested();
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen(); }));
    drainEvents();
    EXPECT_EQ(shortcutRequests, 1);
    ASSERT_EQ(stored().size(), 1);
    EXPECT_TRUE(stored()[0].hotkeyMacro.contains("other-id"));
    EXPECT_EQ(refreshes(), 2);

    // Without a current hotkey the dialog says it is recording.
    HotkeyRecordDialog* fresh = open(std::nullopt, HotkeyType::visionHotkey);
    ASSERT_TRUE(fresh);
    bool recording = false;
    for (auto* label : fresh->findChildren<QLabel*>()) recording |= label->text() == "Recording...";
    EXPECT_TRUE(recording);
}

TEST_F(HotkeysTest, QuickAndListeningKeysComeWithTheirWindowAndGoWithIt) {
    VirtualTimeOn virtualTime(rootClock);
    VirtualClock& clock = virtualTime.clock;
    registerAll();
    auto systemKeys = [&] {
        QStringList out;
        for (const auto& r : keys.registrations)
            if (r.hotKey.scope == platform::HotKeyScope::system) out << FakeHotKeyService::describe(r.hotKey);
        return out;
    };
    // The library's own watcher (registered with the controllers) does the work.
    features().setQuickWindow(true, WindowType::quickWindowShort);
    drainEvents();
    EXPECT_TRUE(systemKeys().isEmpty());  // 200 ms later
    clock.advance(std::chrono::milliseconds(200));
    drainEvents();
    EXPECT_EQ(systemKeys(), QStringList{"escape"});

    // The result screen adds its keys; hiding the window takes them all away.
    features().setQuickWindow(true, WindowType::quickWindowResult);
    clock.advance(std::chrono::milliseconds(200));
    drainEvents();
    EXPECT_EQ(systemKeys(), (QStringList{"escape", "meta+keyV", "meta+keyC", "alt+keyR"}));
    features().setQuickWindow(false, WindowType::quickWindowShort);
    drainEvents();
    EXPECT_TRUE(systemKeys().isEmpty());
    EXPECT_EQ(described(keys), kBaseSet);

    // A window that goes before its 200 ms never takes the keys, not even
    // for a moment.
    keys.calls.clear();
    features().setListeningWindow(nullptr, ListeningScreenCreator::direct);
    drainEvents();
    features().setQueryWindow(1, false, 0);
    clock.advance(std::chrono::milliseconds(200));
    drainEvents();
    EXPECT_TRUE(systemKeys().isEmpty());
    EXPECT_EQ(keys.calls, QStringList{});
}
