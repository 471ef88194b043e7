// The kit's controls as assistive technology sees them: a window of kit
// views on the X display, read back through the real AT-SPI bus (roles,
// names, actions, states) and driven through its actions.
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "tests/app/accessibility/atspi_client.h"
#include "tests/support/qt_wait.h"

namespace orvina {
namespace {

using test::AtspiClient;
using test::AtspiNode;

class KitAccessibility : public ::testing::Test {
protected:
    platform::SystemClock clock;  // the fields' timers
    void SetUp() override {
        auto client = AtspiClient::connect();
        ASSERT_TRUE(client) << "no accessibility bus in this session";
        _client.emplace(std::move(*client));
    }
    void TearDown() override { delete _window; }

    // Shows the views in a window of their own and walks its tree.
    QList<AtspiNode> showAndWalk(const QList<QWidget*>& views) {
        _window = new QWidget;
        _window->setWindowTitle(QStringLiteral("kit accessibility"));
        auto* column = new QVBoxLayout(_window);
        for (QWidget* v : views) column->addWidget(v);
        _window->show();
        EXPECT_TRUE(test::waitUntil([&] { return _window->isVisible(); }));
        const auto app = _client->ownApplication();
        EXPECT_TRUE(app) << "this program never appeared on the accessibility bus";
        if (!app) return {};
        return _client->walk(*app);
    }

    static const AtspiNode* find(const QList<AtspiNode>& nodes, const QString& role, const QString& name) {
        for (const AtspiNode& n : nodes)
            if (n.role == role && n.name == name) return &n;
        return nullptr;
    }

