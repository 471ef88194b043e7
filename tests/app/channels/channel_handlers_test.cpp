// The library's receivers of the host's calls, against a recording host peer,
// the fake window manager and hotkey service, and a loopback update feed.

#include <QApplication>
#include <QClipboard>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "platform/updater/updater.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/utils/channels/window_operation_channel_method.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_hotkey_service.h"

using namespace orvina;
using namespace orvina::test;
using engine::MethodResponse;
using engine::Value;
using engine::ValueList;

namespace {

// Records what the updater would show instead of opening dialogs.
class RecordingNotice final : public platform::UpdateNotice {
public:
    explicit RecordingNotice(QStringList& shown) : _shown(shown) {}
    void showUpdateAvailable(const platform::UpdateCheckResult& r) override {
        _shown << "available " + r.latestVersion;
    }
    void showUpToDate(const platform::UpdateCheckResult& r) override { _shown << "upToDate " + r.currentVersion; }
    void showFailure(const QString&) override { _shown << "failure"; }

private:
    QStringList& _shown;
};

class ChannelHandlersTest : public FakeAudioFirst, public LaunchFixture {
protected:
    ChannelHandlersTest() : updater(wallClock, std::make_unique<RecordingNotice>(notices), "1.0.0") {
        platform::setUpdater(&updater);
        windowOperations.channelMethod(window);
    }
    ~ChannelHandlersTest() override {
        drainEvents();
        platform::setUpdater(nullptr);
    }

    WindowFeaturesController& features() { return *app->windowFeatures; }
    OrviUserController& users() { return *app->users; }

    void signIn() {
        users().changeUser(std::make_shared<OrviUser>(backendUser()));
        app->isLogged->updateIsLogged(true);
        drainEvents();
        peer.clear();
        window.log.clear();
    }

    // Sends a host call and waits for its answer.
    MethodResponse call(const QString& channel, const QString& method, const Value& arguments = {}) {
        std::optional<MethodResponse> answer;
        peer.send(channel, method, arguments, [&](const MethodResponse& r) { answer = r; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << method.toStdString();
        drainEvents();
        return answer.value_or(MethodResponse::notImplemented());
    }
    MethodResponse windowCall(const QString& method, const Value& arguments = {}) {
        return call(channels::kWindowOperation, method, arguments);
    }
    std::vector<QString> sentOn(const QString& channel) const {
        std::vector<QString> methods;
        for (const auto& c : peer.calls())
            if (c.channel == channel) methods.push_back(c.method);
        return methods;
    }

    WindowOperationChannelMethod windowOperations{
        *app->host,         *app->isLogged,     *app->windowFeatures, *app->users,
        *app->inlineWriter, app->hotkeyActions, app->hotkeyOperations};
    QStringList notices;
    platform::SystemClock wallClock;
    platform::Updater updater;
};

bool answeredNull(const MethodResponse& r) { return r.isSuccess() && r.value.isNull(); }

ValueList fiveTexts(const QString& first, const QString& second, const QString& selected) {
    return {Value(first), Value(second), Value(QString()), Value(QString()), Value(selected)};
}

}  // namespace

TEST_F(ChannelHandlersTest, EveryWindowOperationIsAnsweredWithNullAndActsOnItsOwnWindow) {
    // Signed out, the tray's "Open" brings up the sign-in window.
    EXPECT_TRUE(answeredNull(windowCall("sBar/Show")));
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::loginWindow);

    signIn();
    const struct {
        const char* method;
        WindowType type;
        bool shown;
        int page;
    } cases[] = {
        {"sBar/Show", WindowType::queryWindow, true, 1},  // "New Chat" is the default window to open
        {"sBar/quickChat", WindowType::quickWindowShort, true, 1},
        {"sBar/openSettings", WindowType::queryWindow, true, 3},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(answeredNull(windowCall(c.method))) << c.method;
        EXPECT_EQ(features().windowFeatures.windowType, c.type) << c.method;
        EXPECT_EQ(features().windowFeatures.isShow, c.shown) << c.method;
        EXPECT_EQ(features().windowFeatures.indexModel->pageIndex, c.page) << c.method;
    }

