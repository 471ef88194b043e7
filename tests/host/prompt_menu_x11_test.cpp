#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>

#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "os/atspi_text_capture.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "platform/hotkey_service/x11_hotkey_service.h"
#include "prompt_menu/prompt_menu_panel.h"
#include "selection_bar.h"
#include "tests/support/run_task.h"
#include "tests/support/window_manager_session.h"

using namespace orvina;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using host::HostState;
using test::waitUntil;

namespace {

// Runs xdotool with these arguments on the test's display.
bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The process owning the window that has the X input focus.
qint64 focusedWindowPid() {
    QProcess p;
    p.start(QStringLiteral("xdotool"), {"getwindowfocus", "getwindowpid"});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed().toLongLong();
}

host::PromptModel prompt(const QString& title, const QString& text, const QString& id) {
    host::PromptModel p = host::PromptListSingleton::defaultPrompt();
    p.promptTitle = title;
    p.promptText = text;
    p.promptId = id;
    return p;
}

// The capture these tests read the selection with: they are about the keys,
// not the focus search's time limit, which a loaded machine can overrun
// ("The focused field was not found within 300 ms"); it gets 3 s here.
void usePatientCapture(host::HostPlatform& p) {
    p.makeTextCapture = [](host::HostState& s, platform::Clock& clock, host::AtspiThread& atspi) {
        return std::make_unique<host::AtspiTextCapture>(s, clock, atspi, 3000);
    };
}

bool received(test::RecordingPeer& peer, const QString& method, const Value& arguments) {
    for (const auto& c : peer.calls())
        if (c.method == method && c.arguments == arguments) return true;
    return false;
}

}  // namespace

// Another program with a Qt field holding a selection, and a host on the
// desktop's accessibility layer; the recording peer plays the library.
class PromptMenuOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment fieldEnv = QProcessEnvironment::systemEnvironment();
        fieldEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        fieldEnv.insert("QT_ACCESSIBILITY", "1");
        fieldEnv.insert("NO_AT_BRIDGE", "0");
        fieldEnv.insert("QT_QPA_PLATFORM", "xcb");
        field.setProcessEnvironment(fieldEnv);
        field.start(QStringLiteral(TEXT_FIELD_APP), {});
        ASSERT_TRUE(field.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return fieldSaid("ready"); }, 20000));
        env.launch();
        env.state().userAuth.setUserAuth(true);
    }
    void TearDown() override {
        field.kill();
        field.waitForFinished(5000);
    }
    bool fieldSaid(const QByteArray& line) {
        fieldOut += field.readAllStandardOutput();
        return fieldOut.split('\n').contains(line);
    }

    QProcess field;
    QByteArray fieldOut;
    test::FakeHostEnvironment env{usePatientCapture};
};

