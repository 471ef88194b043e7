#include <gtest/gtest.h>

#include <QMap>

#include <functional>

#include "platform/hotkey_service/gnome_hotkey_service.h"
#include "platform/hotkey_service/hotkey_refusals.h"
#include "tests/platform/hotkey_service/gnome_keybindings.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/run_task.h"

using namespace orvina::platform;
using orvina::test::clearKeybindings;
using orvina::test::FakeHotKeyService;
using orvina::test::runTask;

namespace {

const QString kPrefix = QLatin1String(GnomeHotKeyService::kPathPrefix);
const QString kUserPath = kPrefix + QStringLiteral("custom0/");
const QString kProgram = QStringLiteral("/opt/My Apps/Orvina");

// Writes a custom keybinding the user made in GNOME's settings.
void addUserKeybinding(const QString& path, const char* name, const char* command, const char* binding) {
    GSettings* entry = g_settings_new_with_path(GnomeHotKeyService::kEntrySchema, path.toUtf8().constData());
    g_settings_set_string(entry, "name", name);
    g_settings_set_string(entry, "command", command);
    g_settings_set_string(entry, "binding", binding);
    g_object_unref(entry);
    GSettings* list = g_settings_new(GnomeHotKeyService::kSchema);
    gchar** old = g_settings_get_strv(list, GnomeHotKeyService::kListKey);
    GStrvBuilder* builder = g_strv_builder_new();
    g_strv_builder_addv(builder, const_cast<const char**>(old));
    const QByteArray p = path.toUtf8();
    g_strv_builder_add(builder, p.constData());
    gchar** paths = g_strv_builder_end(builder);
    g_settings_set_strv(list, GnomeHotKeyService::kListKey, paths);
    g_strfreev(paths);
    g_strfreev(old);
    g_strv_builder_unref(builder);
    g_object_unref(list);
}

// The keybindings as "path: binding -> command" lines, the user's and ours.
QStringList keybindingLines() {
    QStringList lines;
    for (const GnomeKeybinding& k : GnomeHotKeyService::keybindings())
        lines << QString(k.path).remove(kPrefix) + QStringLiteral(": ") + k.binding + QStringLiteral(" -> ") +
                     k.command;
    return lines;
}

HotKey systemKey(const char* key, QStringList modifiers, const char* action) {
    HotKey hk = makeHotKey(QString::fromLatin1(key), std::move(modifiers), HotKeyScope::system);
    hk.action = QString::fromLatin1(action);
    hk.desktopId = hk.action;
    return hk;
}

struct Fixture {
    FakeHotKeyService x11;
    int asked = 0;
    bool agree = true;
    GnomeHotKeyService service{x11, x11,
                               [this](QString, std::function<void(bool)> answer) {
                                   ++asked;
                                   answer(agree);
                               },
                               kProgram};
    QMap<QString, QString> ids;  // by action

    void add(const char* key, QStringList modifiers, const char* action) {
        HotKey hk = systemKey(key, std::move(modifiers), action);
        ids[QString::fromLatin1(action)] = hk.identifier;
        runTask(service.registerHotKey(hk, {}, {}));
    }
};

class GnomeKeybindings : public ::testing::Test {
protected:
    void SetUp() override {
        clearKeybindings();
        addUserKeybinding(kUserPath, "Terminal", "gnome-terminal", "<Super>t");
    }
    void TearDown() override { clearKeybindings(); }
};

const QString kUserLine = QStringLiteral("custom0/: <Super>t -> gnome-terminal");

TEST_F(GnomeKeybindings, WriteChangeAndRemoveOnlyOurOwn) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> steps;
        QStringList expected;  // after the user's own line
        int asked;
        int onX11;  // system registrations the X11 grabs took
    };
    const QString quick =
        QStringLiteral("orvina-quick-chat/: <Control><Alt>q -> '/opt/My Apps/Orvina' --action=quick-chat");
    const Case cases[] = {
        {"add two, asked once",
         [](Fixture& f) {
             f.add("keyQ", {"meta", "alt"}, "quick-chat");
             f.add("keyO", {"shift", "control"}, "main-window");
         },
         {quick, "orvina-main-window/: <Shift><Super>o -> '/opt/My Apps/Orvina' --action=main-window"},
         1,
         0},
        {"a changed key replaces the entry",
         [](Fixture& f) {
             f.add("keyQ", {"meta", "alt"}, "quick-chat");
             runTask(f.service.unregisterHotKeys({f.ids["quick-chat"]}));
             f.add("f5", {"meta"}, "quick-chat");
         },
         {"orvina-quick-chat/: <Control>F5 -> '/opt/My Apps/Orvina' --action=quick-chat"},
         1,
         0},
        {"remove one",
         [](Fixture& f) {
             f.add("keyQ", {"meta", "alt"}, "quick-chat");
             f.add("keyV", {"meta", "alt"}, "quick-voice");
             runTask(f.service.unregisterHotKeys({f.ids["quick-voice"]}));
         },
         {quick},
         1,
         0},
        {"sign-out removes ours, also an earlier run's",
         [](Fixture& f) {
             addUserKeybinding(kPrefix + QStringLiteral("orvina-text-action/"), "Orvina: old",
                               "Orvina --action=text-action", "<Alt>t");
             f.add("keyQ", {"meta", "alt"}, "quick-chat");
             runTask(f.service.unregisterAll());
         },
         {},
         1,
         0},
        {"refused: nothing written, the X11 grabs take the keys",
         [](Fixture& f) {
             f.agree = false;
             f.add("keyQ", {"meta", "alt"}, "quick-chat");
             f.add("keyO", {"meta", "alt"}, "main-window");
         },
         {},
         1,
         2},
        {"a prompt's hotkey runs no action: X11 grabs, nothing asked",
         [](Fixture& f) {
             f.add("keyP", {"meta", "alt"}, "");
         },
         {},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearKeybindings();
        addUserKeybinding(kUserPath, "Terminal", "gnome-terminal", "<Super>t");
        Fixture f;
        c.steps(f);
        EXPECT_EQ(keybindingLines(), QStringList{kUserLine} + c.expected);
        EXPECT_EQ(f.asked, c.asked);
        EXPECT_EQ(int(f.x11.registrations.size()), c.onX11);
    }
}

