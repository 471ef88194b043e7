#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/window_parts_made.h"
#include "platform/hotkey_service/gnome_hotkey_service.h"
#include "platform/hotkey_service/gnome_shortcut_question.h"
#include "platform/updater/updater.h"
#include "settings_fixture.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/list/list_rows.h"
#include "src/screen/query/query_screens/settings/settings_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/about/about_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/about/feedback_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/account/account_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/chat/settings_chat_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/general/desktop_features_box.h"
#include "src/screen/query/query_screens/settings/settings_screens/general/general_screen.h"
#include "src/services/store/vorn_helper.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_directory_picker.h"
#include "tests/platform/screen_capture/screenshot_portal_stand_in.h"
#include "tests/support/task_outcome.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class SettingsTest : public ScreensFixture {
protected:
    void SetUp() override { installUser(); }
    const UserSetting* settingNamed(const QString& name) {
        for (const auto& s : users().orviUser()->userSettings)
            if (s.settingName == name) return &s;
        return nullptr;
    }
    std::optional<bool> boolNamed(const QString& name) {
        const UserSetting* s = settingNamed(name);
        return s ? s->boolValue() : std::nullopt;
    }
    [[nodiscard]] bool waitForSyncs(std::size_t n) {
        return waitUntil([&] { return requestsTo("/settings").size() >= n; });
    }
};

}  // namespace

TEST_F(SettingsTest, StartupToggleEndsInTheStateItShows) {
    struct Case {
        bool switchTo;
        bool enabledBefore;
        bool enabledAfter;
        QStringList calls;
        QStringList analytics;
    } cases[] = {
        {true, false, true, {"enable"}, {"Enable Startup"}},
        {true, true, true, {}, {}},  // already on: left on, nothing reported
        {false, true, false, {"disable"}, {}},
        {false, false, false, {"disable"}, {}},
    };
    std::size_t syncs = 0;
    for (const auto& c : cases) {
        launcher.enabled = c.enabledBefore;
        launcher.log.clear();
        events.clear();
        GeneralScreen screen(mainWindowParts(*app));
        runTask(screen.switchStartup(c.switchTo));
        ASSERT_TRUE(waitForSyncs(++syncs));
        EXPECT_EQ(launcher.enabled, c.enabledAfter) << c.switchTo << c.enabledBefore;
        EXPECT_EQ(launcher.log, c.calls) << c.switchTo << c.enabledBefore;
        EXPECT_EQ(events, c.analytics) << c.switchTo << c.enabledBefore;
        EXPECT_EQ(boolNamed("startUp"), c.switchTo);
        EXPECT_NE(requestsTo("/settings").back().body.find("startUp"), std::string::npos);
    }
}

TEST_F(SettingsTest, StartupFailureShowsWhatIsInEffectAndSendsNothing) {
    launcher.fail = true;
    GeneralScreen screen(mainWindowParts(*app));
    runTask(screen.switchStartup(true));
    drainEvents();
    EXPECT_EQ(boolNamed("startUp"), false);
    EXPECT_FALSE(screen.startupToggle()->value());
    ASSERT_FALSE(crashes.messages.empty());
    ASSERT_EQ(crashes.messages.size(), 1u);
    EXPECT_TRUE(crashes.messages[0].contains("autostart folder not writable"));
    EXPECT_TRUE(requestsTo("/settings").empty());
}

TEST_F(SettingsTest, StartupToggleWritesAndRemovesTheAutostartEntry) {
    QTemporaryDir dir;
    platform::XdgLaunchAtLogin real(dir.path());
    real.setup(QStringLiteral("Orvina"), QStringLiteral("/usr/bin/Orvina"));
    platform::setLaunchAtLogin(&real);
    GeneralScreen screen(mainWindowParts(*app));
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // Through the toggle as a user clicks it.
    QTest::mouseClick(screen.startupToggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(real.entryPath()); }));
    QFile entry(real.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec="));
    drainEvents();
    EXPECT_TRUE(screen.startupToggle()->value());  // rebuilt from the record
    QTest::mouseClick(screen.startupToggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(real.entryPath()); }));
    platform::setLaunchAtLogin(&launcher);
}