    std::optional<AtspiClient> _client;
    QWidget* _window = nullptr;
};

TEST_F(KitAccessibility, EveryControlHasItsRoleNameAndActions) {
    int sent = 0;
    ButtonChipArgs send{.onTap = [&] { ++sent; }, .label = QStringLiteral("Send")};
    send.keyCaps = {new HotkeyBox(QStringLiteral("Ctrl")), new HotkeyBox(QStringLiteral("Return"))};
    auto* shown = new ButtonChip({.label = QStringLiteral("Read only")});  // no tap: nothing to press
    auto* mic = new SingleIconButton([] {}, new KitIcon(QStringLiteral("microphone"), 16, 0xFFFFFFFF));
    auto* named = new SingleIconButton([] {}, new KitIcon(QStringLiteral("gear"), 16, 0xFFFFFFFF));
    named->setAccessibleName(QStringLiteral("Settings"));
    auto* menuRow =
        new ListMenuButton(new KitIcon(QStringLiteral("plus"), 16, 0xFFFFFFFF), QStringLiteral("New chat"), [] {});
    auto* navRow =
        new ListNavButton(new KitIcon(QStringLiteral("star"), 16, 0xFFFFFFFF), QStringLiteral("Favourites"), [] {});
    auto* link = new CustomTextButton(QStringLiteral("https://example.org/help"));
    auto* toggle = new BlueToggle([](bool) {}, true);
    auto* row = new ListRowContainer({.title = QStringLiteral("Launch at login"), .trailing = toggle});
    auto* field = new MacosTextField(clock, {.placeholder = QStringLiteral("Ask anything")});

    const auto nodes =
        showAndWalk({new ButtonChip(std::move(send)), shown, mic, named, menuRow, navRow, link, row, field});

    struct Expect {
        QString role, name, action;  // an empty action: none offered
    };
    const Expect table[] = {
        {"push button", "Send", "Press"},  // key caps are not part of the name
        {"push button", "Read only", ""},
        {"push button", "microphone", "Press"},  // an icon alone names itself
        {"push button", "Settings", "Press"},    // a set name wins
        {"push button", "New chat", "Press"},
        {"push button", "Favourites", "Press"},
        {"push button", "Learn how to use \u2197", "Press"},
        {"check box", "Launch at login", "Toggle"},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE((e.role + " " + e.name).toStdString());
        const AtspiNode* node = find(nodes, e.role, e.name);
        ASSERT_NE(node, nullptr);
        if (e.action.isEmpty())
            EXPECT_FALSE(node->actions.contains(QStringLiteral("Press")));
        else
            EXPECT_TRUE(node->actions.contains(e.action)) << node->actions.join(',').toStdString();
    }
    const AtspiNode* text = find(nodes, QStringLiteral("text"), QStringLiteral("Ask anything"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->hasState(AtspiClient::kStateEditable));
    // Nothing a user presses is left a label or a filler.
    for (const AtspiNode& n : nodes)
        EXPECT_FALSE((n.role == "label" || n.role == "filler") && n.actions.contains(QStringLiteral("Press")))
            << n.role.toStdString() << " " << n.name.toStdString();
    EXPECT_EQ(sent, 0);
}

TEST_F(KitAccessibility, ActionsPressToggleAndTheFieldsTextGoThroughTheBus) {
    int sent = 0;
    std::optional<bool> reported;
    BlueToggle* toggle = nullptr;
    toggle = new BlueToggle(
        [&](bool v) {
            reported = v;
            toggle->setValue(v);  // the owner stores the value
        },
        false);
    toggle->setAccessibleName(QStringLiteral("Dark mode"));
    auto* field = new MacosTextField(clock, {.placeholder = QStringLiteral("Message")});
    field->controller().setText(QStringLiteral("hello from the kit"));
    const auto nodes =
        showAndWalk({new ButtonChip({.onTap = [&] { ++sent; }, .label = QStringLiteral("Send")}), toggle, field});

    const AtspiNode* send = find(nodes, QStringLiteral("push button"), QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(_client->doAction(send->ref, int(send->actions.indexOf(QStringLiteral("Press")))));
    EXPECT_TRUE(test::waitUntil([&] { return sent == 1; }));

    const AtspiNode* check = find(nodes, QStringLiteral("check box"), QStringLiteral("Dark mode"));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->hasState(AtspiClient::kStateChecked));
    EXPECT_TRUE(_client->doAction(check->ref, int(check->actions.indexOf(QStringLiteral("Toggle")))));
    EXPECT_TRUE(test::waitUntil([&] { return reported.has_value(); }));
    EXPECT_EQ(reported, true);
    EXPECT_TRUE(_client->read(check->ref).hasState(AtspiClient::kStateChecked));

    const AtspiNode* text = find(nodes, QStringLiteral("text"), QStringLiteral("Message"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(_client->text(text->ref), QStringLiteral("hello from the kit"));
}

TEST_F(KitAccessibility, TabMovesTheFocusedStateAlongTheKitsButtons) {
    auto* field = new MacosTextField(clock, {.placeholder = QStringLiteral("Message"), .maxLines = 1});
    int sent = 0;
    auto* send = new ButtonChip({.onTap = [&] { ++sent; }, .label = QStringLiteral("Send")});
    auto* shown = new ButtonChip({.label = QStringLiteral("Read only")});
    auto* popup = modalPopupButton({{QStringLiteral("Small"), 0}, {QStringLiteral("Large"), 1}}, 0, [](int) {});
    popup->setAccessibleName(QStringLiteral("Size"));
    const auto nodes = showAndWalk({field, send, shown, popup});
    _window->activateWindow();
    QApplication::setActiveWindow(_window);
    field->requestFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFieldFocus(); }));

    const AtspiNode* sendNode = find(nodes, QStringLiteral("push button"), QStringLiteral("Send"));
    const AtspiNode* shownNode = find(nodes, QStringLiteral("push button"), QStringLiteral("Read only"));
    // The pop-up button is a combo box named by what it chooses, not by its value.
    const AtspiNode* popupNode = find(nodes, QStringLiteral("combo box"), QStringLiteral("Size"));
    ASSERT_TRUE(sendNode && shownNode && popupNode);
    EXPECT_TRUE(sendNode->hasState(AtspiClient::kStateFocusable));
    EXPECT_FALSE(sendNode->hasState(AtspiClient::kStateFocused));
    EXPECT_FALSE(shownNode->hasState(AtspiClient::kStateFocusable));  // nothing to press

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(test::waitUntil([&] { return send->hasFocus(); }));
    AtspiNode now = _client->read(sendNode->ref);
    EXPECT_TRUE(now.hasState(AtspiClient::kStateFocusable));
    EXPECT_TRUE(now.hasState(AtspiClient::kStateFocused));
    QTest::keyClick(send, Qt::Key_Space);
    EXPECT_EQ(sent, 1);

    // The next Tab passes over the inert chip to the pop-up button.
    QTest::keyClick(send, Qt::Key_Tab);
    ASSERT_TRUE(test::waitUntil([&] { return popup->hasFocus(); }));
    EXPECT_EQ(find(nodes, QStringLiteral("push button"), QStringLiteral("Small")), nullptr);
    EXPECT_FALSE(_client->read(sendNode->ref).hasState(AtspiClient::kStateFocused));
    now = _client->read(popupNode->ref);
    EXPECT_TRUE(now.hasState(AtspiClient::kStateFocusable));
    EXPECT_TRUE(now.hasState(AtspiClient::kStateFocused));
}

TEST_F(KitAccessibility, ThePopupMenusRowsAreMenuItemsAndPressingOneChoosesIt) {
    std::optional<int> chosen;
    auto* popup =
        modalPopupButton({{QStringLiteral("Small"), 0}, {QStringLiteral("Large"), 1}}, 0, [&](int v) { chosen = v; });
    auto nodes = showAndWalk({popup});
    popup->open();
    ASSERT_TRUE(test::waitUntil([&] { return popup->openMenu() != nullptr; }));
    test::drainEvents();
    nodes = _client->walk(*_client->ownApplication());

    const AtspiNode* small = find(nodes, QStringLiteral("menu item"), QStringLiteral("Small"));
    const AtspiNode* large = find(nodes, QStringLiteral("menu item"), QStringLiteral("Large"));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(small->hasState(AtspiClient::kStateChecked));
    EXPECT_FALSE(large->hasState(AtspiClient::kStateChecked));
    EXPECT_TRUE(_client->doAction(large->ref, int(large->actions.indexOf(QStringLiteral("Press")))));
    EXPECT_TRUE(test::waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace orvina