TEST_F(GnomeKeybindings, RefusesWhatGnomeCannotBindAndTheUsersKeys) {
    Fixture f;
    // Registered before the answer (the question is asked then): the user's
    // own Super+T is refused when the answer comes, with its reason.
    f.add("keyT", {"control"}, "text-action");
    EXPECT_EQ(f.asked, 1);
    EXPECT_EQ(HotKeyRefusals::instance().reasonOf("text-action"),
              "the key combination Super+T is taken by your GNOME shortcut \"Terminal\"");
    EXPECT_EQ(keybindingLines(), QStringList{kUserLine});
    // Once agreed, a registration is refused at once.
    EXPECT_THROW(f.add("keyT", {"control"}, "text-action"), HotKeyError);
    EXPECT_THROW(f.add("keyK", {"fn"}, "quick-chat"), HotKeyError);
    EXPECT_EQ(keybindingLines(), QStringList{kUserLine});
    // In-app keys never reach the desktop's settings.
    runTask(f.service.registerHotKey(makeHotKey("escape", {}, HotKeyScope::inapp), {}, {}));
    EXPECT_EQ(keybindingLines(), QStringList{kUserLine});
    EXPECT_EQ(f.x11.registrations.size(), 1u);
    // Settings reads the keys GNOME holds, by action.
    f.add("keyQ", {"meta", "alt"}, "quick-chat");
    EXPECT_EQ(f.service.desktopKeysOfAction("quick-chat"), QStringLiteral("Ctrl+Alt+Q"));
    EXPECT_EQ(f.service.desktopKeysOfAction("text-action"), QString());
}

TEST(GnomeAccelerators, ReadInOrvinasOwnSpelling) {
    const std::pair<const char*, const char*> cases[] = {
        {"<Control><Alt><Shift>v", "Ctrl+Alt+Shift+V"},
        {"<Primary><Alt>o", "Ctrl+Alt+O"},
        {"<Super>Up", "Super+Up"},
        {"<Shift><Super>F5", "Super+Shift+F5"},  // the order Orvina writes them in
        {"<Alt>1", "Alt+1"},
        {"<Control>", "<Control>"},  // no key: left as GNOME has it
    };
    for (const auto& [accelerator, readable] : cases)
        EXPECT_EQ(GnomeHotKeyService::readableAccelerator(accelerator), QString::fromLatin1(readable)) << accelerator;
}

TEST(GnomeAccelerators, FollowGtkNames) {
    EXPECT_EQ(GnomeHotKeyService::acceleratorOf(makeHotKey("keyO", {"meta", "alt", "shift"}, HotKeyScope::system)),
              QStringLiteral("<Control><Alt><Shift>o"));
    EXPECT_EQ(GnomeHotKeyService::acceleratorOf(makeHotKey("arrowUp", {"control"}, HotKeyScope::system)),
              QStringLiteral("<Super>Up"));
    EXPECT_EQ(GnomeHotKeyService::acceleratorOf(makeHotKey("keyK", {"capsLock"}, HotKeyScope::system)), QString());
}

}  // namespace