TEST_F(SettingsTest, TaskbarToggleTellsTheHostAndShowsTheWindowWhenHidden) {
    GeneralScreen screen(mainWindowParts(*app));
    windows().setQueryWindow(1, false);
    runTask(screen.switchTaskbarIcon(false));
    EXPECT_EQ(hostMethods(), (std::vector<QString>{"setDockIconUnvisible"}));
    EXPECT_TRUE(windows().windowFeatures.isShow);
    EXPECT_EQ(windows().windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(boolNamed("menuBarIcon"), false);
    peer.clear();
    runTask(screen.switchTaskbarIcon(true));
    EXPECT_EQ(hostMethods(), (std::vector<QString>{"setDockIconVisible"}));
    EXPECT_EQ(events, QStringList{"Enable Dock Icon"});
    EXPECT_TRUE(waitForSyncs(2));
}

TEST_F(SettingsTest, ModelPickersShowFallbacksAndChoosingTheSameStillWritesSyncsAndUpdates) {
    GeneralScreen screen(mainWindowParts(*app));
    EXPECT_EQ(screen.chatModelButton()->label(), "Claude Haiku");
    EXPECT_EQ(screen.imageModelButton()->label(), "GPT-4 Visual");
    EXPECT_EQ(screen.windowToOpenButton()->label(), "Recent");
    auto& chat = *app->queryChat;
    chat.aiModelUpdate(AIModel::gpt4);

    // The menu, as the user uses it.
    screen.chatModelButton()->open();
    auto* page = screen.chatModelButton()->openMenu();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 8);
    EXPECT_TRUE(page->rows()[1]->isChecked());
    QTest::mouseClick(page->rows()[1], Qt::LeftButton);
    ASSERT_TRUE(waitForSyncs(1));
    ASSERT_TRUE(waitUntil([&] { return chat.queryChatElement()->thread->threadAIModel == AIModel::claudeHaiku; }));
    ASSERT_NE(settingNamed("aiModel"), nullptr);
    EXPECT_EQ(*settingNamed("aiModel")->valueAs<AIModel>(), AIModel::claudeHaiku);
    EXPECT_NE(requestsTo("/settings").back().body.find("aiModel"), std::string::npos);

    runTask(screen.chooseImageModel(1));
    ASSERT_NE(settingNamed("imageModel"), nullptr);
    EXPECT_EQ(*settingNamed("imageModel")->valueAs<ImageModel>(), ImageModel::gpt4v);
    EXPECT_EQ(requestsTo("/settings").size(), 2u);
    drainEvents();
    EXPECT_EQ(screen.imageModelButton()->label(), "GPT-4 Visual");
}

TEST_F(SettingsTest, PageRefreshesHotkeysOncePerOpeningAndFollowsTheTabModel) {
    windows().setQueryWindow(3, true);
    peer.clear();
    auto page = std::make_unique<SettingsScreen>(mainWindowParts(*app));
    EXPECT_EQ(hostMethods(), (std::vector<QString>{"hotkeyRegisterRefreshMacSide"}));
    peer.clear();
    page->navButtons()[1]->tap();
    drainEvents();
    EXPECT_EQ(page->currentTab(), 1);
    EXPECT_TRUE(page->navButtons()[1]->isSelected());
    EXPECT_FALSE(page->navButtons()[0]->isSelected());
    EXPECT_NE(qobject_cast<SettingsChatScreen*>(page->tabContent(1)), nullptr);

    // The feedback form, then "About" leaves it.
    windows().goFeedbackScreen();
    drainEvents();
    EXPECT_EQ(page->currentTab(), 3);
    EXPECT_NE(qobject_cast<FeedbackScreen*>(page->tabContent(3)), nullptr);
    page->navButtons()[3]->tap();
    drainEvents();
    EXPECT_FALSE(page->isFeedbackShown());
    EXPECT_NE(qobject_cast<AboutScreen*>(page->tabContent(3)), nullptr);
    for (const auto& m : hostMethods()) EXPECT_NE(m, "hotkeyRegisterRefreshMacSide");
    page.reset();
    SettingsScreen again(mainWindowParts(*app));
    EXPECT_EQ(hostMethods(), (std::vector<QString>{"hotkeyRegisterRefreshMacSide"}));
}

