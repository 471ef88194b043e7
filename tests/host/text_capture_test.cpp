// The AT-SPI capture against real programs on the test display: a Qt field in
// a second process, Debian's mousepad (GTK 3) and xterm. Needs the session's
// accessibility bus (scripts/test starts it).
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fake_host_platform.h"
#include "os/atspi_text_capture.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "selection_bar.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "tests/support/fakes.h"
#include "y_up.h"

// After our headers: Xlib defines Bool, None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace orvina;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using host::errorOut;
using host::GErrorOwned;
using host::GMallocOwned;
using host::HostState;

namespace {

Display* dpy() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }

// The test drives the AT-SPI library on its one thread too, as the program
// does: every call of the library runs there, and an object it handed out
// is let go there.
template <class F>
auto onAtspi(F job) {
    return test::atspiThread().runAndWait(std::move(job));
}
struct UnrefOnAtspiThread {
    void operator()(gpointer object) const {
        if (object) test::atspiThread().post([object] { g_object_unref(object); });
    }
};
template <class T>
using GOwned = std::unique_ptr<T, UnrefOnAtspiThread>;
template <class T>
GOwned<T> gOwned(T* object) {
    return GOwned<T>(object);
}
template <class T>
GOwned<T> gRef(T* object) {
    return GOwned<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

bool busUp() {
    return onAtspi([] {
        const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
        if (!desktop) return false;
        GErrorOwned error;
        atspi_accessible_get_child_count(desktop.get(), errorOut(error));
        return !error;
    });
}

// A program started for one test, ended with it.
struct Program {
    QProcess process;
    ~Program() {
        process.kill();
        process.waitForFinished(3000);
    }
};

// The first accessible of the process below a (depth first) that satisfies pred.
GOwned<AtspiAccessible> findIn(AtspiAccessible* a, const std::function<bool(AtspiAccessible*)>& pred, int depth = 0) {
    if (depth > 40) return nullptr;
    if (pred(a)) return gRef(a);
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; ++i) {
        const GOwned<AtspiAccessible> c = gOwned(atspi_accessible_get_child_at_index(a, i, nullptr));
        if (!c) continue;
        if (GOwned<AtspiAccessible> found = findIn(c.get(), pred, depth + 1)) return found;
    }
    return nullptr;
}

// The process's text field on the bus: editable text, or a password field.
// The application object of that process on the bus, or null (on the AT-SPI thread).
GOwned<AtspiAccessible> applicationOf(qint64 pid) {
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    const int n = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < n; ++i) {
        GOwned<AtspiAccessible> app = gOwned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid)) return app;
    }
    return nullptr;
}

GOwned<AtspiAccessible> fieldOf(qint64 pid, bool password = false) {
    GOwned<AtspiAccessible> found;
    // Null when the field never shows up: the caller checks.
    if (!test::waitUntil(
            [&] {
                return onAtspi([&] {
                    if (const GOwned<AtspiAccessible> app = applicationOf(pid))
                        found = findIn(app.get(), [password](AtspiAccessible* a) {
                            const AtspiRole role = atspi_accessible_get_role(a, nullptr);
                            if (password) return role == ATSPI_ROLE_PASSWORD_TEXT;
                            const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(a));
                            return t && (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY);
                        });
                    return found != nullptr;
                });
            },
            20000))
        return nullptr;
    return found;
}

QString textOf(AtspiAccessible* a) {
    return onAtspi([a] {
        const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(a));
        const GMallocOwned<gchar> s(atspi_text_get_text(t.get(), 0, -1, nullptr));
        return QString::fromUtf8(s.get());
    });
}

// The field's text interface, for a call on the AT-SPI thread.
GOwned<AtspiText> textIn(AtspiAccessible* a) {
    return onAtspi([a] { return gOwned(atspi_accessible_get_text_iface(a)); });
}

// The top-level X window of the process (by _NET_WM_PID).
Window windowOf(qint64 pid) {
    Window found = None;
    // None when the window never shows up: the caller checks.
    if (!test::waitUntil(
            [&] {
                Window root = DefaultRootWindow(dpy()), r, parent;
                Window* children = nullptr;
                unsigned int n = 0;
                XQueryTree(dpy(), root, &r, &parent, &children, &n);
                const Atom pidAtom = XInternAtom(dpy(), "_NET_WM_PID", False);
                for (unsigned int i = 0; i < n && found == None; ++i) {
                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char* data = nullptr;
                    XWindowAttributes attrs;
                    if (!XGetWindowAttributes(dpy(), children[i], &attrs) || attrs.map_state != IsViewable) continue;
                    if (XGetWindowProperty(dpy(), children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                           &count, &after, &data) == Success &&
                        data) {
                        if (count && static_cast<qint64>(*reinterpret_cast<unsigned long*>(data)) == pid)
                            found = children[i];
                        XFree(data);
                    }
                }
                if (children) XFree(children);
                return found != None;
            },
            20000))
        return None;
    return found;
}

void focus(Window w) {
    XRaiseWindow(dpy(), w);
    XSetInputFocus(dpy(), w, RevertToParent, CurrentTime);
    XSync(dpy(), False);
    test::processEventsFor(300);
}

void doubleClickAt(QPoint p) {
    XTestFakeMotionEvent(dpy(), -1, p.x(), p.y(), CurrentTime);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
    }
    XSync(dpy(), False);
}