// The whole text action through the menu, on the desktop: another program's
// Qt field with a selection, read over the accessibility bus; the bar's third
// button; the menu typed into with real keys; Return; the answer written back.
// The recording peer plays the library's side of the channels.
TEST_F(PromptMenuOnTheDesktop, TypedFilterAndReturnRunThePromptAndTheAnswerIsWrittenBack) {
    env.prompts() = {
        prompt("Translate English", "Translate this text to English", "1"),
        prompt("Summarise", "Summarise this text", "2"), prompt("Fix spelling", "Fix the spelling", "3")};
    auto owned = std::make_unique<host::SelectionBarPanels>(*env.delegate, env.root->clock, env.root->atspi);
    host::SelectionBarPanels* panels = owned.get();
    panels->mouseLocation = [] { return QPointF(300, 600); };  // y-up
    env.delegate->setTextActionPanels(std::move(owned));

    // The library asks for the bar; the selection is read from the field.
    env.peer->send(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
    ASSERT_TRUE(
        waitUntil([&] { return env.delegate->customPanel() && env.delegate->customPanel()->isVisible(); }, 20000));
    EXPECT_EQ(env.state().selectedText, "wonderful");

    // A real click on the third button; the library answers with the same method.
    const QPoint third = panels->button(2).mapToGlobal(panels->button(2).rect().center());
    ASSERT_TRUE(xdotool({"mousemove", QString::number(third.x()), QString::number(third.y()), "click", "1"}));
    ASSERT_TRUE(waitUntil([&] { return received(*env.peer, "textActionsPromptMenu", Value()); }));
    env.peer->send(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
    ASSERT_TRUE(waitUntil(
        [&] { return env.delegate->textActionPromptPanel() && env.delegate->textActionPromptPanel()->isVisible(); }));
    auto* menu = static_cast<host::PromptMenuPanel*>(env.delegate->textActionPromptPanel());
    EXPECT_TRUE(env.delegate->customPanel()->isVisible());  // the bar stays under the menu
    test::drainEvents();

    // Real keys reach the menu's field while the other program keeps its focus.
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "summ"}));
    ASSERT_TRUE(waitUntil([&] { return menu->searchField()->text() == "summ"; }))
        << fieldOut.constData() << " the field has \"" << menu->searchField()->text().toStdString()
        << "\"; the keys go to "
        << (QWidget::keyboardGrabber() ? QWidget::keyboardGrabber()->metaObject()->className() : "no grab");
    EXPECT_EQ(focusedWindowPid(), field.processId());  // the X focus never moved
    ASSERT_EQ(menu->rowViews().size(), 2u);
    EXPECT_EQ(menu->rowViews()[1]->row().title, "Summarise");
    ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
    const Value choice = ValueList{"2", "summ", QString(), QString(), "wonderful"};
    ASSERT_TRUE(waitUntil([&] { return received(*env.peer, channels::kSelectedBarToAssistant, choice); }));

    // The library closes the panels, runs the prompt and hands back the
    // field with the selection replaced by its answer.
    env.peer->send(channels::kWindowOperation, QStringLiteral("closeSelectionButton"));
    env.peer->send(channels::kDataTransfer, QStringLiteral("setInlineDataToTextField"),
                   ValueMap{{QStringLiteral("requestText"), QStringLiteral("Hello (in short) world")}});
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible() && !env.delegate->customPanel()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return fieldSaid("text:Hello (in short) world"); }, 10000)) << fieldOut.constData();
}

// A prompt's hotkey in the library asks for the selection straight away.
TEST_F(PromptMenuOnTheDesktop, DirectPromptsAnswerWithTheSelectionOfTheFieldInFront) {
    std::optional<engine::MethodResponse> reply;
    env.peer->send(channels::kWindowOperation, QStringLiteral("textActionsDirectlyPrompts"), {},
                   [&](const engine::MethodResponse& r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->value, Value("wonderful"));
}

namespace {

using host::GMallocOwned;
using host::GOwned;
using host::gOwned;

// The library is used on its one thread, as the program uses it: the
// helpers below run there.
template <class F>
auto onAtspi(F job) {
    return test::atspiThread().runAndWait(std::move(job));
}

// The editable text of the process on the accessibility bus, or null.
GOwned<AtspiAccessible> textViewOf(AtspiAccessible* a, int depth = 0) {
    if (depth > 40) return nullptr;
    const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(a));
    if (t && atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_TEXT) return host::gRef(a);
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; ++i) {
        const GOwned<AtspiAccessible> c = gOwned(atspi_accessible_get_child_at_index(a, i, nullptr));
        if (c)
            if (GOwned<AtspiAccessible> found = textViewOf(c.get(), depth + 1)) return found;
    }
    return nullptr;
}

GOwned<AtspiAccessible> textViewOfProcess(qint64 pid) {
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    const int n = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < n; ++i) {
        const GOwned<AtspiAccessible> app = gOwned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid))
            return textViewOf(app.get());
    }
    return nullptr;
}

QString textOf(AtspiAccessible* a) {
    const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(a));
    const GMallocOwned<gchar> s(atspi_text_get_text(t.get(), 0, -1, nullptr));
    return QString::fromUtf8(s.get());
}

// From the window's thread.
QString textNow(AtspiAccessible* a) {
    return onAtspi([a] { return textOf(a); });
}

}  // namespace