namespace {

ThreadItemPtr item(MessageOwner owner, MessageContents contents, qint64 time, int extraMessages = 0) {
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = owner;
    message->messageContents = std::move(contents);
    message->messageTime = time;
    auto i = std::make_shared<ThreadItem>();
    i->messageOwner = owner;
    // The selected message is the last one; earlier ones must not show.
    for (int k = 0; k < extraMessages; ++k) {
        auto old = std::make_shared<MessageModel>(*message);
        old->messageContents = MessageContents{};
        old->messageContents.set(QStringLiteral("messageContent"), QStringLiteral("old"));
        i->messages << old;
    }
    i->messages << message;
    i->selectedMessageIndex = extraMessages;
    return i;
}

ThreadPtr thread(QString title, QList<ThreadItemPtr> items) {
    auto t = std::make_shared<Thread>();
    t->threadTitle = std::move(title);
    t->threadItems = std::move(items);
    return t;
}

}  // namespace

TEST(ChatExportTextTest, GoldenTexts) {
    EXPECT_EQ(chatHistoryExportText({}), "{}");

    MessageContents onlyText;
    onlyText.set(QStringLiteral("messageContent"), QStringLiteral("Hi, there"));
    MessageContents all;
    all.set(QStringLiteral("messageContent"), QStringLiteral("Fix"));
    all.set(QStringLiteral("clipboardContent"), QStringLiteral("teh cat"));
    all.set(QStringLiteral("promptContent"), QStringLiteral("Correct it"));
    const QList<ThreadPtr> threads = {
        thread("First", {item(MessageOwner::user, onlyText, 1700000000123)}),
        thread("Second", {item(MessageOwner::user, all, 5), item(MessageOwner::bot, onlyText, 6, 2)}),
        thread("Empty", {}),
    };
    EXPECT_EQ(chatHistoryExportText(threads),
              "{0: {thread_title: First, thread_items: {0: {message_owner: user, message_data: {message: Hi, there, "
              "message_clipboard: null, message_prompt: null}, message_time: 1700000000123}}}, "
              "1: {thread_title: Second, thread_items: {0: {message_owner: user, message_data: {message: Fix, "
              "message_clipboard: teh cat, message_prompt: Correct it}, message_time: 5}, "
              "1: {message_owner: bot, message_data: {message: Hi, there, message_clipboard: null, "
              "message_prompt: null}, message_time: 6}}}, "
              "2: {thread_title: Empty, thread_items: {}}}");
}

TEST(HotkeyPathTextTest, SaysWhereTheDesktopHoldsTheKeysAndGivesTheCommandsWhereNothingCanBeSet) {
    EXPECT_EQ(hotkeyPathText(platform::HotKeyPath::x11), QString());
    EXPECT_TRUE(hotkeyPathText(platform::HotKeyPath::kglobalaccel).contains("System Settings → Shortcuts"));
    for (platform::HotKeyPath path : {platform::HotKeyPath::kglobalaccel, platform::HotKeyPath::portal})
        EXPECT_TRUE(hotkeyPathText(path).contains("not passed on to the program in front"));
    const QString commands = hotkeyPathText(platform::HotKeyPath::commandLine);
    EXPECT_TRUE(commands.startsWith("Hotkeys cannot be set from Orvina on this desktop"));
    for (const char* name : {"main-window", "quick-chat", "quick-voice", "text-action", "screen-capture"})
        EXPECT_TRUE(commands.contains(QStringLiteral("Orvina --action=") + name + '\n') ||
                    commands.endsWith(QStringLiteral("Orvina --action=") + name))
            << name;
}

namespace {

// A tmpfs of its own at a fresh folder, for the file-system cases; unmounted
// when the test ends. Needs root: isMounted() says whether it came up.
class ScratchFileSystem {
public:
    explicit ScratchFileSystem(const QString& options)
        : _mounted(QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", _dir.path()}) == 0) {}
    ~ScratchFileSystem() {
        if (_mounted) QProcess::execute("umount", {_dir.path()});
    }
    bool isMounted() const { return _mounted; }
    QString path() const { return _dir.path(); }
    QStringList entries() const { return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    // Fills the file system, then frees `room` bytes of it again.
    void fill(qint64 room) const {
        const int fd = ::open(QFile::encodeName(path() + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'f');
        off_t size = 0;
        for (ssize_t n; (n = ::write(fd, block.constData(), block.size())) > 0;) size += n;
        ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - room)), 0);
        ::close(fd);
    }

private:
    QTemporaryDir _dir;
    bool _mounted;
};

bool rowShows(const QWidget& tab, const QString& text) {
    for (const QLabel* label : tab.findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(&tab)) return true;
    return false;
}

}  // namespace

