#include <QAction>

#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "os/system_tray_presenter.h"
#include "status_bar_extra_controller.h"

using namespace orvina;
using host::ParsedShortcut;
using host::parseShortcut;

namespace {

TEST(ParseShortcut, ModifiersAnywhereAndTheLastCharacter) {
    const struct {
        QString text;
        ParsedShortcut expected;
    } rows[] = {
        {"⌘⇧k", {"k", host::kModifierCommand | host::kModifierShift}},
        {"k⌘", {"⌘", host::kModifierCommand}},
        {"⌃⌥space", {"e", host::kModifierControl | host::kModifierOption}},
        {"⇧⌃⌥⌘1",
         {"1", host::kModifierShift | host::kModifierControl | host::kModifierOption | host::kModifierCommand}},
        {"recordhotkey", {"", 0}},  // the placeholder of a hotkey not set
        {"", {"", 0}},
        {"⌘👍🏽", {"👍🏽", host::kModifierCommand}},
        {"⌘e\u0301", {"e\u0301", host::kModifierCommand}},
    };
    for (const auto& r : rows) EXPECT_EQ(parseShortcut(r.text), r.expected) << r.text.toStdString();
}

struct Fixture : ::testing::Test {
    test::FakeHostEnvironment env;
    void SetUp() override { env.launch(); }
    test::FakeTray& tray() { return *env.tray; }
};

TEST_F(Fixture, MenuFollowsEverySignedInAnnouncement) {
    const QStringList signedOut{"Open Orvina", "Quit"};
    const QStringList signedIn{"Open Orvina",          "-",           "Quick Chat", "Quick Voice", "-",
                               "Check for Updates...", "Settings...", "Quit"};
    ASSERT_NE(env.tray, nullptr);
    EXPECT_EQ(tray().titles(), signedOut);
    const int builds = tray().builds;
    env.call(channels::kAuth, "/auth/authTrue");
    EXPECT_EQ(tray().titles(), signedIn);
    env.call(channels::kAuth, "/auth/authTrue");
    EXPECT_EQ(tray().titles(), signedIn);
    EXPECT_EQ(tray().builds, builds + 2);
    env.call(channels::kAuth, "/auth/logout");
    EXPECT_EQ(tray().titles(), signedOut);
    env.call(channels::kAuth, "/auth/authTrue");
    env.call(channels::kAuth, "/auth/authFalse");
    EXPECT_EQ(tray().titles(), signedOut);
}

TEST_F(Fixture, NewShortcutTextsShowInTheMenuAtOnce) {
    env.call(channels::kAuth, "/auth/authTrue");
    env.call(channels::kDataTransfer, "sendMenuBarDatas",
             engine::ValueMap{{"openOrvina", "⌘⇧k"}, {"quickChat", "recordhotkey"}, {"quickVoice", ""}});
    const auto& e = tray().entries;
    EXPECT_EQ(e[0], (host::TrayMenuEntry{false, "Open Orvina", "k", host::kModifierCommand | host::kModifierShift,
                                         "openOrvina"}));
    EXPECT_EQ(e[2], (host::TrayMenuEntry{false, "Quick Chat", "", 0, "quickChat"}));
    EXPECT_EQ(e[3], (host::TrayMenuEntry{false, "Quick Voice", "", 0, "quickVoice"}));
    EXPECT_EQ(e[5].keyEquivalent, "");
    EXPECT_EQ(e[7].keyEquivalent, "");
    // A hotkey recorded later replaces the text without a sign-in in between.
    env.call(channels::kDataTransfer, "sendMenuBarDatas", engine::ValueMap{{"quickChat", "⌥⌘j"}});
    EXPECT_EQ(tray().entries[2].keyEquivalent, "j");
    EXPECT_EQ(tray().entries[2].modifiers, host::kModifierCommand | host::kModifierOption);
}

TEST_F(Fixture, EachEntrySendsItsStatusBarMethod) {
    env.call(channels::kAuth, "/auth/authTrue");
    const std::pair<const char*, const char*> rows[] = {
        {"openOrvina", "sBar/Show"},           {"quickChat", "sBar/quickChat"},
        {"quickVoice", "sBar/quickVoice"},     {"checkForUpdates", "sBar/checkForUpdates"},
        {"openSettings", "sBar/openSettings"}, {"quitApp", "sBar/quitApp"},
    };
    for (const auto& [action, method] : rows) {
        env.peer->clear();
        tray().onChosen(action);
        ASSERT_TRUE(test::waitUntil([&] { return !env.peer->calls().empty(); })) << action;
        EXPECT_EQ(env.peer->calls()[0].channel, channels::kWindowOperation);
        EXPECT_EQ(env.peer->calls()[0].method, method);
        EXPECT_TRUE(env.peer->calls()[0].arguments.isNull());
    }
    // Quit only asks the library; the host keeps running.
    EXPECT_TRUE(env.delegate->isLaunched());
}

TEST(SystemTrayPresenter, BuildsAMenuWithKeysAndReportsChoices) {
    host::SystemTrayPresenter presenter;
    QString chosen;
    presenter.setMenu({{false, "Open Orvina", "k", host::kModifierCommand | host::kModifierShift, "openOrvina"},
                       {true, {}, {}, 0, {}},
                       {false, "Quit", "", 0, "quitApp"}},
                      [&](const QString& a) { chosen = a; });
    const QList<QAction*> actions = presenter.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Open Orvina");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->shortcut().isEmpty());
    EXPECT_EQ(presenter.icon().contextMenu(), presenter.menu());
    EXPECT_FALSE(presenter.icon().icon().isNull());
    actions[2]->trigger();
    EXPECT_EQ(chosen, "quitApp");
    EXPECT_EQ(host::SystemTrayPresenter::keySequence("1", host::kModifierControl | host::kModifierOption),
              QKeySequence(Qt::META | Qt::ALT | Qt::Key_1));
}

}  // namespace