// Double-clicks the character at offset of the field with XTest, where the
// field says it is on screen, and waits until the field reports a selection.
// The place is read again for each try: a program may still move its text
// after showing it (mousepad shows a notice above the text when run as root).
bool selectWordAt(AtspiAccessible* field, int offset) {
    const GOwned<AtspiText> t = textIn(field);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QPoint at = onAtspi([&] {
            const GMallocOwned<AtspiRect> r(
                atspi_text_get_character_extents(t.get(), offset, ATSPI_COORD_TYPE_SCREEN, nullptr));
            return r ? QPoint(r->x + r->width / 2, r->y + r->height / 2) : QPoint();
        });
        doubleClickAt(at);
        if (test::waitUntil([&] { return onAtspi([&] { return atspi_text_get_n_selections(t.get(), nullptr) > 0; }); },
                            2000)) {
            if (attempt > 0) std::printf("[note] the word was selected on try %d\n", attempt + 1);
            return true;
        }
    }
    return false;
}

QProcessEnvironment peerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("NO_AT_BRIDGE", "0");
    env.insert("GTK_MODULES", "gail:atk-bridge");
    return env;
}

bool startPeer(Program& p, const QString& kind, const QString& text, const QStringList& more = {}) {
    p.process.setProcessEnvironment(peerEnvironment());
    p.process.start(QStringLiteral(TEXT_FIELD_PEER), QStringList{kind, text} + more);
    return p.process.waitForStarted(5000) && p.process.waitForReadyRead(15000);
}

// Starts the peer with its field focused; the field, or null on failure.
GOwned<AtspiAccessible> startFocusedPeer(Program& p, const QString& kind, const QString& text, bool password = false) {
    if (!startPeer(p, kind, text)) return nullptr;
    GOwned<AtspiAccessible> field = fieldOf(p.process.processId(), password);
    if (field) focus(windowOf(p.process.processId()));
    return field;
}

// Starts the peer with its field focused and the word at offset selected;
// the field, or null on failure.
GOwned<AtspiAccessible> startSelectedPeer(Program& p, const QString& kind, const QString& text, int offset) {
    GOwned<AtspiAccessible> field = startFocusedPeer(p, kind, text);
    if (field && !selectWordAt(field.get(), offset)) return nullptr;
    return field;
}

// A launched host with the real capture and selection bar, signed in.
struct CaptureHost {
    host::AtspiTextCapture* capture = nullptr;
    std::unique_ptr<test::FakeHostEnvironment> env;
    host::SelectionBarPanels* bar = nullptr;
    CaptureHost() {
        env = std::make_unique<test::FakeHostEnvironment>([this](host::HostPlatform& p) {
            p.makeTextCapture = [this](host::HostState& state, platform::Clock& clock, host::AtspiThread& atspi) {
                auto c = std::make_unique<host::AtspiTextCapture>(state, clock, atspi);
                capture = c.get();
                return c;
            };
        });
        env->launch();
        auto panels = std::make_unique<host::SelectionBarPanels>(*env->delegate, env->root->clock, env->root->atspi);
        bar = panels.get();
        env->delegate->setTextActionPanels(std::move(panels));
        env->state().userAuth.setUserAuth(true);
    }
    std::vector<Value> inlineData() const {
        std::vector<Value> out;
        for (const auto& c : env->peer->calls())
            if (c.method == QStringLiteral("setInlineData")) out.push_back(c.arguments);
        return out;
    }
    // Shows the bar for the selection in front; the time it took is printed.
    bool showBar(const char* label) {
        bool shown = false;
        QObject::connect(bar, &host::SelectionBarPanels::barShown, [&] { shown = true; });
        env->call(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
        if (!test::waitUntil([&] { return shown; })) return false;
        test::drainEvents();
        std::printf("[timing] %s: selection made -> bar shown %.2f ms (target < 100 ms)\n", label, bar->lastShowMs());
        return true;
    }
    // The bar's place for the pointer where it is now.
    QRect expectedBar() const {
        const host::YUpSpace space = host::YUpSpace::desktop();
        const QPointF mouse = space.fromQt(QPointF(QCursor::pos()));
        const QRectF screen = space.fromQt(QRectF(QGuiApplication::primaryScreen()->geometry()));
        const QSizeF size = env->state().selectionBarRect.size();
        return space.toQt(QRectF(host::selectionBarOrigin(mouse, size, screen), size)).toRect();
    }
    // Hands the library's text to the write-back and waits until it is done
    // (an empty answer makes no call: that wait runs out, and nothing was due).
    void writeBack(const QString& text) {
        const quint64 before = capture->callsAnswered();
        env->call(channels::kDataTransfer, QStringLiteral("setInlineDataToTextField"),
                  Value(ValueMap{{QStringLiteral("requestText"), Value(text)}}));
        const bool answered =
            test::waitUntil([&] { return capture->callsAnswered() > before && capture->idle(); }, 2000);
        if (!text.isEmpty() && !answered) {
            EXPECT_TRUE(test::waitUntil([&] { return capture->idle(); }, 10000));
        }
    }
};

class AtspiCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!busUp()) GTEST_SKIP() << "no accessibility bus";
    }
    // What the captures made here time the copy key's portal on.
    platform::SystemClock clock;
};

}  // namespace