// The export is there whole or not at all: a finished one holds exactly the
// text, readable by this user only, and the row says where it went; a full
// or read-only file system leaves no file (not even a temporary one), keeps
// an earlier export of the same name as it was, and the row says why.
TEST_F(SettingsTest, ExportIsWrittenWholeOrNotAtAllAndTheRowSaysWhereOrWhy) {
    // The process-wide store, in this test's data directory.
    static const bool opened = [] {
        runTask(VornHelper().initVorn());
        return true;
    }();
    ASSERT_TRUE(opened);
    VornHelper store;
    runTask(store.saveThread(makeThread("t1", {}, "One"), VornHelper::kQueryThreads, "A1"));
    runTask(store.saveThread(makeThread("t2", {}, "Two"), VornHelper::kQueryThreads, "A1"));
    // Longer than a page of the small file system below, so part of it fits.
    const QString longTitle(6000, u'é');
    runTask(store.saveThread(makeThread("t3", {}, longTitle), VornHelper::kQueryThreads, "A1"));
    runTask(store.saveThread(makeThread("x9", {}, "Someone else's"), VornHelper::kQueryThreads, "B2"));
    const QByteArray text = "{0: {thread_title: One, thread_items: {}}, 1: {thread_title: Two, thread_items: {}}, "
                            "2: {thread_title: " + longTitle.toUtf8() + ", thread_items: {}}}";

    VirtualTimeOn time(rootClock);
    FakeDirectoryPicker picker;
    QTemporaryDir target;
    picker.answer = target.path();
    SettingsChatScreen chatTab(mainWindowParts(*app));
    chatTab.show();
    const mode_t umask = ::umask(022);  // the usual one, which leaves a new file readable by all
    chatTab.exportChip()->tap();
    ASSERT_TRUE(waitUntil([&] { return !QDir(target.path()).entryList(QDir::Files).isEmpty(); }));
    const QString written = target.filePath("1700000000000.json");
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"1700000000000.json"});
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::umask(umask);
    ASSERT_TRUE(waitUntil([&] { return chatTab.exportMessage() == "Exported to " + written; }));
    EXPECT_TRUE(waitUntil([&] { return rowShows(chatTab, "Exported to " + written); }));

    // A directory that cannot be written to: the tab says so.
    picker.answer = target.filePath("missing/deeper");
    EXPECT_FALSE(runTask(chatTab.exportAll()).ok());
    EXPECT_EQ(chatTab.exportMessage(), "Export failed: No such file or directory");

    const struct {
        const char* name;
        const char* options;
        qint64 room;  // bytes left free (-1: not filled)
        const char* reason;
    } cases[] = {
        {"full", "size=64k", 0, "No space left on device"},
        {"room for part of the text", "size=64k", 4096, "No space left on device"},
        {"read-only", "size=64k,ro", -1, "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFileSystem fs(QString::fromLatin1(c.options));
        if (!fs.isMounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (root is needed)";
        QStringList before;
        if (c.room >= 0) {
            // An earlier export of the same name, then the disk fills up.
            picker.answer = fs.path();
            ASSERT_TRUE(runTask(chatTab.exportAll()).ok());
            fs.fill(c.room);
            before = fs.entries();
            ASSERT_EQ(before, (QStringList{"1700000000000.json", "filler"}));
        }
        picker.answer = fs.path();
        const ExportResult result = runTask(chatTab.exportAll());
        EXPECT_EQ(result.status, ExportResult::Status::Failed);
        EXPECT_EQ(result.error, c.reason);
        EXPECT_EQ(fs.entries(), before);
        if (c.room >= 0) {
            QFile earlier(fs.path() + "/1700000000000.json");
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), text);
        }
        const QString row = QStringLiteral("Export failed: ") + c.reason;
        EXPECT_EQ(chatTab.exportMessage(), row);
        EXPECT_TRUE(waitUntil([&] { return rowShows(chatTab, row); }));
    }
}

