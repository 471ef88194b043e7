#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShortcut>

#include <cstdlib>
#include <memory>

#include "platform/hotkey_service/hotkey_recorder.h"
#include "platform/hotkey_service/in_app_key_area.h"
#include "platform/hotkey_service/x11_hotkey_service.h"
#include "platform/hotkey_service/x11_key_codes.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"

// Last: Xlib defines macros (None, Bool, KeyPress) that Qt headers must not see.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

// Readable failure messages for the logs compared below.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace orvina::platform {
// Hands the service key events as its connection would, for the releases a
// desktop sends elsewhere.
struct X11HotKeyServiceProbe {
    static void key(X11HotKeyService& service, bool press, quint8 keyCode) {
        service.onSystemKey(press, keyCode, 0, XCB_CURRENT_TIME);
    }
};
}  // namespace orvina::platform

using namespace orvina;
using namespace orvina::platform;
using orvina::test::drainEvents;
using orvina::test::processEventsFor;
using orvina::test::runTask;
using orvina::test::waitUntil;

namespace {

// Presses and releases keys on the server as a keyboard would (XTest).
class Keyboard {
public:
    Keyboard() : _d(XOpenDisplay(nullptr)) {}
    ~Keyboard() {
        if (_d) XCloseDisplay(_d);
    }
    Display* display() const { return _d; }
    void down(int keyCode) { fake(keyCode, true); }
    void up(int keyCode) { fake(keyCode, false); }
    // Holds the modifiers, taps the key, lets go in reverse order.
    void chord(std::initializer_list<int> modifiers, int keyCode) {
        for (int m : modifiers) down(m);
        down(keyCode);
        up(keyCode);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) up(*it);
    }
    int code(KeySym sym) const { return XKeysymToKeycode(_d, sym); }
    bool locked(unsigned mask) const {
        XkbStateRec state;
        XkbGetState(_d, XkbUseCoreKbd, &state);
        return state.locked_mods & mask;
    }

private:
    void fake(int keyCode, bool press) {
        XTestFakeKeyEvent(_d, keyCode, press, 0);
        XSync(_d, False);
    }
    Display* _d;
};

