#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include "platform/hotkey_service/desktop_hotkey_service.h"
#include "platform/hotkey_service/desktop_key_names.h"
#include "platform/hotkey_service/kglobalaccel_hotkey_service.h"
#include "platform/hotkey_service/portal_hotkey_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/kglobalaccel_stand_in.h"
#include "tests/support/portal_stand_in.h"
#include "tests/support/qt_wait.h"
#include "tests/support/run_task.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace orvina;
using namespace orvina::platform;
using orvina::test::drainEvents;
using orvina::test::runTask;
using orvina::test::waitUntil;

namespace {

constexpr int kCtrlAltK = (Qt::CTRL | Qt::ALT | Qt::Key_K).toCombined();

TEST(DesktopKeyNames, NameKeysAsTheDesktopsDo) {
    struct Case {
        QString key;
        QStringList modifiers;
        std::optional<int> qtKey;
        std::optional<QString> trigger;
        QString readable;
    };
    const Case cases[] = {
        {"keyK", {"meta", "alt"}, kCtrlAltK, "CTRL+ALT+k", "Ctrl+Alt+K"},
        // Our "control" is Super; modifiers come out in the desktop's order.
        {"f5",
         {"shift", "control"},
         (Qt::META | Qt::SHIFT | Qt::Key_F5).toCombined(),
         "SHIFT+LOGO+F5",
         "Super+Shift+F5"},
        {"digit1", {}, int(Qt::Key_1), "1", "1"},
        {"arrowUp", {"meta"}, (Qt::CTRL | Qt::Key_Up).toCombined(), "CTRL+Up", "Ctrl+Up"},
        // What no desktop service can name.
        {"keyK", {"fn"}, std::nullopt, std::nullopt, "fn+keyK"},
        {"keyK", {"capsLock"}, std::nullopt, std::nullopt, "capsLock+keyK"},
        {"numpadParenLeft", {"meta"}, std::nullopt, std::nullopt, "meta+numpadParenLeft"},
    };
    for (const Case& c : cases) {
        const HotKey hk = makeHotKey(c.key, c.modifiers, HotKeyScope::system);
        EXPECT_EQ(qtKeyCodeOf(hk), c.qtKey) << c.key.toStdString();
        EXPECT_EQ(portalTriggerOf(hk), c.trigger) << c.key.toStdString();
        EXPECT_EQ(readableKeysOf(hk), c.readable) << c.key.toStdString();
    }
}

TEST(HotKeyPathChoice, TakesTheFirstWayThatWorks) {
    struct Case {
        HotKeyDesktop desktop;
        HotKeyPath path;
    };
    const Case cases[] = {
        {{false, false}, HotKeyPath::x11},
        {{false, true}, HotKeyPath::x11},  // KDE on X11 keeps the grabs
        {{true, true}, HotKeyPath::kglobalaccel},
        {{true, false, true}, HotKeyPath::portal},
        {{true, true, true}, HotKeyPath::kglobalaccel},  // Plasma 5.27's portal binds nothing
        {{true, false, false}, HotKeyPath::commandLine},
        {{true, false, false, true}, HotKeyPath::gnomeKeybindings},  // GNOME 43-47
        {{true, false, true, true}, HotKeyPath::portal},             // GNOME 48 has the portal
        {{false, false, false, true}, HotKeyPath::x11},              // GNOME on X11
    };
    for (const Case& c : cases) EXPECT_EQ(chooseHotKeyPath(c.desktop), c.path);
}

// Every path, entry by entry: whether Settings has a notice for it, and
// whether a hotkey whose condition fails can hand the press on to the
// program in front (only where the X11 grabs take the keys).
TEST(HotKeyPathChoice, EachPathsNoticeAndWhetherItPassesKeysOn) {
    const struct {
        HotKeyPath path;
        const char* name;
        bool notice;
        bool passesKeys;
    } rows[] = {
        {HotKeyPath::x11, "x11", false, true},
        {HotKeyPath::kglobalaccel, "kglobalaccel", true, false},
        {HotKeyPath::portal, "portal", true, false},
        {HotKeyPath::gnomeKeybindings, "gnomeKeybindings", true, false},
        {HotKeyPath::commandLine, "commandLine", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(!hotKeyPathNotice(row.path).isEmpty(), row.notice);
        EXPECT_EQ(passesKeysOn(row.path), row.passesKeys);
    }
}

TEST(HotKeyPathChoice, APortalCountsOnlyWhenABackendOfThisDesktopServesIt) {
    QTemporaryDir dir;
    auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("kde.portal",
          "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
          "Interfaces=org.freedesktop.impl.portal.FileChooser;org.freedesktop.impl.portal.GlobalShortcuts;\n"
          "UseIn=KDE\n");
    write("gnome.portal",
          "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
          "Interfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=gnome\n");
    const QStringList dirs{dir.path(), dir.filePath("missing")};
    EXPECT_TRUE(portalBackendServesDesktop(dirs, "KDE"));
    EXPECT_TRUE(portalBackendServesDesktop(dirs, "foo:kde"));
    // GNOME has only the KDE backend's GlobalShortcuts: that binds nothing there.
    EXPECT_FALSE(portalBackendServesDesktop(dirs, "ubuntu:GNOME"));
    EXPECT_FALSE(portalBackendServesDesktop(dirs, "sway"));
    EXPECT_FALSE(portalBackendServesDesktop(dirs, ""));
}

// The KDE service against its stand-in on the test's session bus.
struct KdeFixture {
    test::KGlobalAccelStandIn desktop;
    bool started = desktop.start();  // before the service watches for it
    test::FakeHotKeyService inApp;
    KGlobalAccelHotKeyService service{QDBusConnection::sessionBus(), inApp};
    QStringList log;
    bool acts = true;

    KdeFixture() {
        EXPECT_TRUE(started);
        QObject::connect(&service, &KGlobalAccelHotKeyService::keysChanged,
                         [this](const QString&, const QString& keys) { log << "now " + keys; });
        QObject::connect(&service, &KGlobalAccelHotKeyService::serviceAvailable,
                         [this](bool back) { log << (back ? "back" : "gone"); });
    }
    ~KdeFixture() { runTask(service.unregisterAll()); }

    HotKey add(const QString& key, QStringList modifiers, HotKeyScope scope = HotKeyScope::system) {
        HotKey hk = makeHotKey(key, std::move(modifiers), scope);
        runTask(service.registerHotKey(
            hk, [this](const HotKey&) { log << "down"; }, [this](const HotKey&) { log << "up"; },
            [this] { return acts; }));
        return hk;
    }
    // Waits for the log to reach n entries, then a little longer for stray ones.
    QStringList settle(int n) {
        EXPECT_TRUE(waitUntil([&] { return log.size() >= n; }, 3000)) << log.join(", ").toStdString();
        drainEvents(50);
        return log;
    }
};

struct KdeRow {
    const char* name;
    std::function<void(KdeFixture&)> steps;
    QStringList log;  // what the handlers and signals saw, in order
};

TEST(KGlobalAccelHotKeys, AgainstTheStandIn) {
    const KdeRow rows[] = {
        {"bind: one action of the Orvina component, the user's key as its current key",
         [](KdeFixture& f) {
             const HotKey hk = f.add("keyK", {"meta", "alt"});
             ASSERT_EQ(f.desktop.actions().size(), 1);
             const auto action = f.desktop.actions().at(0);
             EXPECT_EQ(action.id, (QStringList{"orvina", hk.identifier, "Orvina", "Ctrl+Alt+K"}));
             EXPECT_EQ(action.keys, QList<int>{kCtrlAltK});
             EXPECT_EQ(f.service.desktopKeys(hk.identifier), "Ctrl+Alt+K");
             EXPECT_TRUE(f.inApp.registrations.empty());
         },
         {}},
        {"press and release are key-down and key-up; a repeated press is one",
         [](KdeFixture& f) {
             const HotKey hk = f.add("keyK", {"meta", "alt"});
             f.desktop.press(hk.identifier);
             f.desktop.press(hk.identifier);
             f.desktop.release(hk.identifier);
             f.settle(2);
             f.desktop.press(hk.identifier);
             f.desktop.release(hk.identifier);
             f.settle(4);
         },
         {"down", "up", "down", "up"}},
        {"a change of keys in the desktop's settings is reported and the action still fires",
         [](KdeFixture& f) {
             const HotKey hk = f.add("keyK", {"meta", "alt"});
             f.desktop.change(hk.identifier, {(Qt::CTRL | Qt::SHIFT | Qt::Key_L).toCombined()});
             f.settle(1);
             EXPECT_EQ(f.service.desktopKeys(hk.identifier), "Ctrl+Shift+L");
             f.desktop.press(hk.identifier);
             f.desktop.release(hk.identifier);
             f.settle(3);
         },
         {"now Ctrl+Shift+L", "down", "up"}},
        {"removal: the action leaves the desktop; a key held through it gets its key-up as it goes",
         [](KdeFixture& f) {
             const HotKey hk = f.add("keyK", {"meta", "alt"});
             const HotKey other = f.add("keyJ", {"meta"});
             f.desktop.press(hk.identifier);
             f.settle(1);
             runTask(f.service.unregisterHotKeys({hk.identifier}));
             EXPECT_FALSE(f.desktop.hasAction(hk.identifier));
             EXPECT_TRUE(f.desktop.hasAction(other.identifier));
             EXPECT_TRUE(f.inApp.calls.contains("unregister:1"));
             f.settle(2);
             f.desktop.press(hk.identifier);  // a stale signal does nothing
             f.settle(2);
         },
         {"down", "up"}},
        {"a key another program holds is refused as a conflict and leaves no action",
         [](KdeFixture& f) {
             f.desktop.holdElsewhere(kCtrlAltK);
             EXPECT_THROW(f.add("keyK", {"meta", "alt"}), HotKeyError);
             EXPECT_TRUE(f.desktop.actions().isEmpty());
         },
         {}},
        {"a service that refuses the calls refuses the hotkey",
         [](KdeFixture& f) {
             f.desktop.refuseCalls(true);
             EXPECT_THROW(f.add("keyK", {"meta", "alt"}), HotKeyError);
         },
         {}},
        {"keys the desktop cannot name are refused before any call",
         [](KdeFixture& f) {
             EXPECT_THROW(f.add("keyK", {"fn"}), HotKeyError);
             EXPECT_THROW(f.add("noSuchKey", {"meta"}), HotKeyError);
             EXPECT_TRUE(f.desktop.actions().isEmpty());
         },
         {}},
        {"the service vanishing and coming back: the hotkeys are registered again",
         [](KdeFixture& f) {
             const HotKey hk = f.add("keyK", {"meta", "alt"});
             f.desktop.vanish();
             f.settle(1);
             ASSERT_TRUE(f.desktop.start());
             f.settle(2);
             ASSERT_TRUE(f.desktop.hasAction(hk.identifier));
             EXPECT_EQ(f.desktop.actions().at(0).keys, QList<int>{kCtrlAltK});
             f.desktop.press(hk.identifier);
             f.desktop.release(hk.identifier);
             f.settle(4);
         },
         {"gone", "back", "down", "up"}},
        {"a condition that fails keeps the action from running",
         [](KdeFixture& f) {
             const HotKey hk = f.add("keyK", {"meta", "alt"});
             f.acts = false;
             f.desktop.press(hk.identifier);
             f.desktop.release(hk.identifier);
             f.settle(0);
         },
         {}},
        {"in-app keys stay with the program's own key handling",
         [](KdeFixture& f) {
             f.add("enter", {}, HotKeyScope::inapp);
             EXPECT_TRUE(f.desktop.actions().isEmpty());
             EXPECT_EQ(f.inApp.calls, QStringList{"register:enter:inapp"});
         },
         {}},
    };
    for (const KdeRow& row : rows) {
        SCOPED_TRACE(row.name);
        KdeFixture f;
        row.steps(f);
        EXPECT_EQ(f.log, row.log);
    }
}

// KDE keeps a program's actions, with their keys, after the program ends;
// the program ends without removing them (a logout's SIGTERM). Each start
// removes every registration, then registers its keys again.
TEST(KGlobalAccelHotKeys, KeepTheirKeysFromOneRunToTheNextAndLeaveNoStaleActions) {
    QTemporaryDir home;
    const QString config = home.filePath("kglobalshortcutsrc");
    const int kCtrlAltShiftQ = (Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Q).toCombined();
    {
        // An earlier version named its actions by a new id every run; one of
        // them still holds the key, another a key no longer used.
        test::KGlobalAccelStandIn desktop(config);
        ASSERT_TRUE(desktop.start());
        const QStringList old{"orvina", "5b1e0f7e-1111-4c2a-9a0e-000000000001", "Orvina", "Ctrl+Alt+K"};
        const QStringList older{"orvina", "5b1e0f7e-1111-4c2a-9a0e-000000000002", "Orvina", "Ctrl+Alt+Shift+Q"};
        desktop.doRegister(old);
        desktop.doRegister(older);
        ASSERT_EQ(desktop.setShortcut(old, {kCtrlAltK}, 0), QList<int>{kCtrlAltK});
        ASSERT_EQ(desktop.setShortcut(older, {kCtrlAltShiftQ}, 0), QList<int>{kCtrlAltShiftQ});
    }
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        test::KGlobalAccelStandIn desktop(config);
        ASSERT_TRUE(desktop.start());
        EXPECT_FALSE(desktop.actions().isEmpty());  // the file kept them
        test::FakeHotKeyService inApp;
        QStringList log;
        {
            KGlobalAccelHotKeyService service(QDBusConnection::sessionBus(), inApp);
            runTask(service.unregisterAll());
            HotKey hk = makeHotKey("keyK", {"meta", "alt"}, HotKeyScope::system);
            hk.desktopId = "main-window";
            hk.title = "Open the main window";
            runTask(service.registerHotKey(
                hk, [&](const HotKey&) { log << "down"; }, [&](const HotKey&) { log << "up"; }));
            EXPECT_EQ(desktop.shortcutNames("orvina"), QStringList{"main-window"});
            ASSERT_EQ(desktop.actions().size(), 1);
            EXPECT_EQ(desktop.actions().at(0).id,
                      (QStringList{"orvina", "main-window", "Orvina", "Open the main window"}));
            EXPECT_EQ(desktop.actions().at(0).keys, QList<int>{kCtrlAltK});
            EXPECT_EQ(service.desktopKeys(hk.identifier), "Ctrl+Alt+K");
            desktop.press("main-window");
            desktop.release("main-window");
            EXPECT_TRUE(waitUntil([&] { return log.size() >= 2; }, 3000));
            drainEvents(50);
            EXPECT_EQ(log, (QStringList{"down", "up"}));
        }
        // Ended without a word to the desktop: the action stays.
        EXPECT_TRUE(desktop.hasAction("main-window"));
    }
}

// The portal service against its stand-in on the test's session bus.
struct PortalFixture {
    test::PortalStandIn desktop;
    bool started = desktop.start();
    test::FakeHotKeyService inApp;
    test::FakeHotKeyService fallback;
    PortalHotKeyService service{QDBusConnection::sessionBus(), inApp, 400};
    QSignalSpy bound{&service, &PortalHotKeyService::bound};
    QStringList log;
    bool acts = true;