TEST_F(SettingsTest, LogOutReleasesHotkeysSignsOutThenShowsTheSignInWindow) {
    QStringList log;
    RecordingHotKeys keys(log, hotKeySlot);
    isLogged().updateIsLogged(true);
    windows().setQueryWindow(3, true);
    drainEvents();
    peer.clear();
    AccountScreen account(mainWindowParts(*app));
    EXPECT_EQ(account.emailLabel()->text(), "ada@example.org");
    QObject::connect(&isLogged(), &Notifier::changed,
                     [&] { log << QStringLiteral("isLogged=%1").arg(isLogged().isLogged); });
    QObject::connect(&windows(), &Notifier::changed, [&] {
        if (windows().windowFeatures.windowType == WindowType::loginWindow && log.last() != "loginWindow")
            log << "loginWindow";
    });
    auth.calls.clear();
    runTask(account.logOut());
    // The sign-out is logged by the fake auth service; merge by position.
    EXPECT_EQ(auth.calls, QStringList{"signOut"});
    EXPECT_FALSE(auth.user.has_value());
    EXPECT_EQ(log, (QStringList{"unregisterAll", "isLogged=0", "loginWindow"}));
    const auto methods = hostMethods();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "/auth/authFalse"), methods.end());
}

TEST_F(SettingsTest, AccountPictureIsThePhotoWhenThereIsOneElseTheMonogram) {
    QImage png(8, 8, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    LoopbackServer photos;
    photos.server().Get("/photo.png", [bytes](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes.toStdString(), "image/png");
    });
    photos.start();

    AccountScreen noPhoto(mainWindowParts(*app));
    EXPECT_FALSE(noPhoto.picture()->showsPhoto());

    auth.user->photoUrl = photos.baseUrl() + "/photo.png";
    AccountScreen withPhoto(mainWindowParts(*app));
    EXPECT_TRUE(waitUntil([&] { return withPhoto.picture()->showsPhoto(); }));

    // An address that is not a web address is never fetched.
    auth.user->photoUrl = "file:///etc/passwd";
    AccountScreen local(mainWindowParts(*app));
    drainEvents();
    EXPECT_FALSE(local.picture()->showsPhoto());
}

namespace {

class RecordingNotice final : public platform::UpdateNotice {
public:
    explicit RecordingNotice(QStringList& log) : _log(log) {}
    void showUpdateAvailable(const platform::UpdateCheckResult& r) override { _log << "available " + r.latestVersion; }
    void showUpToDate(const platform::UpdateCheckResult&) override { _log << "upToDate"; }
    void showFailure(const QString&) override { _log << "failure"; }

private:
    QStringList& _log;
};

}  // namespace

TEST_F(SettingsTest, UpdateCheckUsesTheFeedWithTheUserNumberAndChecksHourly) {
    server.server().Get("/update", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version": "99.0.0", "url": "https://example.org/download", "notes": ""})",
                        "application/json");
    });
    QStringList shown;
    platform::Updater updater(app->platform.clock, std::make_unique<RecordingNotice>(shown), QStringLiteral("1.0.0"));
    platform::setUpdater(&updater);
    AboutScreen about(mainWindowParts(*app));
    about.checkForUpdateChip()->tap();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"available 99.0.0"});
    ASSERT_EQ(requestsTo("/update").size(), 1u);
    EXPECT_EQ(requestsTo("/update")[0].params.find("userNo")->second, "A1");
    EXPECT_TRUE(waitUntil([&] { return updater.scheduledCheckInterval() == std::chrono::seconds(3600); }));

    // Without an environment file nothing happens.
    platform::Env::unload();
    runTask(AboutScreen::checkForUpdate(app->users));
    EXPECT_EQ(requestsTo("/update").size(), 1u);
    EXPECT_EQ(shown.size(), 1);
    platform::setUpdater(nullptr);
}

TEST_F(SettingsTest, AClickAnywhereInTheFeedbackBoxPutsTheCaretIntoTheMessage) {
    FeedbackScreen form(mainWindowParts(*app));
    form.resize(484, 416);
    form.show();
    QApplication::setActiveWindow(&form);
    (void)QTest::qWaitForWindowActive(&form, 2000);
    form.messageField()->controller().setText("Started");
    QWidget* box = form.messageField()->parentWidget();
    ASSERT_GE(box->height(), 100);
    // Near the box's bottom, far under the one-line field.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() - 10));
    drainEvents();
    EXPECT_TRUE(form.messageField()->hasFieldFocus());
    QTest::keyClicks(form.messageField()->editor(), " typed");
    EXPECT_EQ(form.messageField()->text(), "Started typed");
}