// Another program's connection, to hold grabs against us.
class OtherClient {
public:
    OtherClient() : _c(xcb_connect(nullptr, nullptr)) {
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
    }
    ~OtherClient() { xcb_disconnect(_c); }
    // True when the server granted the grab.
    bool grab(int keyCode, quint16 modifiers) {
        xcb_generic_error_t* e = xcb_request_check(
            _c, xcb_grab_key_checked(_c, 0, _root, modifiers, keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(e);
        return !e;
    }
    void ungrab(int keyCode, quint16 modifiers) {
        xcb_ungrab_key(_c, keyCode, _root, modifiers);
        std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }

private:
    xcb_connection_t* _c;
    xcb_window_t _root;
};

struct HotKeyFixture : ::testing::Test {
    Keyboard keys;
    X11HotKeyService service;
    QStringList log;
    const int kCtrlL = keys.code(XK_Control_L), kShiftL = keys.code(XK_Shift_L), kAltL = keys.code(XK_Alt_L),
              kNumLock = keys.code(XK_Num_Lock), kCapsLock = keys.code(XK_Caps_Lock);

    void TearDown() override {
        runTask(service.unregisterAll());
        if (keys.locked(Mod2Mask)) keys.chord({}, kNumLock);
        if (keys.locked(LockMask)) keys.chord({}, kCapsLock);
        drainEvents();
    }
    void add(const QString& name, const QString& key, QStringList modifiers, HotKeyScope scope) {
        HotKey hk = makeHotKey(key, std::move(modifiers), scope);
        runTask(service.registerHotKey(
            hk, [this, name](const HotKey&) { log << name + " down"; },
            [this, name](const HotKey&) { log << name + " up"; }));
    }
    // Waits for the log to reach n entries, then a little longer for stray ones.
    QStringList settle(int n) {
        EXPECT_TRUE(waitUntil([&] { return log.size() >= n; }, 3000));
        drainEvents(20);
        return log;
    }
    // What the keys pressed so far fired: taps a system hotkey of its own
    // last and waits for it, as the server reports keys in order.
    QStringList afterMarker() {
        add("marker", "f9", {}, HotKeyScope::system);
        keys.chord({}, keys.code(XK_F9));
        EXPECT_TRUE(waitUntil([&] { return log.contains("marker up"); }));
        drainEvents();
        log.removeAll("marker down");
        log.removeAll("marker up");
        return log;
    }
};

}  // namespace

TEST(HotKeyKeys, NamesAgreeWithTheAppsKeyNames) {
    const QStringList appNames = hotkeyKeyCodes();
    const QStringList ours = knownKeyNames();
    EXPECT_EQ(QSet<QString>(ours.begin(), ours.end()), QSet<QString>(appNames.begin(), appNames.end()));
}

TEST(HotKeyKeys, NamesAreThePhysicalKeysOfTheKeymap) {
    Keyboard keys;
    ASSERT_TRUE(keys.display());
    struct Case {
        const char* name;
        KeySym sym;  // what the key gives on a US layout
    };
    const Case cases[] = {
        // clang-format off
        {"keyA", XK_a},          {"keyZ", XK_z},           {"digit0", XK_0},          {"digit1", XK_1},
        {"enter", XK_Return},    {"escape", XK_Escape},    {"tab", XK_Tab},           {"space", XK_space},
        {"arrowUp", XK_Up},      {"arrowLeft", XK_Left},   {"backquote", XK_grave},   {"quote", XK_apostrophe},
        {"bracketLeft", XK_bracketleft},                   {"intlBackslash", XK_less}, {"f1", XK_F1},
        {"f12", XK_F12},         {"numpadAdd", XK_KP_Add}, {"numpadEnter", XK_KP_Enter},
        {"metaLeft", XK_Control_L},                        {"controlLeft", XK_Super_L}, {"altLeft", XK_Alt_L},
        {"shiftRight", XK_Shift_R},                        {"capsLock", XK_Caps_Lock}, {"numLock", XK_Num_Lock},
        // clang-format on
    };
    for (const Case& c : cases) {
        const QList<quint8> codes = x11KeyCodesOf(c.name);
        ASSERT_EQ(codes.size(), 1) << c.name;
        EXPECT_EQ(codes.at(0), keys.code(c.sym)) << c.name;
    }
    EXPECT_EQ(x11KeyCodesOf("shift").size(), 2);
    EXPECT_TRUE(x11KeyCodesOf("fn").isEmpty());
    EXPECT_TRUE(x11KeyCodesOf("select").isEmpty());  // past the X keycode range
}

TEST_F(HotKeyFixture, RefusesWhatCannotBeGrabbed) {
    ASSERT_TRUE(service.hasDisplay());
    for (const auto& [key, modifiers] :
         QList<std::pair<QString, QStringList>>{{"noSuchKey", {}}, {"fn", {}}, {"keyA", {"fn"}}, {"keyA", {"hyper"}}}) {
        for (HotKeyScope scope : {HotKeyScope::system, HotKeyScope::inapp})
            EXPECT_THROW(runTask(service.registerHotKey(makeHotKey(key, modifiers, scope), {}, {})), HotKeyError)
                << key.toStdString();
    }
    X11HotKeyService noServer(":9999");
    EXPECT_FALSE(noServer.hasDisplay());
    EXPECT_THROW(runTask(noServer.registerHotKey(makeHotKey("keyA", {}, HotKeyScope::system), {}, {})), HotKeyError);
}

TEST_F(HotKeyFixture, SystemGrabFiresWithAndWithoutNumLockUntilUnregistered) {
    const int k = keys.code(XK_k), j = keys.code(XK_j);
    add("meta+alt+K", "keyK", {"meta", "alt"}, HotKeyScope::system);
    add("J", "keyJ", {}, HotKeyScope::system);

    keys.chord({kCtrlL, kAltL}, k);
    EXPECT_EQ(settle(2), (QStringList{"meta+alt+K down", "meta+alt+K up"}));
    log.clear();
    keys.chord({kAltL}, k);                   // a modifier short: a different combination
    keys.chord({kCtrlL, kAltL, kShiftL}, k);  // one too many
    EXPECT_EQ(afterMarker(), QStringList{});

    // Each lit lock light, alone and together.
    for (const QList<int>& locks : QList<QList<int>>{{kNumLock}, {kCapsLock}, {kNumLock, kCapsLock}}) {
        log.clear();
        for (int lock : locks) keys.chord({}, lock);
        ASSERT_EQ(keys.locked(Mod2Mask), locks.contains(kNumLock));
        ASSERT_EQ(keys.locked(LockMask), locks.contains(kCapsLock));
        keys.chord({kCtrlL, kAltL}, k);
        keys.chord({}, j);
        EXPECT_EQ(settle(4), (QStringList{"meta+alt+K down", "meta+alt+K up", "J down", "J up"}));
        for (int lock : locks) keys.chord({}, lock);
    }

    log.clear();
    runTask(service.unregisterAll());
    keys.chord({kCtrlL, kAltL}, k);
    keys.chord({}, j);
    EXPECT_EQ(afterMarker(), QStringList{});
    runTask(service.unregisterAll());
    // The grabs are really gone: another program may take the keys now.
    OtherClient other;
    EXPECT_TRUE(other.grab(k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_TRUE(other.grab(j, XCB_MOD_MASK_2));
}

TEST_F(HotKeyFixture, KeyUpFollowsTheKeyAfterModifiersAreReleased) {
    const int k = keys.code(XK_k);
    add("shift+K", "keyK", {"shift"}, HotKeyScope::system);
    keys.down(kShiftL);
    keys.down(k);
    keys.up(kShiftL);  // the release now carries no Shift
    keys.up(k);
    EXPECT_EQ(settle(2), (QStringList{"shift+K down", "shift+K up"}));
}

TEST_F(HotKeyFixture, APressAfterAReleaseThatWentToAnotherWindowFiresAgain) {
    // The key-down showed a window that took the focus, and the key's release
    // went to it: the server has the key up, we never saw the release.
    const quint8 j = quint8(keys.code(XK_j));
    add("J", "keyJ", {}, HotKeyScope::system);
    X11HotKeyServiceProbe::key(service, true, j);
    EXPECT_EQ(settle(2), (QStringList{"J down", "J up"}));
    X11HotKeyServiceProbe::key(service, true, j);
    EXPECT_EQ(settle(4), (QStringList{"J down", "J up", "J down", "J up"}));
    // A key really held down stays one press until it is let go.
    log.clear();
    keys.down(j);
    processEventsFor(300);
    EXPECT_EQ(log, QStringList{"J down"});
    keys.up(j);
    EXPECT_EQ(settle(2), (QStringList{"J down", "J up"}));
}

TEST_F(HotKeyFixture, AGrabHeldByAnotherProgramIsRefusedAndLeavesNothingBehind) {
    const int p = keys.code(XK_p);
    OtherClient other;
    // The other program holds only the NumLock variant of the combination.
    ASSERT_TRUE(other.grab(p, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2));
    EXPECT_THROW(add("meta+P", "keyP", {"meta"}, HotKeyScope::system), HotKeyError);
    // The variants we did get were given back.
    EXPECT_TRUE(other.grab(p, XCB_MOD_MASK_CONTROL));
    EXPECT_TRUE(other.grab(p, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK));
    other.ungrab(p, XCB_MOD_MASK_CONTROL);
    other.ungrab(p, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK);
    other.ungrab(p, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2);
    // Once it lets go, the combination is ours.
    add("meta+P", "keyP", {"meta"}, HotKeyScope::system);
    keys.chord({kCtrlL}, p);
    EXPECT_EQ(settle(2), (QStringList{"meta+P down", "meta+P up"}));
}

struct InAppFixture : HotKeyFixture {
    std::unique_ptr<QLineEdit> field;
    void SetUp() override {
        field = std::make_unique<QLineEdit>();
        // A window of the program's own, where in-app keys act.
        markInAppKeyArea(field.get(), InAppKeyArea::window);
        field->resize(300, 40);
        field->show();
        field->activateWindow();
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field.get(); }));
    }
    void TearDown() override {
        HotKeyFixture::TearDown();
        field.reset();
    }
};

