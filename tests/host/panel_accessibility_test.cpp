// The selection bar and the prompt menu as a screen reader and a keyboard
// user meet them: each panel walked over the real AT-SPI bus and round the
// keys it takes (arrows, with the keyboard held by a grab and the focus left
// with the program in front), with the rules of the library's window walk.
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>

#include "fake_host_platform.h"
#include "prompt_menu/prompt_menu_panel.h"
#include "selection_bar.h"
#include "tests/app/accessibility/window_audit.h"

using namespace orvina;
using host::HostState;
using test::AtspiClient;
using test::WindowFindings;

namespace {

// The default platform entry, its three buttons titled and described.
QByteArray defaultEntry() {
    nlohmann::ordered_json e = {{"ID", 0},           {"Platform", "p"}, {"Type", "t"}, {"PlatformId", ">default<"},
                                {"WebsiteUrl", "u"}, {"Category", "c"}, {"Tags", "g"}};
    const char* buttons[] = {"First", "Second", "Third", "Forth", "Fifth", "Sixth"};
    const char* titles[] = {"Improve", "Dictate", "Prompts", "", "", ""};
    const char* tips[] = {"Improves the selected text", "Dictates over the selection", "", "", "", ""};
    for (int i = 0; i < 6; ++i) {
        const std::string b = buttons[i];
        e[b + "Button"] = titles[i];
        e[b + "ButtonTooltip"] = tips[i];
        e[b + "ButtonAction"] = b + "Action";
        e[b + "ButtonActionType"] = b + "Type";
    }
    return QByteArray("[") + QByteArray::fromStdString(e.dump()) + "]";
}

host::PromptModel prompt(const QString& title, const QString& id) {
    host::PromptModel p = host::PromptListSingleton::defaultPrompt();
    p.promptTitle = title;
    p.promptText = title + QStringLiteral(" the text.");
    p.promptId = id;
    return p;
}

class PanelAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = AtspiClient::connect();
        ASSERT_TRUE(client) << "no accessibility bus in this session";
        _client.emplace(std::move(*client));
        env.platformList->body = defaultEntry();
        env.launch();
        auto panels = std::make_unique<host::SelectionBarPanels>(*env.delegate, env.root->clock, env.root->atspi);
        bar = panels.get();
        bar->mouseLocation = [] { return QPointF(600, 500); };
        env.delegate->setTextActionPanels(std::move(panels));
        env.state().userAuth.setUserAuth(true);
        env.state().highlightedButtonIndex = 0;
        env.prompts() = {prompt("Translate English", "1"), prompt("Summarise", "2"),
                                                            prompt("Fix grammar", "3")};
    }
    void showBar() {
        env.capture->selection = QStringLiteral("picked");
        env.call(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
        ASSERT_TRUE(test::waitUntil([&] { return barView() && barView()->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(barView()));
        test::drainEvents();
    }
    QWidget* barView() { return env.delegate->customPanel(); }
    host::PromptMenuPanel* menu() { return static_cast<host::PromptMenuPanel*>(env.delegate->textActionPromptPanel()); }
    static void press(QWidget* to, int key) {
        QTest::keyClick(to, Qt::Key(key));
        test::drainEvents();
    }

    // The bar's stop is the button Return acts on; Right moves it on.
    test::KeyWalk barKeys() {
        test::KeyWalk keys;
        keys.activate = false;
        keys.current = [this]() -> QWidget* {
            return &bar->button(static_cast<int>(env.state().highlightedButtonIndex));
        };
        keys.next = [this] { press(barView(), Qt::Key_Right); };
        return keys;
    }
    // The menu's field holds the keys; Down moves the highlighted row on.
    test::KeyWalk menuKeys() {
        test::KeyWalk keys;
        keys.activate = false;
        keys.current = [this]() -> QWidget* {
            const auto rows = menu()->rowViews();
            for (auto* row : rows)
                if (row->isSelectedIndex()) return row;
            return menu()->searchField();
        };
        keys.next = [this] { press(menu()->searchField(), Qt::Key_Down); };
        keys.holdingKeys = {menu()->searchField()};
        return keys;
    }

    test::FakeHostEnvironment env;
    host::SelectionBarPanels* bar = nullptr;
    std::optional<AtspiClient> _client;
};

TEST_F(PanelAccessibility, TheBarAndTheMenuAreNamedFramesWithNamedControlsInArrowOrderAndEscapeLeavesEach) {
    const auto join = [](const QStringList& l) { return l.join(QStringLiteral("; ")).toStdString(); };
    const auto expectClean = [](const WindowFindings& f) { EXPECT_EQ(f.faults(), 0) << f.faultReport().toStdString(); };
    std::cout << test::findingsHeading().toStdString() << "\n";

    showBar();
    {
        SCOPED_TRACE("selection bar");
        const WindowFindings f = test::auditWindows(*_client, barView(), {}, barKeys());
        std::cout << f.row(QStringLiteral("selection bar")).toStdString() << std::endl;
        expectClean(f);
        EXPECT_EQ(f.tabStops.size(), 3) << join(f.tabStops);
        // The reader is told where Return acts, as the arrows move it.
        press(barView(), Qt::Key_Right);
        QStringList focused;
        for (const test::AtspiNode& n : _client->walk(*_client->ownApplication()))
            if (n.role == QStringLiteral("push button") && n.hasState(AtspiClient::kStateFocused)) focused << n.name;
        EXPECT_EQ(focused, QStringList{QStringLiteral("Dictate")});
    }

    env.call(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
    ASSERT_TRUE(test::waitUntil([&] { return menu() && menu()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu()));
    test::drainEvents();
    {
        SCOPED_TRACE("prompt menu");
        const WindowFindings f =
            test::auditWindows(*_client, menu(),
                               {{QRect(menu()->searchField()->mapToGlobal(QPoint(0, 0)), menu()->searchField()->size()),
                                 menu()->searchField()->placeholderText()}},
                               menuKeys());
        std::cout << f.row(QStringLiteral("prompt menu")).toStdString() << std::endl;
        expectClean(f);
        EXPECT_EQ(f.tabStops.size(), 3) << join(f.tabStops);
        // With the bar under it and a row highlighted, one object is focused:
        // the field that takes the typing; the row is the selected one.
        press(menu()->searchField(), Qt::Key_Down);
        QStringList focused, selected;
        for (const test::AtspiNode& n : _client->walk(*_client->ownApplication())) {
            if (n.hasState(AtspiClient::kStateFocused)) focused << n.role + QStringLiteral(": ") + n.name;
            if (n.role == QStringLiteral("list item") && n.hasState(AtspiClient::kStateSelected)) selected << n.name;
        }
        EXPECT_EQ(focused.size(), 1) << join(focused);
        EXPECT_TRUE(focused.value(0).startsWith(QStringLiteral("text"))) << join(focused);
        EXPECT_EQ(selected.size(), 1) << join(selected);
    }

    // Escape leaves the menu for the bar under it, then the bar.
    press(menu()->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_TRUE(barView()->isVisible());
    press(barView(), Qt::Key_Escape);
    EXPECT_FALSE(barView()->isVisible());
}

}  // namespace