TEST_F(SettingsTest, FeedbackSentShowsThanksAndAFailedOneKeepsTheText) {
    FeedbackScreen form(mainWindowParts(*app));
    form.messageField()->show();
    QTest::keyClicks(form.messageField()->editor(), "Bug  here");
    EXPECT_EQ(form.messageField()->text(), "Bughere");
    form.messageField()->controller().setText("Crash on start");

    feedbackStatus = 500;
    runTask(form.send());
    EXPECT_FALSE(form.isSent());
    EXPECT_EQ(form.messageField()->text(), "Crash on start");
    EXPECT_FALSE(form.failureText().isEmpty());

    feedbackStatus = 200;
    runTask(form.send());
    EXPECT_TRUE(form.isSent());
    EXPECT_TRUE(form.messageField()->text().isEmpty());
    EXPECT_TRUE(form.failureText().isEmpty());
    const auto sent = requestsTo("/feedback");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].params.find("user_no")->second, "A1");
    EXPECT_EQ(sent[1].params.find("feedback")->second, FeedbackScreen::feedbackText("Crash on start").toStdString());

    // An empty message is sent too; "Go back" returns to About.
    FeedbackScreen empty(mainWindowParts(*app));
    runTask(empty.send());
    EXPECT_TRUE(empty.isSent());
    EXPECT_EQ(requestsTo("/feedback").size(), 3u);
    empty.goBackChip()->tap();
    EXPECT_EQ(windows().windowFeatures.indexModel->settingWindowModel, (SettingWindowModel{3, false}));
}

// On Wayland the keystroke copy's toggle stores this computer's choice and
// its row then says the new state; nothing else is changed.
TEST(DesktopFeaturesBoxTest, TheKeystrokeCopyToggleStoresTheChoiceAndSaysItsState) {
    platform::setKeystrokeCopyOnWayland(false);
    DesktopFeaturesBox box;
    box.showFacts({platform::WaylandDesktop::kde, true, platform::ScreenshotPermission::notAsked, true, false});
    auto rowLines = [&box] {
        QStringList lines;
        for (auto* row : box.findChildren<ListRowContainer*>()) lines << row->accessibleName();
        return lines;
    };
    ASSERT_NE(box.keystrokeToggle(), nullptr);
    EXPECT_FALSE(box.keystrokeToggle()->value());
    EXPECT_EQ(rowLines().value(2), "Keystroke copy: off");
    box.keystrokeToggle()->toggle();
    EXPECT_TRUE(platform::keystrokeCopyOnWayland());
    ASSERT_TRUE(waitUntil([&] { return rowLines().value(2) != "Keystroke copy: off"; }));
    EXPECT_EQ(rowLines(), QStringList({"Screen capture: will try the desktop's screenshot service",
                                       "Selection bar: beside the pointer, where KWin tells it",
                                       "Keystroke copy: on, through the desktop's remote control"}));
    EXPECT_TRUE(box.keystrokeToggle()->value());
    box.keystrokeToggle()->toggle();
    EXPECT_FALSE(platform::keystrokeCopyOnWayland());
}

// "This desktop" follows the desktop's services: a portal that comes up
// after the page was built, the first picture it gives, the portal leaving.
TEST(DesktopFeaturesBoxTest, FollowsThePortalComingAndGoing) {
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    DesktopFeaturesBox box;
    auto capture = [&box] {
        const auto rows = box.findChildren<ListRowContainer*>();
        return rows.isEmpty() ? QString() : rows.first()->accessibleName();
    };
    const QString none = "Screen capture: not available: no screenshot service (portal) here";
    EXPECT_TRUE(waitUntil([&] { return capture() == none; })) << capture().toStdString();
    {
        ScreenshotPortalStandIn portal(QString{});
        ASSERT_TRUE(portal.start());
        EXPECT_TRUE(waitUntil([&] { return capture() == "Screen capture: will try the desktop's screenshot service"; }))
            << capture().toStdString();
        platform::DesktopFactsWatcher::instance().pictureTaken();
        EXPECT_TRUE(waitUntil([&] { return capture() == "Screen capture: through your desktop's screenshot service"; }))
            << capture().toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return capture() == none; })) << capture().toStdString();
    qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// On GNOME the Chat tab has the control that adds Orvina's keyboard