    // The main window up and focused: "Open" hides it and the application.
    window.visible = true;
    window.hasFocus = true;
    peer.clear();
    EXPECT_TRUE(answeredNull(windowCall("sBar/Show")));
    EXPECT_FALSE(features().windowFeatures.isShow);
    EXPECT_EQ(sentOn(channels::kWindowOperation).back(), "hideWindow");

    // Unknown names, the test call and the prompt menu's echo.
    peer.clear();
    EXPECT_TRUE(answeredNull(windowCall("no/such/method", ValueList{Value(1)})));
    EXPECT_TRUE(answeredNull(windowCall("spotWindow/test", ValueList{Value("x")})));
    EXPECT_TRUE(sentOn(channels::kWindowOperation).empty());
    EXPECT_TRUE(answeredNull(windowCall("textActionsPromptMenu")));
    EXPECT_EQ(sentOn(channels::kWindowOperation), std::vector<QString>{"textActionsPromptMenu"});

    // A call whose handling fails is answered with the failure, naming only the method.
    window.failOn = "destroy";
    const MethodResponse failed = windowCall("sBar/quitApp");
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.errorCode, "windowOperationFailed");
    EXPECT_EQ(failed.errorMessage, "sBar/quitApp could not be handled");
}

TEST_F(ChannelHandlersTest, QuickVoiceWithoutTheMicrophoneOnlyAsksForIt) {
    signIn();
    peer.reply(channels::kPermission, "/checkPermission/microphone", Value(false));
    peer.reply(channels::kPermission, "/sendRequest/microphone", Value(false));
    const WindowType before = features().windowFeatures.windowType;
    EXPECT_TRUE(answeredNull(windowCall("sBar/quickVoice")));
    ASSERT_TRUE(waitUntil([&] { return sentOn(channels::kPermission).size() == 2; }));
    EXPECT_EQ(sentOn(channels::kPermission),
              (std::vector<QString>{"/checkPermission/microphone", "/sendRequest/microphone"}));
    EXPECT_EQ(features().windowFeatures.windowType, before);

    // Granted: the clipboard is emptied, the recording starts and the
    // listening window comes up.
    app->accesses->isMicrophoneGranted = true;
    QApplication::clipboard()->setText("kept?");
    EXPECT_TRUE(answeredNull(windowCall("sBar/quickVoice")));
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::listeningWindow);
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    EXPECT_EQ(audio.state().starts.size(), 1u);
}

TEST_F(ChannelHandlersTest, QuitDestroysTheWindowAndTheRefreshRegistersTheUsersHotkeys) {
    signIn();
    EXPECT_TRUE(answeredNull(windowCall("sBar/quitApp")));
    EXPECT_TRUE(window.log.contains("destroy()"));

    hotkeys.registered.clear();
    EXPECT_TRUE(answeredNull(windowCall("hotkeyRegisterRefreshAppSide", ValueList{})));
    // The quick-chat key and the prompt's key; the unreadable hotkey is skipped.
    EXPECT_TRUE(hotkeys.registered.contains("register meta+keyQ system"));
    EXPECT_TRUE(hotkeys.registered.contains("register alt+shift+keyP system"));
}

