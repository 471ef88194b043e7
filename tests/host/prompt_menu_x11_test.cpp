#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "os/atspi_text_capture.h"
#include "prompt_menu/prompt_menu_panel.h"
#include "selection_bar.h"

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
        HostState::shared().isUserSignedIn = true;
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
    test::FakeHostEnvironment env{
        [](host::HostPlatform& p) { p.textCapture = std::make_unique<host::AtspiTextCapture>(); }};
};

// The whole text action through the menu, on the desktop: another program's
// Qt field with a selection, read over the accessibility bus; the bar's third
// button; the menu typed into with real keys; Return; the answer written back.
// The recording peer plays the library's side of the channels.
TEST_F(PromptMenuOnTheDesktop, TypedFilterAndReturnRunThePromptAndTheAnswerIsWrittenBack) {
    host::PromptListSingleton::shared().promptModels = {
        prompt("Translate English", "Translate this text to English", "1"),
        prompt("Summarise", "Summarise this text", "2"), prompt("Fix spelling", "Fix the spelling", "3")};
    auto owned = std::make_unique<host::SelectionBarPanels>(*env.delegate);
    host::SelectionBarPanels* panels = owned.get();
    panels->mouseLocation = [] { return QPointF(300, 600); };  // y-up
    env.delegate->setTextActionPanels(std::move(owned));

    // The library asks for the bar; the selection is read from the field.
    env.peer->send(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
    ASSERT_TRUE(
        waitUntil([&] { return env.delegate->customPanel() && env.delegate->customPanel()->isVisible(); }, 20000));
    EXPECT_EQ(HostState::shared().selectedText, "wonderful");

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
    ASSERT_TRUE(waitUntil([&] { return menu->searchField()->text() == "summ"; }));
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