// shortcuts or removes them, and it says which is the case.
TEST_F(SettingsTest, OnGnomeTheChatTabAddsAndRemovesTheShortcuts) {
    FakeHotKeyService x11;
    platform::GnomeHotKeyService gnome(x11, x11, {}, "/usr/bin/Orvina");
    const ScopedHotKeyTarget inSlot(hotKeySlot, gnome);
    SettingsChatScreen chatTab(mainWindowParts(*app));
    // The current build's, not a replaced one still waiting to go.
    auto chip = [&]() -> ButtonChip* {
        for (ButtonChip* c : chatTab.findChildren<ButtonChip*>("GnomeShortcutsChip"))
            if (c->isVisibleTo(&chatTab)) return c;
        return nullptr;
    };
    auto line = [&] {
        for (QLabel* label : chatTab.findChildren<QLabel*>())
            if (label->isVisibleTo(&chatTab) &&
                (label->text().startsWith("Added") || label->text().startsWith("Not added")))
                return label->text();
        return QString();
    };
    ASSERT_TRUE(chip());
    EXPECT_EQ(chip()->accessibleName(), "Add the shortcuts");
    EXPECT_EQ(line(), "Not added: the hotkeys work only while an X11 program is in front.");
    EXPECT_EQ(platform::hotKeyPathOf(hotKeySlot), platform::HotKeyPath::commandLine);
    chip()->tap();
    ASSERT_TRUE(waitUntil([&] { return chip() && chip()->accessibleName() == "Remove the shortcuts"; }));
    EXPECT_TRUE(gnome.shortcutsAdded());
    EXPECT_EQ(platform::hotKeyPathOf(hotKeySlot), platform::HotKeyPath::gnomeKeybindings);
    EXPECT_EQ(line(), "Added: the hotkeys work over every window.");
    EXPECT_EQ(platform::keptGnomeShortcutChoice(), platform::GnomeShortcutChoice::added);
    chip()->tap();
    ASSERT_TRUE(waitUntil([&] { return chip() && chip()->accessibleName() == "Add the shortcuts"; }));
    EXPECT_FALSE(gnome.shortcutsAdded());
    EXPECT_EQ(platform::keptGnomeShortcutChoice(), platform::GnomeShortcutChoice::removed);
    platform::keepGnomeShortcutChoice(platform::GnomeShortcutChoice::none);
}

TEST_F(SettingsTest, AKeyTheDesktopRefusesShowsAsNotSetWithTheReasonWithinItsRow) {
    DesktopHoldingAKey keys{hotKeySlot};
    ASSERT_TRUE(keys.started);
    OrviUser user = settingsUser();
    user.userHotkeys = keys.hotkeys;
    installUser(user);
    SettingsChatScreen chatTab(mainWindowParts(*app));
    chatTab.resize(480, 900);
    chatTab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chatTab));
    auto subtitles = [&] {
        QStringList texts;
        for (QLabel* label : chatTab.findChildren<QLabel*>())
            if (label->text().startsWith("Summon AI chat") || label->text().startsWith("Select your text"))
                texts << label->text();
        return texts;
    };
    EXPECT_EQ(subtitles(),
              (QStringList{"Summon AI chat with lightning speed.", "Select your text & summon AI functions."}));

    runTask(app->hotkeyOperations->registerInitialHotkeys(user.userHotkeys, {}));
    // The page follows the refusal; the key taken elsewhere is not set, the other one is.
    ASSERT_TRUE(waitUntil([&] { return subtitles().join("").contains("Not set"); }));
    EXPECT_EQ(subtitles(), (QStringList{"Summon AI chat with lightning speed.\nNot set: the key combination "
                                        "Ctrl+Alt+Shift+Q is taken by another program.",
                                        "Select your text & summon AI functions."}));
    EXPECT_TRUE(keys.desktop.hasAction("text-action"));
    EXPECT_FALSE(keys.desktop.hasAction("quick-chat"));
    // The whole text shows within its row.
    for (QLabel* label : chatTab.findChildren<QLabel*>()) {
        if (!label->text().contains("Not set")) continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        const QRect inBox(label->mapTo(label->window(), QPoint(0, 0)), label->size());
        QWidget* row = label->parentWidget();
        EXPECT_TRUE(QRect(row->mapTo(row->window(), QPoint(0, 0)), row->size()).contains(inBox));
        EXPECT_LE(inBox.right(), chatTab.findChildren<ButtonChip*>().first()->mapTo(label->window(), QPoint(0, 0)).x());
        QWidget* box = row->parentWidget();
        EXPECT_TRUE(QRect(QPoint(0, 0), box->size()).contains(QRect(row->pos(), row->size())));
    }
}