TEST_F(AtspiCapture, QtFieldInAnotherProcessSelectionShowsTheBarAndTheAnswerReplacesIt) {
    Program peer;
    const GOwned<AtspiAccessible> field = startSelectedPeer(peer, "line", "alpha bravo charlie", 8);
    ASSERT_TRUE(field);

    CaptureHost h;
    QGuiApplication::clipboard()->setText(QStringLiteral("kept on the clipboard"));
    ASSERT_TRUE(h.showBar("Qt field"));
    EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QStringLiteral("alpha bravo charlie"),
                                                                  QStringLiteral("bravo"), QString()})}));
    EXPECT_EQ(h.env->state().selectedText, QStringLiteral("bravo"));
    QWidget* bar = h.env->delegate->customPanel();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(bar->geometry(), h.expectedBar());
    // The bar took no focus: the field still has it.
    EXPECT_TRUE(test::runTask(h.capture->readSelectedText()));

    // The library's answer is the field with the selection replaced; the
    // field then holds exactly that. Not only ASCII: a Qt field counts in
    // UTF-16 units.
    h.env->delegate->closeSelectionPanels();
    h.writeBack(QStringLiteral("alpha [AI] ✨ charlie"));
    EXPECT_EQ(textOf(field.get()), QStringLiteral("alpha [AI] ✨ charlie"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept on the clipboard"));

    // The capture was used: a second answer goes in at the caret.
    const QString answer(2000, QLatin1Char('x'));
    const GOwned<AtspiText> t = textIn(field.get());
    onAtspi([&] { atspi_text_set_caret_offset(t.get(), 5, nullptr); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(test::runTask(host::writeBackToFocusedField(*h.capture, h.env->channels().windowOperation, answer)));
    std::printf("[timing] write-back of a 2000-character answer: %.2f ms (target < 50 ms)\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6);
    EXPECT_EQ(textOf(field.get()), QStringLiteral("alpha") + answer + QStringLiteral(" [AI] ✨ charlie"));
}

TEST_F(AtspiCapture, TheAnswerReplacesTheCapturedRangeAndNothingElse) {
    // What the library sends: the field with the first occurrence of the
    // selection replaced, or the answer alone (no field text, or the
    // selection not in it). The range the user selected is what goes.
    struct Case {
        const char* name;
        QString field;
        int select;  // a character of the word to select, or -1 for a caret at 5
        QString request;
        bool changeAfterCapture;
        QString wanted;
    };
    const Case cases[] = {
        {"answer alone", "alpha bravo charlie", 8, "BRAVO", false, "alpha BRAVO charlie"},
        // The library got the field without its control character; the
        // field keeps it.
        {"control character in the field", "al\x07pha bravo charlie", 9, "alpha BRAVO charlie", false,
         "al\x07pha BRAVO charlie"},
        {"second occurrence selected", "bravo alpha bravo", 14, "BRAVO alpha bravo", false, "bravo alpha BRAVO"},
        // A Qt field counts an emoji as two offsets: the range still lands on the word.
        {"emoji before the selection", QString::fromUtf8("\xF0\x9F\x98\x80 alpha bravo"), 11,
         QString::fromUtf8("\xF0\x9F\x98\x80 alpha BRAVO"), false, QString::fromUtf8("\xF0\x9F\x98\x80 alpha BRAVO")},
        {"nothing selected: at the caret", "alpha bravo", -1, "NEW ", false, "alphaNEW  bravo"},
        {"empty field: the answer is all it holds", "", -1, "NEW", false, "NEW"},
        {"field changed since: at the caret", "alpha bravo charlie", 8, "alpha BRAVO charlie", true, "BRAVO changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program peer;
        const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "line", c.field);
        ASSERT_TRUE(field);
        const GOwned<AtspiText> t = textIn(field.get());
        if (c.select >= 0)
            ASSERT_TRUE(selectWordAt(field.get(), c.select));
        else
            onAtspi([&] { atspi_text_set_caret_offset(t.get(), 5, nullptr); });
        CaptureHost h;
        ASSERT_TRUE(h.showBar(c.name));
        h.env->delegate->closeSelectionPanels();
        if (c.changeAfterCapture) {
            onAtspi([&] {
                const GOwned<AtspiEditableText> e = gOwned(atspi_accessible_get_editable_text_iface(field.get()));
                atspi_editable_text_set_text_contents(e.get(), " changed", nullptr);
                atspi_text_set_caret_offset(t.get(), 0, nullptr);
            });
            EXPECT_TRUE(test::waitUntil([&] { return textOf(field.get()) == QStringLiteral(" changed"); }, 2000));
        }
        h.writeBack(c.request);
        EXPECT_EQ(textOf(field.get()), c.wanted);
    }
}

TEST_F(AtspiCapture, AFocusAwayForAMomentIsStillFound) {
    // A hotkey's key grab takes the focus from the field while the bar's
    // capture runs; the capture must still find the field, or a password
    // field would get the copy key.
    Program peer;
    const GOwned<AtspiAccessible> field = startSelectedPeer(peer, "lines", "alpha bravo charlie", 8);
    ASSERT_TRUE(field);
    CaptureHost h;
    peer.process.readAll();
    peer.process.write("blink\n");
    ASSERT_TRUE(test::waitUntil([&] { return peer.process.readAll().contains("blinked"); }, 5000));
    ASSERT_TRUE(h.showBar("focus away for a moment"));
    EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QStringLiteral("alpha bravo charlie"),
                                                                  QStringLiteral("bravo"), QString()})}));
}

TEST_F(AtspiCapture, SyntheticCopyReadsTheSelectionAndGivesTheClipboardBack) {
    Program peer;
    const GOwned<AtspiAccessible> field = startSelectedPeer(peer, "line", "alpha bravo charlie", 14);
    ASSERT_TRUE(field);

    host::HostState state;
    host::AtspiTextCapture capture(state, clock, test::atspiThread());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    state.selectedText.clear();
    test::runTask(capture.copySelectionWithKeystroke());
    EXPECT_EQ(state.selectedText, QStringLiteral("charlie"));
    ASSERT_TRUE(test::waitUntil([&] { return clipboard->text() == QStringLiteral("before"); }, 2000));
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    // Nothing selected: the copy changes nothing, which is no selection, not
    // the old clipboard text.
    const GOwned<AtspiText> t = textIn(field.get());
    onAtspi([&] { atspi_text_remove_selection(t.get(), 0, nullptr); });
    state.selectedText.clear();
    test::runTask(capture.copySelectionWithKeystroke());
    EXPECT_EQ(state.selectedText, QString());
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
}