TEST_F(ChannelHandlersTest, InlineDataMergesPresentTextsAndKeepsTheHeldOnesForAbsentItems) {
    auto& inline_ = *app->inlineWriter;
    EXPECT_TRUE(answeredNull(windowCall("setInlineData", ValueList{Value("Hello world"), Value("world"), Value("")})));
    EXPECT_EQ(inline_.inlineDataModel(), (InlineDataModel{"Hello world", "world", ""}));
    // A missing or non-text item keeps what is held.
    EXPECT_TRUE(answeredNull(windowCall("setInlineData", ValueList{Value(), Value("new")})));
    EXPECT_EQ(inline_.inlineDataModel(), (InlineDataModel{"Hello world", "new", ""}));
    // Each item absent, empty or present, the selection's too, over the same held texts.
    const struct {
        const char* name;
        ValueList items;
        InlineDataModel expected;
    } rows[] = {
        {"selection absent", {Value("Other"), Value(), Value("R")}, {"Other", "world", "R"}},
        {"all absent", {Value(), Value(), Value()}, {"Hello world", "world", "R0"}},
        {"only the field", {Value("Other")}, {"Other", "world", "R0"}},
        {"all empty", {Value(""), Value(""), Value("")}, {"", "", ""}},
        {"all present", {Value("Other"), Value("her"), Value("R")}, {"Other", "her", "R"}},
    };
    for (const auto& row : rows) {
        inline_.updateInlineDataModel({"Hello world", "world", "R0"});
        EXPECT_TRUE(answeredNull(windowCall("setInlineData", row.items))) << row.name;
        EXPECT_EQ(inline_.inlineDataModel(), row.expected) << row.name;
    }

    const struct {
        InlineDataModel held;
        QString answer;
        QString request;
    } cases[] = {
        {{"Hello world", "world", {}}, "there", "Hello there"},
        {{"a b a", "a", {}}, "X", "X b a"},                // the first occurrence
        {{"", "world", {}}, "there", "there"},             // field unreadable
        {{"Hello World", "world", {}}, "there", "there"},  // case differs
        {{{}, {}, {}}, "there", "there"},                  // before any capture
        {{"pay $1", "$1", {}}, "\\1 $2", "pay \\1 $2"},    // inserted literally
    };
    for (const auto& c : cases) {
        InlineWriterController writer;
        writer.updateInlineDataModel(c.held);
        writer.inlineDataResult(c.answer);
        EXPECT_EQ(writer.inlineDataModel().requestText, c.request) << c.answer.toStdString();
    }
}

TEST_F(ChannelHandlersTest, CheckForUpdatesAsksTheFeedWithTheUserNumberAndTellsTheUser) {
    std::vector<std::string> queries;
    server.server().Get("/update", [&](const httplib::Request& req, httplib::Response& res) {
        queries.push_back(req.get_param_value("userNo"));
        res.set_content(R"({"version":"1.2.0","url":"https://example.org/download","notes":"n"})", "application/json");
    });
    platform::Env::loadFromMap({{"OV_SYSTEM_UPDATE_API_URL", server.baseUrl() + "/update"}});
    RestApiConstants::resetCache();

    // No user: nothing reaches the feed, and the answer is still null.
    EXPECT_TRUE(answeredNull(windowCall("sBar/checkForUpdates")));
    EXPECT_TRUE(queries.empty());
    EXPECT_TRUE(notices.isEmpty());

    signIn();
    auto user = std::make_shared<OrviUser>(backendUser());
    user->userNo = "A1&x=2";  // encoded, cannot add a query item
    users().changeUser(user);
    EXPECT_TRUE(answeredNull(windowCall("sBar/checkForUpdates")));
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], "A1&x=2");
    EXPECT_EQ(notices, QStringList{"available 1.2.0"});
    EXPECT_EQ(updater.scheduledCheckInterval(), std::chrono::seconds(3600));
}

TEST_F(ChannelHandlersTest, ButtonActionsNeedTheSelectedTextBeforeAnythingHappens) {
    signIn();
    app->buttonActions->channelMethod();
    auto& clipboard = *app->clipboard;
    clipboard.updateClipboard("before");

    // Four items: refused, no clipboard change, the selection bar stays.
    const MethodResponse refused = call(channels::kButtonAction, "buttonAction/TextActionWrite",
                                        ValueList{Value("a"), Value("b"), Value("c"), Value("d")});
    EXPECT_TRUE(refused.isError());
    EXPECT_EQ(clipboard.clipboardText, "before");
    EXPECT_TRUE(sentOn(channels::kWindowOperation).empty());
    EXPECT_EQ(crashes.messages.size(), 1u);

    // An unknown action still stores the selection and closes the bar.
    EXPECT_TRUE(answeredNull(call(channels::kButtonAction, "buttonAction/Other", fiveTexts("", "", "sel"))));
    EXPECT_EQ(clipboard.clipboardText, "sel");
    EXPECT_EQ(sentOn(channels::kWindowOperation), std::vector<QString>{"closeSelectionButton"});
}