TEST_F(InAppFixture, FirstRegisteredMatchWinsAndTheKeyIsConsumed) {
    const int enter = keys.code(XK_Return), a = keys.code(XK_a), b = keys.code(XK_b);
    int returns = 0;
    QObject::connect(field.get(), &QLineEdit::returnPressed, [&] { ++returns; });
    add("shift+enter", "enter", {"shift"}, HotKeyScope::inapp);
    add("enter", "enter", {}, HotKeyScope::inapp);
    add("A", "keyA", {}, HotKeyScope::inapp);

    keys.chord({kShiftL}, enter);
    EXPECT_EQ(settle(2), (QStringList{"shift+enter down", "shift+enter up"}));
    log.clear();
    keys.chord({}, enter);
    keys.chord({kAltL}, enter);  // an extra modifier still matches
    EXPECT_EQ(settle(4), (QStringList{"enter down", "enter up", "enter down", "enter up"}));
    log.clear();
    // The key-up goes to the hotkey that took the key-down, whatever is held at the release.
    keys.down(kShiftL);
    keys.down(enter);
    keys.up(kShiftL);
    keys.up(enter);
    EXPECT_EQ(settle(2), (QStringList{"shift+enter down", "shift+enter up"}));

    keys.chord({}, a);
    keys.chord({}, b);
    ASSERT_TRUE(waitUntil([&] { return field->text() == "b"; }));
    EXPECT_EQ(returns, 0);

    runTask(service.unregisterAll());
    log.clear();
    keys.chord({}, a);
    keys.chord({}, enter);
    ASSERT_TRUE(waitUntil([&] { return returns == 1; }));
    EXPECT_EQ(field->text(), "ba");
    EXPECT_TRUE(log.isEmpty());
}

