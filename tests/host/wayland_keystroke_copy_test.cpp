#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "os/wayland_keystroke_copy.h"
#include "platform/core/clock.h"
#include "platform/screen_capture/desktop_features.h"
#include "platform/screen_capture/portal_keyboard.h"
#include "tests/host/remote_desktop_portal_stand_in.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using host::WaylandKeystrokeCopy;
using test::RemoteDesktopPortalStandIn;
using Answer = RemoteDesktopPortalStandIn::Answer;

namespace {

constexpr int kCtrl = 0xffe3;  // XK_Control_L
constexpr int kC = 0x63;       // XK_c
const QList<std::pair<int, uint>> kCopyKeys = {{kCtrl, 1}, {kC, 1}, {kC, 0}, {kCtrl, 0}};

// wl-paste and wl-copy as the compositor's clipboard would answer them: the
// clipboard (and the primary selection) are files; an empty one holds nothing.
class FakeWaylandClipboard {
public:
    FakeWaylandClipboard() {
        write("wl-paste",
              "f=\"$CLIP_DIR/clipboard\"\n"
              "for a in \"$@\"; do [ \"$a\" = --primary ] && f=\"$CLIP_DIR/primary\"; done\n"
              "[ -s \"$f\" ] || { echo 'Nothing is copied' >&2; exit 1; }\n"
              "cat \"$f\"\n");
        write("wl-copy",
              "if [ \"$1\" = --clear ]; then : > \"$CLIP_DIR/clipboard\"; else cat > \"$CLIP_DIR/clipboard\"; fi\n");
        qputenv("CLIP_DIR", _dir.path().toLocal8Bit());
        _path = qgetenv("PATH");
        qputenv("PATH", _dir.path().toLocal8Bit() + ":" + _path);
    }
    ~FakeWaylandClipboard() { qputenv("PATH", _path); }
    void set(const char* which, const QString& text) {
        QFile f(_dir.path() + "/" + which);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString get(const char* which) const {
        QFile f(_dir.path() + "/" + which);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void write(const char* name, const char* body) {
        QFile f(_dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTemporaryDir _dir;
    QByteArray _path;
};

struct Case {
    const char* name;
    bool toggleOn;
    Answer answer;
    bool programCopies;
    std::optional<QString> copied;
    QList<std::pair<int, uint>> keys;
    QString said;  // a console line the case must print
};

}  // namespace

// Each answer of the desktop, with the user's toggle on and off: the keys
// that reach the portal, the text copied, and the user's clipboard after.
TEST(WaylandKeystrokeCopyTest, TheCopyKeyGoesThroughThePortalOnlyWhenTurnedOnAndTheClipboardComesBack) {
    platform::SystemClock clock;
    FakeWaylandClipboard clipboard;
    RemoteDesktopPortalStandIn portal;
    ASSERT_TRUE(portal.start());
    const std::vector<Case> cases = {
        {"granted", true, Answer::grant, true, "the selection", kCopyKeys, {}},
        {"granted, nothing selected", true, Answer::grant, false, std::nullopt, kCopyKeys, "No clipboard item found."},
        {"refused",
         true,
         Answer::refuse,
         true,
         std::nullopt,
         {},
         "No copy key was sent: Your desktop refused to let Orvina send the copy key."},
        {"no answer",
         true,
         Answer::silence,
         true,
         std::nullopt,
         {},
         "No copy key was sent: Your desktop's remote control service did not answer in time."},
        {"toggle off",
         false,
         Answer::grant,
         true,
         std::nullopt,
         {},
         "No copy key was sent: the keystroke copy is off in Settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::setKeystrokeCopyOnWayland(c.toggleOn);
        portal.answer = c.answer;
        portal.keys.clear();
        portal.calls = 0;
        portal.requestsClosed = 0;
        portal.sessionsClosed = 0;
        portal.deviceTypes = 0;
        clipboard.set("clipboard", "what the user had");
        portal.onCopy = [&] {
            if (c.programCopies) clipboard.set("clipboard", "the selection");
        };
        test::ConsoleCapture console;
        {
            WaylandKeystrokeCopy copy(clock, 300);
            EXPECT_EQ(test::runTask(copy.copy()), c.copied);
        }
        EXPECT_EQ(portal.keys, c.keys);
        EXPECT_EQ(clipboard.get("clipboard"), "what the user had");
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(console.lines.contains(c.said)) << console.lines.join('\n').toStdString();
        }
        if (!c.toggleOn) {
            EXPECT_EQ(portal.calls, 0);
            continue;
        }
        EXPECT_EQ(portal.deviceTypes, 1u);  // the keyboard only
        // A question left unanswered is taken back, and a session the desktop
        // did not give (or that is no longer used) is closed.
        if (c.answer == Answer::silence) {
            EXPECT_TRUE(test::waitUntil([&] { return portal.requestsClosed == 1; }));
        }
        EXPECT_TRUE(test::waitUntil([&] { return portal.sessionsClosed == 1; }));
    }
}

// The desktop may end the session at any time: the next copy asks for a new
// one, and one session serves many copies until then.
TEST(WaylandKeystrokeCopyTest, ASessionServesEveryCopyUntilTheDesktopEndsIt) {
    platform::SystemClock clock;
    FakeWaylandClipboard clipboard;
    RemoteDesktopPortalStandIn portal;
    ASSERT_TRUE(portal.start());
    platform::setKeystrokeCopyOnWayland(true);
    int copies = 0;
    portal.onCopy = [&] { clipboard.set("clipboard", QString("selection %1").arg(++copies)); };
    WaylandKeystrokeCopy copy(clock, 2000);
    EXPECT_EQ(test::runTask(copy.copy()), "selection 1");
    EXPECT_EQ(test::runTask(copy.copy()), "selection 2");
    EXPECT_EQ(portal.sessions, 1);
    portal.closeSession();
    test::processEventsFor(100);
    EXPECT_EQ(test::runTask(copy.copy()), "selection 3");
    EXPECT_EQ(portal.sessions, 2);
    EXPECT_EQ(portal.keys.size(), 12);
}

// A terminal's selection is Wayland's primary selection, read without a key.
TEST(WaylandKeystrokeCopyTest, ThePrimarySelectionIsReadWithoutAKey) {
    FakeWaylandClipboard clipboard;
    clipboard.set("primary", "ls -la");
    EXPECT_EQ(test::runTask(WaylandKeystrokeCopy::primarySelection()), "ls -la");
    clipboard.set("primary", "");
    EXPECT_EQ(test::runTask(WaylandKeystrokeCopy::primarySelection()), std::nullopt);
}