// Under a window manager, as a user meets it: mousepad framed by openbox,
// in front with a word selected, and the bar shown over it.
class MousepadUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        const QString mousepad = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
        if (mousepad.isEmpty()) GTEST_SKIP() << "mousepad is not installed";
        wm.emplace();
        ASSERT_TRUE(wm->running()) << "openbox did not start (scripts/install-deps --test installs it)";

        QFile file(dir.filePath("notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original.toUtf8());
        file.close();
        QProcessEnvironment editorEnv = QProcessEnvironment::systemEnvironment();
        editorEnv.insert("HOME", dir.path());
        editorEnv.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        editorEnv.insert("NO_AT_BRIDGE", "0");
        editorEnv.insert("GTK_MODULES", "gail:atk-bridge");
        editor.setProcessEnvironment(editorEnv);
        editor.start(mousepad, {file.fileName()});
        ASSERT_TRUE(editor.waitForStarted(5000));
        ASSERT_TRUE(waitUntil(
            [&] {
                return onAtspi([&] {
                    view = textViewOfProcess(editor.processId());
                    return view && textOf(view.get()) == original;
                });
            },
            30000));
        ASSERT_TRUE(xdotool(
            {"search", "--sync", "--onlyvisible", "--pid", QString::number(editor.processId()), "windowactivate"}));
        ASSERT_TRUE(onAtspi([&] {
            const GOwned<AtspiText> text = gOwned(atspi_accessible_get_text_iface(view.get()));
            return atspi_text_add_selection(text.get(), 6, 11, nullptr) != FALSE;  // "bravo"
        }));
        ASSERT_TRUE(waitUntil([&] { return focusedWindowPid() == editor.processId(); }));

        env.emplace(usePatientCapture);
        env->launch();
        env->state().userAuth.setUserAuth(true);
        auto owned = std::make_unique<host::SelectionBarPanels>(*env->delegate, env->root->clock, env->root->atspi);
        owned->mouseLocation = [] { return QPointF(400, 500); };  // y-up
        env->delegate->setTextActionPanels(std::move(owned));
        env->peer->send(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
        ASSERT_TRUE(waitUntil([&] { return bar() && bar()->isVisible(); }, 20000));
        ASSERT_EQ(env->state().selectedText, "bravo");
        test::processEventsFor(300);
    }
    void TearDown() override {
        env.reset();
        if (view) test::atspiThread().post([v = view.release()] { g_object_unref(v); });
        editor.kill();
        editor.waitForFinished(3000);
    }
    QWidget* bar() const { return env->delegate->customPanel(); }

    const QString original = QStringLiteral("alpha bravo charlie");
    std::optional<test::WindowManagerSession> wm;
    QTemporaryDir dir;
    QProcess editor;
    GOwned<AtspiAccessible> view;
    std::optional<test::FakeHostEnvironment> env;
};

// The bar's own keys (Escape here) act on the bar, not in mousepad.
TEST_F(MousepadUnderAWindowManager, EscapeClosesTheBarAndNeverReachesMousepad) {
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(waitUntil([&] { return !bar()->isVisible(); }));
    EXPECT_EQ(textNow(view.get()), original);
}

// A busy desktop: the window manager maps the menu late, and X grants the
// menu's grab only then. Keys typed meanwhile still reach the menu (through
// the bar's grab), never mousepad, where they would replace the selection.
TEST_F(MousepadUnderAWindowManager, KeysTypedBeforeTheMenuIsMappedReachTheMenu) {
    const qint64 manager = wm->processId();
    ASSERT_EQ(::kill(static_cast<pid_t>(manager), SIGSTOP), 0);
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
    } resume{manager};
    env->peer->send(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
    ASSERT_TRUE(waitUntil(
        [&] { return env->delegate->textActionPromptPanel() && env->delegate->textActionPromptPanel()->isVisible(); }));
    auto* menu = static_cast<host::PromptMenuPanel*>(env->delegate->textActionPromptPanel());
    test::processEventsFor(200);
    ASSERT_FALSE(menu->windowHandle()->isExposed());  // still waiting for the manager

    ASSERT_TRUE(xdotool({"type", "--delay", "30", "su"}));
    EXPECT_TRUE(waitUntil([&] { return menu->searchField()->text() == "su"; }))
        << menu->searchField()->text().toStdString();
    EXPECT_EQ(textNow(view.get()), original);

    // Once mapped, the menu's own grab takes over: the keys keep coming.
    ::kill(static_cast<pid_t>(manager), SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return menu->windowHandle()->isExposed(); }));
    test::processEventsFor(200);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "mm"}));
    EXPECT_TRUE(waitUntil([&] { return menu->searchField()->text() == "summ"; }))
        << menu->searchField()->text().toStdString();
    EXPECT_EQ(textNow(view.get()), original);
}