TEST_F(AtspiCapture, PasswordFieldGivesNothingAndTakesNothing) {
    Program peer;
    const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "password", "hunter2secret", true);
    ASSERT_TRUE(field);
    const GOwned<AtspiText> t = textIn(field.get());
    if (t) onAtspi([&] { atspi_text_add_selection(t.get(), 0, 6, nullptr); });
    // Neither the bar's capture nor the prompt hotkey's reads it or sends
    // it a key; the clipboard keeps what it held.
    CaptureHost h;
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    h.env->state().selectedText.clear();
    peer.process.readAll();
    ASSERT_TRUE(h.showBar("password field"));
    h.env->call(channels::kWindowOperation, QStringLiteral("textActionsDirectlyPrompts"));
    test::processEventsFor(500);
    EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QString(), QString(), QString()})}));
    EXPECT_EQ(h.env->state().selectedText, QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(peer.process.readAll().contains("key"));
    EXPECT_EQ(test::runTask(h.capture->readFocusedFieldText()), std::nullopt);
    EXPECT_FALSE(test::runTask(h.capture->insertIntoFocusedField(QStringLiteral("x"))));
    EXPECT_FALSE(test::runTask(h.capture->insertIntoRememberedField(QStringLiteral("x"))));
    // Nothing was written either: the field's program saw no change.
    test::processEventsFor(200);
    EXPECT_FALSE(peer.process.readAll().contains("password changed"));
}

// An answer captured in another program's field, written while a password
// field is in front: the password field is not written (its program sees no
// change), whatever the call returns.
TEST_F(AtspiCapture, APasswordFieldInFrontTakesNoAnswerCapturedElsewhere) {
    Program other;
    const GOwned<AtspiAccessible> otherField = startFocusedPeer(other, "line", "other text");
    ASSERT_TRUE(otherField);
    CaptureHost h;
    ASSERT_EQ(test::runTask(h.capture->readFocusedFieldText()), QStringLiteral("other text"));
    Program peer;
    const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "password", "hunter2secret", true);
    ASSERT_TRUE(field);
    peer.process.readAll();
    EXPECT_FALSE(test::runTask(h.capture->insertIntoFocusedField(QStringLiteral(" more"))));
    test::processEventsFor(200);
    EXPECT_FALSE(peer.process.readAll().contains("password changed"));
}

// Fields that store other text than they were given, of the same length
// (capitals here): the read-backs find it, and the write is a failure. One
// that changes the answer as it goes in keeps its selected text (the answer
// goes in after it first); one that changes once the selection is removed
// is found by the read-back of the whole.
TEST_F(AtspiCapture, AFieldThatStoresOtherTextThanWrittenIsAFailure) {
    const struct {
        const char* kind;
        const char* after;
    } rows[] = {{"upper", "ALPHA BRAVOBOLT CHARLIE"}, {"upper-on-removal", "ALPHA BOLT CHARLIE"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        Program peer;
        const GOwned<AtspiAccessible> field = startSelectedPeer(peer, row.kind, "ALPHA BRAVO CHARLIE", 8);
        ASSERT_TRUE(field);
        CaptureHost h;
        ASSERT_EQ(test::runTask(h.capture->readFocusedFieldText()), QStringLiteral("ALPHA BRAVO CHARLIE"));
        EXPECT_FALSE(
            test::runTask(host::writeBackToFocusedField(*h.capture, h.env->channels().windowOperation, QStringLiteral("ALPHA bolt CHARLIE"))));
        test::drainEvents();
        EXPECT_EQ(textOf(field.get()), QString::fromLatin1(row.after));
    }
}

TEST_F(AtspiCapture, ARefusedWriteIsReportedAsAFailure) {
    // The read-only field refuses the answer: it goes to the field captured
    // in another program where there is one, else nowhere. Either way the
    // refusal is reported.
    for (const bool capturedElsewhere : {false, true}) {
        SCOPED_TRACE(capturedElsewhere ? "captured in another program's field" : "captured there");
        Program other;
        GOwned<AtspiAccessible> otherField;
        std::unique_ptr<CaptureHost> h;
        if (capturedElsewhere) {
            otherField = startFocusedPeer(other, "line", "other text");
            ASSERT_TRUE(otherField);
            h = std::make_unique<CaptureHost>();
            ASSERT_EQ(test::runTask(h->capture->readFocusedFieldText()), QStringLiteral("other text"));
        }
        Program peer;
        const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "readonly", "fixed text");
        ASSERT_TRUE(field);
        if (!h) {
            h = std::make_unique<CaptureHost>();
            ASSERT_EQ(test::runTask(h->capture->readFocusedFieldText()), QStringLiteral("fixed text"));
        }
        EXPECT_EQ(test::runTask(host::writeBackToFocusedField(*h->capture, h->env->channels().windowOperation, QStringLiteral(" more"))),
                  capturedElsewhere);
        test::drainEvents();
        EXPECT_EQ(textOf(field.get()), QStringLiteral("fixed text"));
        if (otherField) {
            EXPECT_EQ(textOf(otherField.get()), QStringLiteral("other text more"));
        }
        ASSERT_FALSE(h->env->peer->calls().empty());
        EXPECT_EQ(h->env->peer->calls().back().method, QStringLiteral("spotWindow/test"));
    }
}

