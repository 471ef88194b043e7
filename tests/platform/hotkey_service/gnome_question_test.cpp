// GNOME's shortcut question answered as a user answers it: the real dialog
// on the Xvfb display, its buttons pressed over the real AT-SPI bus, the
// keybindings in GSettings' memory backend with the desktop's schemas, the
// kept choice in this test's own config folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include <memory>

#include "platform/core/dialogs_in_turn.h"
#include "platform/hotkey_service/desktop_hotkey_service.h"
#include "platform/hotkey_service/gnome_hotkey_service.h"
#include "platform/hotkey_service/gnome_shortcut_question.h"
#include "tests/app/accessibility/atspi_client.h"
#include "tests/platform/hotkey_service/gnome_keybindings.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/qt_wait.h"
#include "tests/support/run_task.h"

using namespace orvina::platform;
using orvina::test::AtspiClient;
using orvina::test::AtspiNode;
using orvina::test::clearKeybindings;
using orvina::test::FakeHotKeyService;
using orvina::test::runTask;
using orvina::test::waitUntil;

namespace {

// Ours, as "action: binding".
QStringList written() {
    QStringList lines;
    for (const GnomeKeybinding& k : GnomeHotKeyService::keybindings())
        lines << k.command.section(QStringLiteral("--action="), 1) + QStringLiteral(": ") + k.binding;
    return lines;
}

// One start of the program: its GNOME service with the real question, and
// the user's two hotkeys registered as a start registers them.
struct Start {
    FakeHotKeyService x11;
    std::unique_ptr<GnomeHotKeyService> service =
        std::make_unique<GnomeHotKeyService>(x11, x11, &askGnomeShortcutQuestion, QStringLiteral("/usr/bin/Orvina"));

    Start() {
        runTask(service->unregisterAll());
        for (auto [key, action] : {std::pair{"keyQ", "quick-chat"}, std::pair{"keyO", "main-window"}}) {
            HotKey hk = makeHotKey(QString::fromLatin1(key), {"meta", "alt"}, HotKeyScope::system);
            hk.action = hk.desktopId = QString::fromLatin1(action);
            runTask(service->registerHotKey(hk, {}, {}));
        }
    }
    int grabbed() const { return int(x11.registrations.size()); }
};

class GnomeQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = AtspiClient::connect();
        ASSERT_TRUE(client) << "no accessibility bus in this session";
        _client.emplace(std::move(*client));
        clearKeybindings();
        keepGnomeShortcutChoice(GnomeShortcutChoice::none);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
        clearKeybindings();
        keepGnomeShortcutChoice(GnomeShortcutChoice::none);
    }

    // The shown question's button named name, read over the bus.
    std::optional<AtspiNode> button(const QString& name) {
        const auto app = _client->ownApplication();
        if (!app) return std::nullopt;
        for (const AtspiNode& n : _client->walk(*app))
            if (n.role == QLatin1String("push button") && n.name == name && n.hasState(AtspiClient::kStateShowing))
                return n;
        return std::nullopt;
    }
    bool questionUp() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("gnomeShortcutQuestion") && w->isVisible()) return true;
        return false;
    }
    // Presses the button as a screen reader does.
    void press(const QString& name) {
        std::optional<AtspiNode> b;
        ASSERT_TRUE(waitUntil([&] { return (b = button(name)).has_value(); }, 10000)) << name.toStdString();
        ASSERT_TRUE(_client->doAction(b->ref, int(b->actions.indexOf(QStringLiteral("Press")))));
    }

    std::optional<AtspiClient> _client;
};

TEST_F(GnomeQuestion, TheAnswerIsActedOnAtOnceAndOnlyAddingIsKept) {
    const QStringList ours{"quick-chat: <Control><Alt>q", "main-window: <Control><Alt>o"};
    struct Row {
        const char* name;
        const char* button;
        QStringList written;
        int grabbed;  // the keys the X11 grabs hold
        GnomeShortcutChoice kept;
        bool askedNextStart;
    };
    const Row rows[] = {
        {"Add the shortcuts: written, kept, not asked again", "Add the shortcuts", ours, 0, GnomeShortcutChoice::added,
         false},
        {"Not now: nothing written, nothing kept, asked again", "Not now", {}, 2, GnomeShortcutChoice::none, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearKeybindings();
        keepGnomeShortcutChoice(GnomeShortcutChoice::none);
        {
            Start first;
            // Registering did not wait for the answer; the X11 grabs hold the keys meanwhile.
            EXPECT_EQ(first.grabbed(), 2);
            ASSERT_TRUE(waitUntil([&] { return questionUp(); }));
            press(QString::fromLatin1(row.button));
            ASSERT_TRUE(waitUntil([&] { return !questionUp(); }));
            EXPECT_TRUE(waitUntil([&] { return written() == row.written; })) << written().join(", ").toStdString();
            EXPECT_EQ(first.grabbed(), row.grabbed);
            EXPECT_EQ(first.service->shortcutsAdded(), row.written == ours);
            EXPECT_EQ(keptGnomeShortcutChoice(), row.kept);
        }
        // The next start, with the same config folder.
        Start next;
        orvina::test::drainEvents(100);
        EXPECT_EQ(questionUp(), row.askedNextStart);
        if (!row.askedNextStart) {
            EXPECT_EQ(written(), ours);
        }
    }
}

TEST_F(GnomeQuestion, AnOldKeptRefusalIsNotHeeded) {
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvina", "desktop")
        .setValue("hotkeys/gnomeShortcuts", "refused");
    Start start;
    EXPECT_TRUE(waitUntil([&] { return questionUp(); }));
}

TEST_F(GnomeQuestion, ComesAfterTheStartUpNoticeNotUnderIt) {
    auto* notice = new QMessageBox(QMessageBox::Information, "Orvina on a Wayland session", "notice", QMessageBox::Ok);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    showInTurn(notice);
    Start start;
    orvina::test::drainEvents(200);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(questionUp());
    press("OK");
    ASSERT_TRUE(waitUntil([&] { return questionUp(); }));
    press("Add the shortcuts");
    EXPECT_TRUE(waitUntil([&] { return written().size() == 2; }));
}

TEST_F(GnomeQuestion, SettingsAddsAndRemovesThemLater) {
    Start start;
    ASSERT_TRUE(waitUntil([&] { return questionUp(); }));
    press("Not now");
    ASSERT_TRUE(waitUntil([&] { return !questionUp(); }));
    EXPECT_TRUE(written().isEmpty());

    runTask(setGnomeShortcutsAdded(true, start.service.get()));
    EXPECT_EQ(written(), (QStringList{"quick-chat: <Control><Alt>q", "main-window: <Control><Alt>o"}));
    EXPECT_EQ(start.grabbed(), 0);
    EXPECT_EQ(keptGnomeShortcutChoice(), GnomeShortcutChoice::added);

    runTask(setGnomeShortcutsAdded(false, start.service.get()));
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(start.grabbed(), 2);
    EXPECT_FALSE(start.service->shortcutsAdded());
    // Removed in Settings: the next start does not ask, and writes nothing.
    EXPECT_EQ(keptGnomeShortcutChoice(), GnomeShortcutChoice::removed);
    Start next;
    orvina::test::drainEvents(100);
    EXPECT_FALSE(questionUp());
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(next.grabbed(), 2);
}

}  // namespace