// Return and typed keys act in the menu and never reach mousepad, whose text
// stays as it was until the answer replaces the selection it had when the
// bar was opened.
TEST_F(MousepadUnderAWindowManager, KeysGoToTheMenuAndMousepadsTextWaitsForTheAnswer) {
    env->peer->send(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
    ASSERT_TRUE(waitUntil(
        [&] { return env->delegate->textActionPromptPanel() && env->delegate->textActionPromptPanel()->isVisible(); }));
    auto* menu = static_cast<host::PromptMenuPanel*>(env->delegate->textActionPromptPanel());
    test::processEventsFor(300);
    test::keepDisplayScreenshot("prompt-menu-open");

    // Return on the first prompt, then typed text and Return on it.
    ASSERT_TRUE(xdotool({"key", "Return"}));
    const QString firstId = env->prompts().front().promptId;
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : env->peer->calls())
            if (c.method == channels::kSelectedBarToAssistant && !c.arguments.toList().empty() &&
                c.arguments.toList().front() == Value(firstId))
                return true;
        return false;
    }));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "xy"}));
    EXPECT_TRUE(waitUntil([&] { return menu->searchField()->text() == "xy"; }));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    const Value typed = ValueList{"customPrompt", "xy", QString(), QString(), "bravo"};
    EXPECT_TRUE(waitUntil([&] { return received(*env->peer, channels::kSelectedBarToAssistant, typed); }));
    test::processEventsFor(300);
    test::keepDisplayScreenshot("prompt-menu-typed");
    EXPECT_EQ(textNow(view.get()), original);

    // The library closes the panels and hands back its answer: it replaces
    // the word selected in mousepad, not anything of the menu's.
    env->peer->send(channels::kWindowOperation, QStringLiteral("closeSelectionButton"));
    env->peer->send(channels::kDataTransfer, QStringLiteral("setInlineDataToTextField"),
                    ValueMap{{QStringLiteral("requestText"), QStringLiteral("BRAVO")}});
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return textNow(view.get()) == QStringLiteral("alpha BRAVO charlie"); }, 10000))
        << textNow(view.get()).toStdString();
}

// The library's in-app keys live in the same program: its key service's
// filter, with Return and Escape registered and their conditions holding (as
// on the chat page behind). The bar and the menu keep both Enter keys: the
// bar's highlighted third button opens the menu, the menu's highlighted
// prompt runs, and no in-app key fires; mousepad's text stays.
TEST_F(MousepadUnderAWindowManager, BothEnterKeysActOnTheBarAndTheMenuBesideTheLibrarysInAppKeys) {
    platform::X11HotKeyService service(nullptr);
    QStringList fired;
    for (const char* name : {"enter", "escape"})
        test::runTask(service.registerHotKey(
            platform::makeHotKey(QString::fromLatin1(name), {}, platform::HotKeyScope::inapp),
            [&fired](const platform::HotKey& k) { fired << k.keyCode; }, {}, [] { return true; }));
    const QString firstId = env->prompts().front().promptId;
    for (const char* enter : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(enter);
        env->peer->clear();
        fired.clear();
        if (!bar()->isVisible()) {
            env->peer->send(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
            ASSERT_TRUE(waitUntil([&] { return bar()->isVisible(); }, 20000));
            test::processEventsFor(300);
        }
        for (int i = 0; i < 3 && env->state().highlightedButtonIndex != 2; ++i) {
            ASSERT_TRUE(xdotool({"key", "Right"}));
            test::processEventsFor(150);
        }
        ASSERT_TRUE(waitUntil([&] { return env->state().highlightedButtonIndex == 2; }));
        ASSERT_TRUE(xdotool({"key", enter}));
        EXPECT_TRUE(waitUntil([&] { return received(*env->peer, "textActionsPromptMenu", Value()); }, 3000));

        // The library answers with the menu; Enter runs its highlighted prompt.
        env->peer->send(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
        ASSERT_TRUE(waitUntil([&] {
            return env->delegate->textActionPromptPanel() && env->delegate->textActionPromptPanel()->isVisible();
        }));
        test::processEventsFor(300);
        ASSERT_TRUE(xdotool({"key", enter}));
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const auto& c : env->peer->calls())
                    if (c.method == channels::kSelectedBarToAssistant && !c.arguments.toList().empty() &&
                        c.arguments.toList().front() == Value(firstId))
                        return true;
                return false;
            },
            3000));
        env->peer->send(channels::kWindowOperation, QStringLiteral("closeSelectionButton"));
        EXPECT_TRUE(waitUntil([&] { return !env->delegate->textActionPromptPanel()->isVisible(); }));
        EXPECT_TRUE(fired.isEmpty()) << fired.join(' ').toStdString();
        EXPECT_EQ(textNow(view.get()), original);
    }
    test::runTask(service.unregisterAll());
}