namespace {

// Starts mousepad on a file holding text, its window focused; its text view,
// or null when mousepad is missing or never shows the text.
GOwned<AtspiAccessible> startMousepad(Program& editor, const QTemporaryDir& dir, const QString& text) {
    const QString mousepad = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
    if (mousepad.isEmpty()) return nullptr;
    QFile file(dir.filePath("notes.txt"));
    if (!file.open(QIODevice::WriteOnly)) return nullptr;
    file.write(text.toUtf8());
    file.close();
    QProcessEnvironment env = peerEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    editor.process.setProcessEnvironment(env);
    editor.process.start(mousepad, {file.fileName()});
    if (!editor.process.waitForStarted(5000)) return nullptr;
    GOwned<AtspiAccessible> field;
    // As root mousepad shows a warning text first: the field is the one that edits.
    if (!test::waitUntil(
            [&] {
                field = fieldOf(editor.process.processId());
                return field && textOf(field.get()) == text;
            },
            30000))
        return nullptr;
    focus(windowOf(editor.process.processId()));
    return field;
}

}  // namespace

TEST_F(AtspiCapture, MousepadSelectionReachesTheLibraryAndTheAnswerReplacesIt) {
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty())
        GTEST_SKIP() << "mousepad is not installed";
    QTemporaryDir dir;
    Program editor;
    const GOwned<AtspiAccessible> field = startMousepad(editor, dir, QStringLiteral("first second third"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(selectWordAt(field.get(), 8));

    CaptureHost h;
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_TRUE(h.showBar("mousepad"));
    EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QStringLiteral("first second third"),
                                                                  QStringLiteral("second"), QString()})}));
    EXPECT_EQ(h.env->delegate->customPanel()->geometry(), h.expectedBar());
    h.env->delegate->closeSelectionPanels();
    h.writeBack(QStringLiteral("first 2nd ✨ third"));
    EXPECT_EQ(textOf(field.get()), QStringLiteral("first 2nd ✨ third"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(AtspiCapture, AProgramsOwnConnectionIsReadOnlyOnTheAtspiThread) {
    // The library talks to a program over a connection of its own where the
    // program offers one (GTK does) and watches it on the default main
    // context, the one the window's thread runs. Were it left there, the
    // window's thread would take answers that a call on the AT-SPI thread
    // waits for (that call then fails after its whole time limit). A
    // question sent there while the AT-SPI thread is busy elsewhere must
    // still be waiting for it, however long the window's thread turned.
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty())
        GTEST_SKIP() << "mousepad is not installed";
    QTemporaryDir dir;
    Program editor;
    const GOwned<AtspiAccessible> field = startMousepad(editor, dir, QStringLiteral("first second third"));
    ASSERT_TRUE(field);
    bool ownConnection = false;
    bool takenElsewhere = true;
    std::atomic<bool> done = false;
    test::atspiThread().post([&] {
        const AtspiObject& object = field->parent;
        DBusConnection* own = object.app ? object.app->bus : nullptr;
        ownConnection = own && own != atspi_get_a11y_bus();
        if (ownConnection) {
            DBusMessage* question = dbus_message_new_method_call(object.app->bus_name, object.path,
                                                                 "org.a11y.atspi.Accessible", "GetState");
            DBusPendingCall* pending = nullptr;
            dbus_connection_send_with_reply(own, question, &pending, 5000);
            dbus_message_unref(question);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            takenElsewhere = dbus_pending_call_get_completed(pending);
            dbus_pending_call_block(pending);
            dbus_pending_call_unref(pending);
        }
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 20000));
    if (!ownConnection) GTEST_SKIP() << "the program offers no connection of its own";
    EXPECT_FALSE(takenElsewhere);
}

namespace {

// A field of another program for the write-back rows: a Qt text field in a
// second process, or mousepad's text view.
struct Target {
    bool mousepad;
    Program program;
    QTemporaryDir dir;
    GOwned<AtspiAccessible> field;
    Target(bool inMousepad, const QString& text) : mousepad(inMousepad) {
        field = mousepad ? startMousepad(program, dir, text) : startFocusedPeer(program, "lines", text);
    }
    const char* name() const { return mousepad ? "mousepad" : "Qt field"; }
    QString selection() const {
        return onAtspi([this] {
            const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(field.get()));
            if (atspi_text_get_n_selections(t.get(), nullptr) < 1) return QString();
            const GMallocOwned<AtspiRange> r(atspi_text_get_selection(t.get(), 0, nullptr));
            const GMallocOwned<gchar> text(atspi_text_get_text(t.get(), r->start_offset, r->end_offset, nullptr));
            return QString::fromUtf8(text.get());
        });
    }
    void setCaret(int offset) {
        onAtspi([this, offset] {
            const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(field.get()));
            atspi_text_set_caret_offset(t.get(), offset, nullptr);
        });
    }
};

// The library's side of the write-back: its inline writer, fed by what the
// host sent it.
struct Library {
    InlineWriterController writer;
    void take(const CaptureHost& h) {
        for (const Value& v : h.inlineData())
            writer.updateInlineDataModel({v.at(0).toString(), v.at(1).toString(), v.at(2).toString()});
    }
    QString pasteText() const { return writer.inlineDataModel().requestText.value_or(QString()); }
};

}  // namespace