TEST_F(ChannelHandlersTest, WriteAndPromptMenuPutTheSelectionIntoTheirInputs) {
    signIn();
    app->buttonActions->channelMethod();
    auto& queryChat = *app->queryChat;
    auto& quickChat = *app->quickChat;

    EXPECT_TRUE(answeredNull(
        call(channels::kButtonAction, "buttonAction/TextActionWrite", fiveTexts("action", "Write", "picked text"))));
    EXPECT_EQ(queryChat.chatTextController().text(), "picked text");
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_EQ(features().windowFeatures.indexModel->pageIndex, 1);
    EXPECT_EQ(features().windowFeatures.indexModel->activeSubIndex, 0);

    // The prompt menu: a known prompt, then a typed one ("customPrompt").
    app->inlineWriter->updateInlineDataModel({"", "the selection", ""});
    const struct {
        QString id;
        QString text;
        QString question;
    } cases[] = {{" p0 ", "ignored", "fix it\nthe selection"},
                 {"customPrompt", " shorter ", "shorter\nthe selection"},
                 {"unknown-id", "typed", "typed\nthe selection"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(answeredNull(call(channels::kButtonAction, "buttonAction/SelectedBarToAssistant",
                                      fiveTexts(c.id, c.text, "the selection"))));
        // The quick chat has started with that question: the long window shows it.
        EXPECT_EQ(quickChat.getUserQuestionText(), c.question.trimmed()) << c.id.toStdString();
        EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowLong);
    }
}

TEST_F(ChannelHandlersTest, DictationAsksForTheMicrophoneThenTakesTheFrontSelectionUntrimmed) {
    signIn();
    app->buttonActions->channelMethod();
    auto& quickInput = app->quickChat->getQuickChatTextEditingController();
    quickInput.setText("kept");

    const struct {
        bool granted;
        Value selection;
        QString input;
        bool listening;
    } cases[] = {
        {false, Value("x"), "kept", false}, {true, Value("   "), "kept", true}, {true, Value("  x "), "  x ", true}};
    for (const auto& c : cases) {
        peer.reply(channels::kPermission, "/checkPermission/microphone", Value(c.granted));
        peer.reply(channels::kPermission, "/sendRequest/microphone", Value(c.granted));
        peer.reply(channels::kWindowOperation, "textActionsDirectlyPrompts", c.selection);
        features().setQueryWindow(1, false);
        peer.clear();
        EXPECT_TRUE(answeredNull(
            call(channels::kButtonAction, "buttonAction/OrvinaDictation", fiveTexts("a", "Dictate", "sel"))));
        EXPECT_EQ(quickInput.text(), c.input);
        EXPECT_EQ(features().windowFeatures.windowType == WindowType::listeningWindow, c.listening);
        const auto asked = sentOn(channels::kWindowOperation);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "textActionsDirectlyPrompts"), c.granted ? 1 : 0);
        if (c.listening) {
            EXPECT_EQ(features().listeningScreenCreator, ListeningScreenCreator::textAction);
        }
    }
}

TEST_F(ChannelHandlersTest, PressingTheUsersQuickChatKeyRunsItsAction) {
    signIn();
    FakeHotKeyService keys;  // records the handlers (replaces the fixture's log for this test)
    const ScopedHotKeyTarget keysInRoot(hotKeySlot, keys);
    runTask(app->hotkeyOperations->registerInitialHotkeys(users().orviUser()->userHotkeys, {}));
    // The quick-chat key and the text-action key system-wide (the unreadable
    // one is skipped), then the in-app keys.
    std::vector<FakeHotKeyService::Registration> system;
    for (const auto& r : keys.registrations)
        if (r.hotKey.scope == platform::HotKeyScope::system) system.push_back(r);
    ASSERT_EQ(system.size(), 2u);
    for (const auto& r : system) r.keyDown(r.hotKey);
    drainEvents();
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::quickWindowShort);
    EXPECT_TRUE(features().windowFeatures.isShow);
}