// A dialog over the program's window, and a marked window's part marked as
// not its own (an in-window pop-up), keep their keys: the focused control
// gets them and no in-app hotkey fires.
TEST_F(InAppFixture, AnUnmarkedDialogOrPopupKeepsItsKeys) {
    add("enter", "enter", {}, HotKeyScope::inapp);
    add("escape", "escape", {}, HotKeyScope::inapp);
    QDialog dialog(field.get());
    auto* button = new QPushButton("OK", &dialog);
    button->setDefault(true);
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
    dialog.show();
    dialog.activateWindow();
    button->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == button; }));
    keys.chord({}, keys.code(XK_Return));
    ASSERT_TRUE(waitUntil([&] { return clicked == 1; }));
    keys.chord({}, keys.code(XK_Escape));
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(log.isEmpty());

    // Back in the window the keys are the hotkeys' again, except inside a
    // part marked as no area of theirs.
    field->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field.get(); }));
    auto* popup = new QLineEdit(field.get());
    markInAppKeyArea(popup, InAppKeyArea::none);
    popup->show();
    keys.chord({}, keys.code(XK_Return));
    EXPECT_EQ(settle(2), (QStringList{"enter down", "enter up"}));
    log.clear();
    popup->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == popup; }));
    keys.chord({}, keys.code(XK_a));
    ASSERT_TRUE(waitUntil([&] { return popup->text() == "a"; }));
    keys.chord({}, keys.code(XK_Return));
    keys.chord({}, keys.code(XK_b));
    ASSERT_TRUE(waitUntil([&] { return popup->text() == "ab"; }));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(InAppFixture, HotkeysComeBeforeTheWindowsShortcuts) {
    int shortcut = 0;
    QShortcut cut(QKeySequence("Ctrl+N"), field.get());
    QObject::connect(&cut, &QShortcut::activated, [&] { ++shortcut; });
    add("meta+N", "keyN", {"meta"}, HotKeyScope::inapp);
    keys.chord({kCtrlL}, keys.code(XK_n));
    EXPECT_EQ(settle(2), (QStringList{"meta+N down", "meta+N up"}));
    EXPECT_EQ(shortcut, 0);
}

TEST_F(InAppFixture, AThrowingActionIsReportedAndTheKeyStillConsumed) {
    orvina::test::FakeCrashReporter reporter;
    runTask(service.registerHotKey(makeHotKey("keyQ", {}, HotKeyScope::inapp),
                                   [](const HotKey&) { throw std::runtime_error("boom"); }, {}));
    keys.chord({}, keys.code(XK_q));
    keys.chord({}, keys.code(XK_w));
    ASSERT_TRUE(waitUntil([&] { return field->text() == "w"; }));
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages.at(0), "boom");
}

TEST_F(InAppFixture, AHeldKeyFiresOnceInEitherScope) {
    int returns = 0;
    QObject::connect(field.get(), &QLineEdit::returnPressed, [&] { ++returns; });
    add("enter", "enter", {}, HotKeyScope::inapp);
    add("J", "keyJ", {}, HotKeyScope::system);
    for (const auto& [key, name] : {std::pair{keys.code(XK_Return), "enter"}, std::pair{keys.code(XK_j), "J"}}) {
        log.clear();
        keys.down(key);
        processEventsFor(1200);  // past the server's auto-repeat delay
        keys.up(key);
        EXPECT_EQ(settle(2), (QStringList{QString(name) + " down", QString(name) + " up"}));
    }
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(field->text(), "");
}