TEST_F(AtspiCapture, TheWriteBackWritesWhatTheUserAskedForOnce) {
    // "bravo" selected in "alpha bravo charlie"; the quick answer then
    // fails, is empty, is pasted into a second program, or is followed by
    // another quick chat whose answer is pasted into a second program.
    enum class Then { answerFailed, answerEmpty, answerPastedElsewhere, laterChatPastedElsewhere, pasteWithoutCapture };
    struct Row {
        const char* name;
        Then then;
        QString field;      // the first field after the paste(s)
        QString selection;  // its selection then, where it must stay
        QString elsewhere;  // the second program's field, where there is one
    };
    const Row rows[] = {
        {"failed answer: nothing written, the selection kept", Then::answerFailed, "alpha bravo charlie", "bravo", {}},
        {"empty answer: nothing written, the selection kept", Then::answerEmpty, "alpha bravo charlie", "bravo", {}},
        {"answer pasted into another program: there alone, at its caret, once",
         Then::answerPastedElsewhere,
         "alpha bravo charlie",
         {},
         "BRAVOfirst second third"},
        {"later quick chat: its answer alone, at the other field's caret",
         Then::laterChatPastedElsewhere,
         "alpha BRAVO charlie",
         {},
         "4first second third"},
        {"paste without a capture: a plain paste over the selection",
         Then::pasteWithoutCapture,
         "alpha 4 charlie",
         {},
         {}},
    };
    const bool haveMousepad = !QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty();
    for (const bool inMousepad : {false, true}) {
        if (inMousepad && !haveMousepad) continue;
        for (const Row& row : rows) {
            Target first(inMousepad, QStringLiteral("alpha bravo charlie"));
            SCOPED_TRACE(std::string(first.name()) + ": " + row.name);
            ASSERT_TRUE(first.field);
            ASSERT_TRUE(selectWordAt(first.field.get(), 8));
            CaptureHost h;
            Library library;
            if (row.then != Then::pasteWithoutCapture) {
                ASSERT_TRUE(h.showBar(first.name()));
                h.env->delegate->closeSelectionPanels();
                library.take(h);
            }
            switch (row.then) {
            case Then::answerFailed: break;
            case Then::answerEmpty: library.writer.inlineDataResult(QString()); break;
            case Then::answerPastedElsewhere:
            case Then::laterChatPastedElsewhere: library.writer.inlineDataResult(QStringLiteral("BRAVO")); break;
            case Then::pasteWithoutCapture: library.writer.inlineDataResult(QStringLiteral("4")); break;
            }
            std::unique_ptr<Target> second;
            if (row.then == Then::answerPastedElsewhere) {
                second = std::make_unique<Target>(!inMousepad, QStringLiteral("first second third"));
                if (!second->field) continue;  // mousepad is missing
                second->setCaret(0);
            }
            h.writeBack(library.pasteText());
            if (row.then == Then::laterChatPastedElsewhere) {
                EXPECT_EQ(textOf(first.field.get()), row.field);
                second = std::make_unique<Target>(!inMousepad, QStringLiteral("first second third"));
                if (!second->field) continue;  // mousepad is missing
                second->setCaret(0);
                library.writer.inlineDataResult(QStringLiteral("4"));
                h.writeBack(library.pasteText());
            }
            if (second) {
                EXPECT_EQ(textOf(second->field.get()), row.elsewhere);
            }
            EXPECT_EQ(textOf(first.field.get()), row.field);
            if (!second && !row.selection.isEmpty()) {
                EXPECT_EQ(first.selection(), row.selection);
            }
        }
    }
}

TEST_F(AtspiCapture, TerminalGetsNoCopyKeyAndItsSelectionIsRead) {
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (xterm.isEmpty()) GTEST_SKIP() << "xterm is not installed";
    Program term;
    term.process.start(
        xterm, {"-geometry", "40x5+0+0", "-fa", "", "-fn", "fixed", "-e", "sh", "-c", "echo alpha bravo; sleep 120"});
    ASSERT_TRUE(term.process.waitForStarted(5000));
    const Window w = windowOf(term.process.processId());
    ASSERT_NE(w, static_cast<Window>(None));
    focus(w);
    test::processEventsFor(500);
    // "alpha" at the start of the first line of the "fixed" font (6 x 13).
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy(), w, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child);
    doubleClickAt(QPoint(x + 2 + 6 * 2, y + 2 + 6));
    test::processEventsFor(300);

    host::HostState state;
    host::AtspiTextCapture capture(state, clock, test::atspiThread());
    EXPECT_TRUE(test::runTask(capture.frontIsTerminal()));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    state.selectedText.clear();
    test::runTask(capture.copySelectionWithKeystroke());
    EXPECT_EQ(state.selectedText, QStringLiteral("alpha"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // No Ctrl+C reached the terminal: its program still runs.
    EXPECT_FALSE(term.process.waitForFinished(800));
}

namespace {

// The peak resident memory of this process so far, in MB.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

}  // namespace

TEST_F(AtspiCapture, AHugeFieldGivesItsSelectionAndTheAnswerReplacesItThere) {
    // 50 MB, five characters selected in the middle: the field's text counts
    // as absent, so the library answers with the answer alone.
    constexpr int kStart = 250000 * 100 + 5;
    constexpr int kLength = 500000 * 100;
    Program peer;
    const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "huge", QString());
    ASSERT_TRUE(field);
    CaptureHost h;
    const double before = peakMegabytes();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(h.showBar("50 MB field"));
    std::printf("[figure] 50 MB field, 5 characters selected: bar after %lld ms, peak memory %.0f -> %.0f MB\n",
                static_cast<long long>(timer.elapsed()), before, peakMegabytes());
    EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QString(), QStringLiteral("02500"), QString()})}));
    EXPECT_EQ(h.env->state().selectedText, QStringLiteral("02500"));

    h.env->delegate->closeSelectionPanels();
    h.writeBack(QStringLiteral("[five]"));
    const GOwned<AtspiText> t = textIn(field.get());
    EXPECT_EQ(onAtspi([&] { return atspi_text_get_character_count(t.get(), nullptr); }), kLength - 5 + 6);
    auto range = [&](int from, int to) {
        return onAtspi([&] {
            const GMallocOwned<gchar> text(atspi_text_get_text(t.get(), from, to, nullptr));
            return QString::fromUtf8(text.get());
        });
    };
    EXPECT_EQ(range(kStart - 105, kStart + 12),
              QStringLiteral("line 0249999 ") + QString(86, QLatin1Char('.')) + QStringLiteral("\nline [five]00 ..."));
    EXPECT_EQ(range(0, 13), QStringLiteral("line 0000000 "));
    EXPECT_EQ(range(kLength + 1 - 100, kLength + 1 - 87), QStringLiteral("line 0499999 "));
}