    PortalFixture() {
        EXPECT_TRUE(started);
        service.setFallback(&fallback);
        QObject::connect(&service, &PortalHotKeyService::keysChanged,
                         [this](const QString&, const QString& keys) { log << "now " + keys; });
        QObject::connect(&service, &PortalHotKeyService::failed, [this](const QString& why) { log << why; });
    }

    HotKey add(const QString& key, QStringList modifiers) {
        HotKey hk = makeHotKey(key, std::move(modifiers), HotKeyScope::system);
        runTask(service.registerHotKey(
            hk, [this](const HotKey&) { log << "down"; }, [this](const HotKey&) { log << "up"; },
            [this] { return acts; }));
        return hk;
    }
    // Waits for the n-th binding to be answered.
    void waitBound(int n = 1) {
        EXPECT_TRUE(waitUntil([&] { return bound.size() >= n; }, 3000));
    }
    QStringList settle(int n) {
        EXPECT_TRUE(waitUntil([&] { return log.size() >= n; }, 3000)) << log.join(", ").toStdString();
        drainEvents(50);
        return log;
    }
};

struct PortalRow {
    const char* name;
    std::function<void(PortalFixture&)> steps;
    QStringList log;
};

TEST(PortalHotKeys, AgainstTheStandIn) {
    const PortalRow rows[] = {
        {"bind: one session, the keys gathered into one binding with the user's keys preferred",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             const HotKey f5 = f.add("f5", {"control"});
             f.waitBound();
             EXPECT_EQ(f.desktop.sessionsMade(), 1);
             EXPECT_EQ(f.desktop.bindCalls(), 1);
             EXPECT_EQ(f.desktop.bound().value(k.identifier), "CTRL+ALT+k");
             EXPECT_EQ(f.desktop.bound().value(f5.identifier), "LOGO+F5");
             f.settle(2);  // the desktop's descriptions, in either order
             f.log.sort();
         },
         {"now CTRL+ALT+k", "now LOGO+F5"}},
        {"the desktop's own keys win and are what Settings shows",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             f.desktop.overrideTrigger(k.identifier, "Ctrl+Shift+L");
             f.waitBound();
             EXPECT_EQ(f.service.desktopKeys(k.identifier), "Ctrl+Shift+L");
         },
         {"now Ctrl+Shift+L"}},
        {"activated and deactivated are key-down and key-up; a repeat is one press",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             f.waitBound();
             f.log.clear();
             f.desktop.activate(k.identifier);
             f.desktop.activate(k.identifier);
             f.desktop.deactivate(k.identifier);
             f.settle(2);
         },
         {"down", "up"}},
        {"a change of keys in the desktop's settings is reported",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             f.waitBound();
             f.log.clear();
             f.desktop.change(k.identifier, "Alt+F9");
             f.settle(1);
         },
         {"now Alt+F9"}},
        {"removal binds the rest without it; its activation does nothing",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             const HotKey j = f.add("keyJ", {"meta"});
             f.waitBound();
             runTask(f.service.unregisterHotKeys({k.identifier}));
             f.waitBound(2);
             EXPECT_EQ(f.desktop.bound().keys(), QList<QString>{j.identifier});
             f.log.clear();
             f.desktop.activate(k.identifier);
             f.settle(0);
         },
         {}},
        {"a key registered while a binding is out is bound once its answer is in",
         [](PortalFixture& f) {
             f.desktop.setAnswer(test::PortalStandIn::Answer::held);
             const HotKey k = f.add("keyK", {"meta", "alt"});
             ASSERT_TRUE(waitUntil([&] { return f.desktop.heldAnswers() == 1; }, 3000));  // the session
             f.desktop.release();
             ASSERT_TRUE(waitUntil([&] { return f.desktop.heldAnswers() == 1; }, 3000));  // the binding
             EXPECT_EQ(f.desktop.bindCalls(), 1);
             const HotKey j = f.add("keyJ", {"meta"});
             // Past the service's 30 ms gathering of registrations, within
             // its 400 ms wait for an answer.
             test::processEventsFor(100);
             EXPECT_EQ(f.desktop.bindCalls(), 1);
             f.desktop.setAnswer(test::PortalStandIn::Answer::grant);
             f.desktop.release();
             ASSERT_TRUE(waitUntil([&] { return f.desktop.bindCalls() == 2; }, 3000));
             f.waitBound();
             EXPECT_EQ(f.desktop.bound().value(k.identifier), "CTRL+ALT+k");
             EXPECT_EQ(f.desktop.bound().value(j.identifier), "CTRL+j");
             f.settle(2);
             f.log.sort();
         },
         {"now CTRL+ALT+k", "now CTRL+j"}},
        {"a refusal falls back: the keys go to the next way and the user is told",
         [](PortalFixture& f) {
             // The path is read from the service, also through one that
             // hands its calls on (a test's root); the in-app one alone is X11's.
             test::HotKeyServiceSlot handedOn;
             handedOn.target = &f.service;
             EXPECT_EQ(hotKeyPathOf(handedOn), HotKeyPath::portal);
             EXPECT_EQ(hotKeyPathOf(f.inApp), HotKeyPath::x11);
             f.desktop.setAnswer(test::PortalStandIn::Answer::refuse);
             f.add("keyK", {"meta", "alt"});
             f.settle(1);
             EXPECT_TRUE(f.service.hasFailed());
             EXPECT_EQ(hotKeyPathOf(handedOn), HotKeyPath::commandLine);
             f.add("keyJ", {"meta"});
             EXPECT_EQ(f.fallback.calls, (QStringList{"register:meta+alt+keyK:system", "register:meta+keyJ:system"}));
         },
         {"the desktop portal refused a shortcut session"}},
        {"a portal that never answers falls back after the time limit",
         [](PortalFixture& f) {
             f.desktop.setAnswer(test::PortalStandIn::Answer::never);
             f.add("keyK", {"meta", "alt"});
             f.settle(1);
             EXPECT_EQ(f.fallback.calls, QStringList{"register:meta+alt+keyK:system"});
         },
         {"the desktop portal did not answer"}},
        {"the portal vanishing and coming back: a new session and the keys bound again",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             f.waitBound();
             f.desktop.vanish();
             EXPECT_TRUE(waitUntil([&] { return f.desktop.bound().isEmpty(); }));
             drainEvents(50);
             ASSERT_TRUE(f.desktop.start());
             f.waitBound(2);
             EXPECT_EQ(f.desktop.sessionsMade(), 2);
             EXPECT_EQ(f.desktop.bound().value(k.identifier), "CTRL+ALT+k");
             f.log.clear();
             f.desktop.activate(k.identifier);
             f.desktop.deactivate(k.identifier);
             f.settle(2);
         },
         {"down", "up"}},
        {"a condition that fails keeps the action from running",
         [](PortalFixture& f) {
             const HotKey k = f.add("keyK", {"meta", "alt"});
             f.waitBound();
             f.log.clear();
             f.acts = false;
             f.desktop.activate(k.identifier);
             f.desktop.deactivate(k.identifier);
             f.settle(0);
         },
         {}},
    };
    for (const PortalRow& row : rows) {
        SCOPED_TRACE(row.name);
        PortalFixture f;
        row.steps(f);
        EXPECT_EQ(f.log, row.log);
    }
}

}  // namespace