namespace {

// The selection range of a's first selection, from the window's thread.
std::pair<int, int> selectionNow(AtspiAccessible* a) {
    return onAtspi([a] {
        const GOwned<AtspiText> t = gOwned(atspi_accessible_get_text_iface(a));
        if (atspi_text_get_n_selections(t.get(), nullptr) < 1) return std::pair(-1, -1);
        AtspiRange* r = atspi_text_get_selection(t.get(), 0, nullptr);
        const std::pair range(r->start_offset, r->end_offset);
        g_free(r);
        return range;
    });
}

// Sets the session's kind for a row, and back when it goes.
struct SessionKind {
    QByteArray type = qgetenv("XDG_SESSION_TYPE"), desktop = qgetenv("XDG_CURRENT_DESKTOP"),
               wayland = qgetenv("WAYLAND_DISPLAY");
    SessionKind(const char* sessionType, const char* currentDesktop) {
        qputenv("XDG_SESSION_TYPE", sessionType);
        qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
        qunsetenv("WAYLAND_DISPLAY");
    }
    ~SessionKind() {
        for (auto [name, value] : {std::pair{"XDG_SESSION_TYPE", &type}, std::pair{"XDG_CURRENT_DESKTOP", &desktop},
                                   std::pair{"WAYLAND_DISPLAY", &wayland}}) {
            if (value->isEmpty())
                qunsetenv(name);
            else
                qputenv(name, *value);
        }
    }
};

}  // namespace

// Where an X grab gets no keys while a Wayland program has the focus (GNOME,
// sway), the bar takes the focus so Escape reaches it; on KDE and X11 the
// program in front keeps it. Either way mousepad keeps its text and its
// selection, has the focus again once the bar is gone, and a prompt from the
// menu (which takes the focus as the bar does) replaces the word selected.
TEST_F(MousepadUnderAWindowManager, WhereAGrabGetsNoKeysTheBarAndMenuTakeTheFocusAndTheSelectionStays) {
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitUntil([&] { return !bar()->isVisible(); }));
    struct Row {
        const char* name;
        const char* sessionType;
        const char* desktop;
        bool takesFocus;
    };
    const Row rows[] = {
        {"GNOME on Wayland", "wayland", "GNOME", true},
        {"sway", "wayland", "sway", true},
        {"KDE on Wayland", "wayland", "KDE", false},
        {"X11", "x11", "GNOME", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionKind kind(row.sessionType, row.desktop);
        ASSERT_TRUE(waitUntil([&] { return focusedWindowPid() == editor.processId(); }));
        env->peer->send(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
        ASSERT_TRUE(waitUntil([&] { return bar()->isVisible(); }, 20000));
        EXPECT_EQ(bool(bar()->windowFlags() & Qt::WindowDoesNotAcceptFocus), !row.takesFocus);
        const qint64 focusedBy = row.takesFocus ? QCoreApplication::applicationPid() : editor.processId();
        EXPECT_TRUE(waitUntil([&] { return focusedWindowPid() == focusedBy; }));
        test::processEventsFor(200);
        EXPECT_EQ(focusedWindowPid(), focusedBy);
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        EXPECT_TRUE(waitUntil([&] { return !bar()->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return focusedWindowPid() == editor.processId(); }));
        EXPECT_EQ(textNow(view.get()), original);
        EXPECT_EQ(selectionNow(view.get()), std::pair(6, 11));
    }

    SessionKind gnome("wayland", "GNOME");
    env->peer->send(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
    ASSERT_TRUE(waitUntil([&] { return bar()->isVisible(); }, 20000));
    ASSERT_EQ(env->state().selectedText, "bravo");
    env->peer->send(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
    ASSERT_TRUE(waitUntil(
        [&] { return env->delegate->textActionPromptPanel() && env->delegate->textActionPromptPanel()->isVisible(); }));
    auto* menu = static_cast<host::PromptMenuPanel*>(env->delegate->textActionPromptPanel());
    EXPECT_FALSE(menu->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(waitUntil([&] { return focusedWindowPid() == QCoreApplication::applicationPid(); }));
    test::processEventsFor(300);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "xy"}));
    EXPECT_TRUE(waitUntil([&] { return menu->searchField()->text() == "xy"; }));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    const Value typed = ValueList{"customPrompt", "xy", QString(), QString(), "bravo"};
    EXPECT_TRUE(waitUntil([&] { return received(*env->peer, channels::kSelectedBarToAssistant, typed); }));
    EXPECT_EQ(textNow(view.get()), original);
    env->peer->send(channels::kWindowOperation, QStringLiteral("closeSelectionButton"));
    env->peer->send(channels::kDataTransfer, QStringLiteral("setInlineDataToTextField"),
                    ValueMap{{QStringLiteral("requestText"), QStringLiteral("BRAVO")}});
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible() && !bar()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return textNow(view.get()) == QStringLiteral("alpha BRAVO charlie"); }, 10000))
        << textNow(view.get()).toStdString();
}