TEST_F(AtspiCapture, ASelectionTooLongToReadGivesNothingAndSaysSo) {
    // The 50 MB field with its first megabyte and one character more
    // selected: no read takes any of it, each says why, no copy key goes to
    // the field and no answer is written over it.
    constexpr int kLength = 500000 * 100;
    constexpr int kSelected = host::AtspiTextCapture::kFieldWindowChars + 1;
    Program peer;
    const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "huge", QString());
    ASSERT_TRUE(field);
    const GOwned<AtspiText> t = textIn(field.get());
    onAtspi([&] { atspi_text_set_selection(t.get(), 0, 0, kSelected, nullptr); });
    ASSERT_TRUE(test::waitUntil([&] {
        return onAtspi([&] {
            const GMallocOwned<AtspiRange> r(atspi_text_get_selection(t.get(), 0, nullptr));
            return r && r->start_offset == 0 && r->end_offset == kSelected;
        });
    }));
    host::HostState state;
    host::AtspiTextCapture capture(state, clock, test::atspiThread());
    const auto saysTooLong = [](const test::ConsoleCapture& console) {
        test::drainEvents();
        return console.contains(QStringLiteral("too long to read"));
    };
    {
        const test::ConsoleCapture console;
        EXPECT_EQ(test::runTask(capture.readFocusedFieldText()), QString());
        EXPECT_TRUE(saysTooLong(console));
    }
    {
        const test::ConsoleCapture console;
        state.selectedText.clear();
        EXPECT_FALSE(test::runTask(capture.readSelectedText()));
        EXPECT_TRUE(saysTooLong(console));
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    peer.process.readAll();
    test::runTask(capture.copySelectionWithKeystroke());
    test::processEventsFor(300);
    EXPECT_FALSE(peer.process.readAll().contains("key"));
    EXPECT_EQ(state.selectedText, QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(test::runTask(capture.insertIntoFocusedField(QStringLiteral("x"))));
    EXPECT_EQ(onAtspi([&] { return atspi_text_get_character_count(t.get(), nullptr); }), kLength);
}

TEST_F(AtspiCapture, AWindowOfManyWidgetsHoldsTheBarOnlyBriefly) {
    // The focused field comes after 5,000 widgets on screen. A search that
    // runs out of time leaves the focus unknown: no copy key is sent.
    Program peer;
    const GOwned<AtspiAccessible> field = startFocusedPeer(peer, "tree", QStringLiteral("after the crowd"));
    ASSERT_TRUE(field);
    const GOwned<AtspiText> t = textIn(field.get());
    onAtspi([&] { atspi_text_add_selection(t.get(), 6, 9, nullptr); });
    CaptureHost h;
    peer.process.readAll();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(h.showBar("5,000 widgets"));
    std::printf("[figure] window of 5,000 widgets: bar after %lld ms, selection \"%s\"\n",
                static_cast<long long>(timer.elapsed()), qPrintable(h.env->state().selectedText));
    test::processEventsFor(300);
    if (h.env->state().selectedText.isEmpty())
        EXPECT_FALSE(peer.process.readAll().contains("key"));
    else
        EXPECT_EQ(h.env->state().selectedText, QStringLiteral("the"));
}

TEST_F(AtspiCapture, TheFocusSearchAsksAtMost20000Accessibles) {
    // Both time limits are lifted, so the bound on accessibles alone stops
    // the search. The peer's focused field is accessible 20,000 of its tree
    // (its window counted, then 198 groups, then the labels), then 20,001
    // with one label more.
    struct Row {
        int labels;
        bool found;
    };
    for (const Row& r : {Row{19800, true}, Row{19801, false}}) {
        SCOPED_TRACE(r.labels);
        Program peer;
        ASSERT_TRUE(startPeer(peer, "crowd", QStringLiteral("in the crowd"), {QString::number(r.labels)}));
        const qint64 pid = peer.process.processId();
        // On the bus (the tree is not walked here: the search is the one walk).
        ASSERT_TRUE(test::waitUntil([&] { return onAtspi([&] { return applicationOf(pid) != nullptr; }); }, 20000));
        focus(windowOf(pid));
        host::HostState state;
        host::AtspiTextCapture capture(state, clock, test::atspiThread(), 600000, 600000);
        test::ConsoleCapture console;
        const std::optional<QString> text = test::runTask(capture.readFocusedFieldText());
        if (r.found) {
            EXPECT_EQ(text, QStringLiteral("in the crowd"));
        } else {
            EXPECT_EQ(text, std::nullopt);
            EXPECT_TRUE(console.contains(QStringLiteral("(20000 accessibles searched)")))
                << console.lines.join("\n").toStdString();
        }
        peer.process.kill();
        peer.process.waitForFinished(3000);
    }
}

namespace {

// The longest time the window's thread went without a turn of its event
// loop while the watch lived, in ms.
struct LoopWatch {
    QTimer tick;
    QElapsedTimer since;
    qint64 longest = 0;
    LoopWatch() {
        since.start();
        QObject::connect(&tick, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
        tick.start(5);
    }
    qint64 longestMs() { return std::max(longest, since.elapsed()); }
};

}  // namespace

TEST_F(AtspiCapture, AProgramWhoseCallsTakeSecondsNeverHoldsTheWindow) {
    // The program turns slow after its field was found: from then on its
    // window thread answers only every 5 s (30 s). The calls run on the
    // AT-SPI thread, so the window's thread keeps turning (one call held it
    // its whole 250 ms limit before); the capture gives up after one call's
    // limit, learns nothing, and sends no copy key. The bounds are loose for
    // a loaded machine and still well below one slow answer (the bench has
    // the figures).
    constexpr qint64 kHeldAtMostMs = 2000;
    for (const int stallMs : {5000, 30000}) {
        SCOPED_TRACE(stallMs);
        Program peer;
        const GOwned<AtspiAccessible> field = startSelectedPeer(peer, "lines", "alpha bravo charlie", 8);
        ASSERT_TRUE(field);
        CaptureHost h;
        ASSERT_EQ(test::runTask(h.capture->readFocusedFieldText()), QStringLiteral("alpha bravo charlie"));
        peer.process.readAll();
        peer.process.write(QByteArray("stall ") + QByteArray::number(stallMs) + "\n");
        ASSERT_TRUE(test::waitUntil([&] { return peer.process.readAll().contains("stalling"); }, 5000));
        QElapsedTimer timer;
        timer.start();
        LoopWatch watch;
        ASSERT_TRUE(h.showBar("peer whose calls are slow"));
        const qint64 barMs = timer.elapsed();
        const qint64 heldMs = watch.longestMs();
        std::printf("[figure] peer whose calls take %d s: bar after %lld ms, window thread held %lld ms at most\n",
                    stallMs / 1000, static_cast<long long>(barMs), static_cast<long long>(heldMs));
        EXPECT_LT(heldMs, kHeldAtMostMs);
        EXPECT_LT(barMs, host::AtspiTextCapture::kCaptureLimitMs + kHeldAtMostMs);
        EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QString(), QString(), QString()})}));
        EXPECT_FALSE(peer.process.readAll().contains("key"));
        // A write-back meets the same limits and writes nothing.
        timer.restart();
        LoopWatch writing;
        EXPECT_FALSE(test::runTask(host::writeBackToFocusedField(*h.capture, h.env->channels().windowOperation, QStringLiteral("BRAVO"))));
        std::printf(
            "[figure] peer whose calls take %d s: write-back gave up after %lld ms, window thread held %lld "
            "ms at most\n",
            stallMs / 1000, static_cast<long long>(timer.elapsed()), static_cast<long long>(writing.longestMs()));
        EXPECT_LT(writing.longestMs(), kHeldAtMostMs);
        peer.process.kill();
        peer.process.waitForFinished(3000);
        test::processEventsFor(1000);
    }
    // The next capture, of a program that answers, is whole again.
    Program healthy;
    const GOwned<AtspiAccessible> other = startSelectedPeer(healthy, "line", "delta echo", 7);
    ASSERT_TRUE(other);
    host::HostState freshState;
    host::AtspiTextCapture fresh(freshState, clock, test::atspiThread());
    EXPECT_EQ(test::runTask(fresh.readFocusedFieldText()), QStringLiteral("delta echo"));
}