TEST_F(InAppFixture, ASystemKeyWhoseConditionFailsReachesTheProgramInFront) {
    const int g = keys.code(XK_g);
    bool acts = false;
    runTask(service.registerHotKey(
        makeHotKey("keyG", {}, HotKeyScope::system), [this](const HotKey&) { log << "G down"; },
        [this](const HotKey&) { log << "G up"; }, [&acts] { return acts; }));

    // Not ours on this press: the focused field gets the letter, nothing fires.
    keys.chord({}, g);
    ASSERT_TRUE(waitUntil([&] { return field->text() == "g"; }));
    EXPECT_EQ(afterMarker(), QStringList{});

    // Ours again: the action runs and the field sees nothing.
    acts = true;
    keys.chord({}, g);
    EXPECT_EQ(settle(2), (QStringList{"G down", "G up"}));
    EXPECT_EQ(field->text(), "g");
}

TEST_F(InAppFixture, AnInAppKeyWhoseConditionFailsIsPassedOver) {
    const int h = keys.code(XK_h);
    bool acts = false;
    runTask(service.registerHotKey(
        makeHotKey("keyH", {}, HotKeyScope::inapp), [this](const HotKey&) { log << "first"; }, {},
        [&acts] { return acts; }));
    keys.chord({}, h);
    ASSERT_TRUE(waitUntil([&] { return field->text() == "h"; }));
    // The next match takes it when there is one.
    add("second", "keyH", {}, HotKeyScope::inapp);
    keys.chord({}, h);
    EXPECT_EQ(settle(2), (QStringList{"second down", "second up"}));
    acts = true;
    log.clear();
    keys.chord({}, h);
    EXPECT_EQ(settle(1), QStringList{"first"});
    EXPECT_EQ(field->text(), "h");
}

TEST_F(InAppFixture, RemovingSomeKeysLeavesTheOthersAndFreesTheirGrabs) {
    const int g = keys.code(XK_g), h = keys.code(XK_h);
    HotKey gKey = makeHotKey("keyG", {"alt"}, HotKeyScope::system);
    HotKey gInApp = makeHotKey("keyG", {}, HotKeyScope::inapp);
    runTask(service.registerHotKey(gKey, [this](const HotKey&) { log << "alt+G"; }, {}));
    runTask(service.registerHotKey(gInApp, [this](const HotKey&) { log << "G"; }, {}));
    add("alt+H", "keyH", {"alt"}, HotKeyScope::system);

    runTask(service.unregisterHotKeys({gKey.identifier, gInApp.identifier}));
    keys.chord({}, g);
    keys.chord({kAltL}, h);
    EXPECT_EQ(settle(2), (QStringList{"alt+H down", "alt+H up"}));
    ASSERT_TRUE(waitUntil([&] { return field->text() == "g"; }));
    OtherClient other;
    EXPECT_TRUE(other.grab(g, XCB_MOD_MASK_1));
    EXPECT_FALSE(other.grab(h, XCB_MOD_MASK_1));
    other.ungrab(g, XCB_MOD_MASK_1);
}

TEST_F(HotKeyFixture, TheRecorderListsModifiersInItsOrderAndIgnoresBareKeys) {
    HotKeyRecorder recorder;
    QList<HotKey> recorded;
    QObject::connect(&recorder, &HotKeyRecorder::hotKeyRecorded, [&](const HotKey& h) { recorded << h; });
    recorder.show();
    recorder.activateWindow();
    recorder.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &recorder; }));
    const int k = keys.code(XK_k), superL = keys.code(XK_Super_L);

    keys.chord({}, k);              // no modifier: ignored
    keys.chord({kShiftL}, kCtrlL);  // modifiers alone: ignored
    keys.chord({kCtrlL, kAltL, kShiftL}, k);
    keys.chord({superL}, keys.code(XK_grave));
    ASSERT_TRUE(waitUntil([&] { return recorded.size() >= 2; }));
    drainEvents(20);
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].keyCode, "keyK");
    EXPECT_EQ(recorded[0].modifiers, (QStringList{"shift", "alt", "meta"}));
    EXPECT_EQ(recorded[0].scope, HotKeyScope::system);
    EXPECT_FALSE(recorded[0].identifier.isEmpty());
    EXPECT_EQ(recorded[1].keyCode, "backquote");
    EXPECT_EQ(recorded[1].modifiers, QStringList{"control"});
    EXPECT_EQ(recorder.hotKey()->keyCode, "backquote");
}