// The menu's list keys, the keypad's with them: Up and Down move the
// highlight (wrapping), Ctrl+Home and Ctrl+End go to the first and the last
// row, and Home and End stay the search text's (the caret moves, the
// highlight stays). None reaches mousepad.
TEST_F(MousepadUnderAWindowManager, ArrowsAndHomeEndInTheMenuFromEitherKeyGroup) {
    std::vector<host::PromptModel> prompts;
    for (int i = 1; i <= 8; ++i)
        prompts.push_back(
            prompt(QStringLiteral("Prompt %1").arg(i), QStringLiteral("Text %1").arg(i), QString::number(i)));
    env->prompts() = prompts;
    env->peer->send(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
    ASSERT_TRUE(waitUntil(
        [&] { return env->delegate->textActionPromptPanel() && env->delegate->textActionPromptPanel()->isVisible(); }));
    auto* menu = static_cast<host::PromptMenuPanel*>(env->delegate->textActionPromptPanel());
    test::processEventsFor(300);
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "pro"}));
    ASSERT_TRUE(waitUntil([&] { return menu->searchField()->text() == "pro"; }));
    // The typed text's own row first, then the eight prompts.
    ASSERT_EQ(menu->list().rowCount(), 9);

    struct Step {
        const char* key;
        int row;
        int caret;
    };
    const Step steps[] = {
        {"Down", 1, 3},        {"KP_Down", 2, 3},   {"Up", 1, 3},       {"KP_Up", 0, 3},
        {"Up", 8, 3},          {"ctrl+Home", 0, 3}, {"ctrl+End", 8, 3}, {"ctrl+KP_Home", 0, 3},
        {"ctrl+KP_End", 8, 3}, {"Home", 8, 0},      {"KP_End", 8, 3},   {"KP_Home", 8, 0},
        {"End", 8, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(xdotool({"key", step.key}));
        EXPECT_TRUE(waitUntil(
            [&] {
                return menu->list().selectedIndex == step.row && menu->searchField()->cursorPosition() == step.caret;
            },
            3000))
            << "row " << menu->list().selectedIndex.value_or(-1) << ", caret "
            << menu->searchField()->cursorPosition();
        EXPECT_EQ(menu->searchField()->text(), "pro");
    }
    // The keypad's Enter runs the prompt the keys came to.
    ASSERT_TRUE(xdotool({"key", "KP_Enter"}));
    const Value choice = ValueList{"8", "pro", QString(), QString(), "bravo"};
    EXPECT_TRUE(waitUntil([&] { return received(*env->peer, channels::kSelectedBarToAssistant, choice); }));
    EXPECT_EQ(textNow(view.get()), original);
}