TEST_F(AtspiCapture, AClipboardOwnerThatNeverAnswersIsLeftOut) {
    Program owner;
    owner.process.start(QStringLiteral(SILENT_CLIPBOARD_OWNER), QStringList{});
    ASSERT_TRUE(owner.process.waitForStarted(5000) && owner.process.waitForReadyRead(5000));
    Program peer;
    const GOwned<AtspiAccessible> field = startSelectedPeer(peer, "line", "alpha bravo charlie", 14);
    ASSERT_TRUE(field);
    host::HostState state;
    host::AtspiTextCapture capture(state, clock, test::atspiThread());
    state.selectedText.clear();
    peer.process.readAll();
    QElapsedTimer timer;
    timer.start();
    test::runTask(capture.copySelectionWithKeystroke());
    std::printf("[figure] clipboard owner that never answers: the copy gave up after %lld ms\n",
                static_cast<long long>(timer.elapsed()));
    // No copy: one could not be told from nothing, nor the clipboard given back.
    EXPECT_EQ(state.selectedText, QString());
    test::processEventsFor(200);
    EXPECT_FALSE(peer.process.readAll().contains("key"));
    peer.process.kill();
    peer.process.waitForFinished(3000);

    // Over a terminal the bar's capture reads the primary selection, which
    // a silent owner holds too (the field's selection took it from the
    // first): the bar comes without it.
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (xterm.isEmpty()) return;
    Program primaryOwner;
    primaryOwner.process.start(QStringLiteral(SILENT_CLIPBOARD_OWNER), QStringList{});
    ASSERT_TRUE(primaryOwner.process.waitForStarted(5000) && primaryOwner.process.waitForReadyRead(5000));
    Program term;
    term.process.start(xterm, {"-geometry", "40x5+0+0", "-e", "sh", "-c", "sleep 120"});
    ASSERT_TRUE(term.process.waitForStarted(5000));
    const Window w = windowOf(term.process.processId());
    ASSERT_NE(w, static_cast<Window>(None));
    focus(w);
    CaptureHost h;
    h.env->state().selectedText = QStringLiteral("from before");
    timer.restart();
    ASSERT_TRUE(h.showBar("xterm, primary selection held by a silent owner"));
    std::printf("[figure] clipboard owner that never answers, over xterm: bar after %lld ms\n",
                static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(h.inlineData(), (std::vector<Value>{Value(ValueList{QString(), QString(), QString()})}));
}
