#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_host_platform.h"
#include "os/atspi_activation_watch.h"
#include "tests/support/virtual_clock.h"
#include "platform_list.h"
#include "selection_bar.h"
#include "y_up.h"

using namespace orvina;
using engine::Value;
using engine::ValueList;
using host::HostState;

namespace {

// One complete entry; fields overrides the named keys (a null removes one).
QByteArray entryJson(int id, const QString& platformId, const nlohmann::ordered_json& fields = {}) {
    nlohmann::ordered_json e = {
        {"ID", id},          {"Platform", "p"}, {"Type", "t"}, {"PlatformId", platformId.toStdString()},
        {"WebsiteUrl", "u"}, {"Category", "c"}, {"Tags", "g"}};
    for (const char* b : {"First", "Second", "Third", "Forth", "Fifth", "Sixth"}) {
        const std::string s = std::string(b) + "Button";
        e[s] = std::string(b) + std::to_string(id);
        e[s + "Tooltip"] = "tip";
        e[s + "Action"] = std::string(b) + "Action" + std::to_string(id);
        e[s + "ActionType"] = std::string(b) + "Type" + std::to_string(id);
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().is_null())
            e.erase(it.key());
        else
            e[it.key()] = it.value();
    }
    return QByteArray::fromStdString(e.dump());
}

QByteArray arrayOf(std::initializer_list<QByteArray> entries) {
    QByteArray out = "[";
    for (const QByteArray& e : entries) out += (out.size() > 1 ? "," : "") + e;
    return out + "]";
}

}  // namespace

TEST(PlatformList, RefusesTheWholeListForOneBadEntryAndIgnoresExtraKeys) {
    using nlohmann::ordered_json;
    const QByteArray good = entryJson(0, ">default<");
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<std::size_t> entries;
    };
    const Case cases[] = {
        {"empty array", "[]", 0},
        {"two entries", arrayOf({good, entryJson(1, "x")}), 2},
        {"extra key", arrayOf({entryJson(0, "x", {{"Colour", "red"}})}), 1},
        {"one entry lacks Tags", arrayOf({good, entryJson(1, "x", {{"Tags", nullptr}})}), std::nullopt},
        {"ID as a string", arrayOf({entryJson(0, "x", {{"ID", "0"}})}), std::nullopt},
        {"ID as a fraction", arrayOf({entryJson(0, "x", {{"ID", 1.5}})}), std::nullopt},
        {"a null title", arrayOf({entryJson(0, "x", {{"FirstButton", ordered_json::array()}})}), std::nullopt},
        {"not an array", good, std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto list = host::decodePlatformList(c.body);
        ASSERT_EQ(list.has_value(), c.entries.has_value()) << c.name;
        if (list) {
            EXPECT_EQ(list->size(), *c.entries) << c.name;
        }
    }
    const auto list = host::decodePlatformList(arrayOf({good}));
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].forthButtonActionType, QStringLiteral("ForthType0"));
    EXPECT_EQ((*list)[0].secondButtonAction, QStringLiteral("SecondAction0"));
}

TEST(SelectionBarGeometry, ButtonWidthsFollowTheTitlesGraphemes) {
    const std::pair<QString, double> widths[] = {
        {QStringLiteral("A"), 80},
        {QStringLiteral("Abcdef"), 80},
        {QStringLiteral("Abcdefg"), 88},
        // A flag is two code points and one character; e + combining accent is one.
        {QStringLiteral("\U0001F1EB\U0001F1F7bcdefg"), 88},
        {QStringLiteral("e\u0301bcdefg"), 88}};
    for (const auto& [title, w] : widths) EXPECT_EQ(host::barButtonWidth(title), w) << title.toStdString();
    const host::BarLayout l =
        host::layoutBarButtons({QStringLiteral("Abcdef"), QStringLiteral("Abcdef"), QStringLiteral("Abcdefghij")});
    EXPECT_EQ(l.buttons[0], QRectF(4, 0, 80, 36));
    EXPECT_EQ(l.buttons[1], QRectF(88, 0, 80, 36));
    EXPECT_EQ(l.buttons[2], QRectF(172, 0, 118, 36));
    EXPECT_EQ(l.bar, QRectF(0, 0, 294, 36));
    EXPECT_EQ(host::layoutBarButtons({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}).bar.width(), 256);
}

TEST(SelectionBarGeometry, PlacementKeepsTheBarOnTheScreenAndConvertsToQt) {
    const QSizeF size(256, 36);
    const QRectF screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QPointF mouse;
        QRectF screen;
        QPointF origin;
    };
    const Case cases[] = {
        {"centre", {1000, 500}, screen, {1000 - 153.6, 500 + 7.2}},
        {"right edge", {1910, 500}, screen, {1920 - 256, 507.2}},
        {"top edge", {1000, 1075}, screen, {846.4, 1080 - 36}},
        {"left and bottom", {10, -50}, screen, {0, 0}},
        {"second screen to the right", {2000, 500}, QRectF(1920, 0, 1280, 1024), {1920, 507.2}},
        {"no screen", {500, 500}, QRectF(), {-256, -36}},
    };
    for (const Case& c : cases) {
        const QPointF o = host::selectionBarOrigin(c.mouse, size, c.screen);
        EXPECT_NEAR(o.x(), c.origin.x(), 1e-9) << c.name;
        EXPECT_NEAR(o.y(), c.origin.y(), 1e-9) << c.name;
    }
    // y-up (x, y, w, h) on a 1080-high screen is Qt's top-left (x, 1080 - y - h).
    const host::YUpSpace space{1080};
    EXPECT_EQ(space.toQt(QRectF(846.4, 507.2, 256, 36)), QRectF(846.4, 1080 - 507.2 - 36, 256, 36));
    EXPECT_EQ(space.fromQt(QPointF(10, 80)), QPointF(10, 1000));
    EXPECT_EQ(space.fromQt(space.toQt(QRectF(1, 2, 3, 4))), QRectF(1, 2, 3, 4));
}

// On Wayland X11 does not know the pointer: the bar goes beside a selection
// whose extents are global, else beside the pointer KWin tells, else to the
// top centre of the screen with Orvina's window.
TEST(SelectionBarGeometry, OnWaylandBesideAGlobalSelectionElseAtTheTopCentreOfOrvinasScreen) {
    const QSizeF size(256, 36);
    const QRectF screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        std::optional<QRectF> selection;  // y-up
        std::optional<QPointF> pointer;   // where KWin has it, y-up
        QRectF screen;
        QPointF origin;
    };
    const Case cases[] = {
        // The selection's right end at its top stands for the pointer.
        {"global selection", QRectF(400, 600, 200, 20), std::nullopt, screen, {600 - 153.6, 620 + 7.2}},
        {"global selection at the right edge", QRectF(1800, 600, 115, 20), std::nullopt, screen, {1920 - 256, 627.2}},
        {"global selection before KWin's pointer",
         QRectF(400, 600, 200, 20),
         QPointF(50, 50),
         screen,
         {600 - 153.6, 620 + 7.2}},
        // As on X11: beside the pointer, kept on the screen.
        {"KWin's pointer", std::nullopt, QPointF(700, 500), screen, {700 - 153.6, 500 + 7.2}},
        {"KWin's pointer at the bottom left", std::nullopt, QPointF(10, 0), screen, {0, 7.2}},
        {"no global extents", std::nullopt, std::nullopt, screen, {960 - 128, 1080 - 8 - 36}},
        {"Orvina on the second screen",
         std::nullopt,
         std::nullopt,
         QRectF(1920, 0, 1280, 1024),
         {1920 + 640 - 128, 1024 - 8 - 36}},
    };
    for (const Case& c : cases) {
        const QPointF anchor = host::waylandBarAnchor(c.selection, c.pointer, size, c.screen);
        const QPointF o = host::selectionBarOrigin(anchor, size, c.screen);
        EXPECT_NEAR(o.x(), c.origin.x(), 1e-9) << c.name;
        EXPECT_NEAR(o.y(), c.origin.y(), 1e-9) << c.name;
    }
}

// What closes the bar on Wayland, where X11 sees no click outside Orvina.
TEST(SelectionBar, OnWaylandAClickInOrvinasWindowsAnotherProgramOrTimeWithoutUseClosesIt) {
    test::VirtualClock clock;
    constexpr pid_t kFront = 4242;
    QWidget mainWindow;
    mainWindow.setGeometry(0, 0, 300, 200);
    mainWindow.show();
    QWidget panel(nullptr, Qt::Tool);  // the prompt menu, say
    panel.show();
    struct Case {
        const char* name;
        std::function<void(host::WaylandBarCloser&)> act;
        bool closes;
    };
    auto pressIn = [](QWidget& w) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &press);
    };
    const Case cases[] = {
        {"click in the main window", [&](auto&) { pressIn(mainWindow); }, true},
        {"click in one of Orvina's panels", [&](auto&) { pressIn(panel); }, false},
        {"another program becomes active", [](auto& c) { c.watch().reportActivation(kFront + 1); }, true},
        {"the program in front becomes active again", [](auto& c) { c.watch().reportActivation(kFront); }, false},
        {"just under the time without use", [&](auto&) { clock.advance(std::chrono::milliseconds(999)); }, false},
        {"the time without use", [&](auto&) { clock.advance(std::chrono::milliseconds(1000)); }, true},
    };
    // The bar away from the pointer, as it is shown: no Enter of its own
    // starts the time.
    const QRect barPlace(600, 400, 256, 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::SelectionBarView bar;
        bar.setGeometry(barPlace);
        bar.show();
        auto* closer = new host::WaylandBarCloser(&bar, kFront, clock, test::atspiThread(), 1000);
        EXPECT_TRUE(closer->watch().isListening());
        c.act(*closer);
        test::drainEvents();
        EXPECT_EQ(!bar.isVisible(), c.closes);
        // Once hidden the bar stops listening.
        if (!bar.isVisible()) {
            EXPECT_FALSE(closer->watch().isListening());
        }
    }
    // Use of the bar starts the time anew; keys in another of Orvina's
    // windows do not.
    host::SelectionBarView bar;
    bar.setGeometry(barPlace);
    bar.show();
    new host::WaylandBarCloser(&bar, kFront, clock, test::atspiThread(), 1000);
    clock.advance(std::chrono::milliseconds(800));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &right);
    clock.advance(std::chrono::milliseconds(800));
    EXPECT_TRUE(bar.isVisible());
    QCoreApplication::sendEvent(&mainWindow, &right);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(bar.isVisible());
}

namespace {

// A launched host on the fakes with the real selection bar, signed in, at
// a fixed pointer; the platform list is the body given.
struct BarHost {
    test::FakeHostEnvironment env;
    host::SelectionBarPanels* bar = nullptr;

    explicit BarHost(QByteArray list = arrayOf({entryJson(0, ">default<")}), bool signedIn = true) {
        env.platformList->body = std::move(list);
        env.launch();
        auto panels = std::make_unique<host::SelectionBarPanels>(*env.delegate, env.root->clock, env.root->atspi);
        bar = panels.get();
        bar->mouseLocation = [] { return QPointF(600, 500); };
        env.delegate->setTextActionPanels(std::move(panels));
        env.state().userAuth.setUserAuth(signedIn);
    }
    void show(const QString& selection = QStringLiteral("picked")) {
        env.capture->selection = selection;
        env.call(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
        EXPECT_TRUE(test::waitUntil([&] { return env.delegate->customPanel() != nullptr; }));
        env.peer->clear();
    }
    QStringList titles() { return {bar->button(0).text(), bar->button(1).text(), bar->button(2).text()}; }
    void key(int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(env.delegate->customPanel(), &e);
        test::drainEvents();
    }
};

}  // namespace

TEST(SelectionBar, TakesTitlesAndPlatformFromTheLastDefaultEntry) {
    struct Case {
        const char* name;
        QByteArray list;
        QStringList titles;
        QString platformId;
        qint64 index;
    };
    const Case cases[] = {
        {"two defaults, later wins",
         arrayOf({entryJson(0, "a>default<b"), entryJson(1, "X>DEFAULT<")}),
         {"First1", "Second1", "Third1"},
         "X>DEFAULT<",
         1},
        {"word without brackets", arrayOf({entryJson(0, "default")}), {"Dc1", "Dc2", "Dc3"}, ">default<", 0},
        {"empty list", "[]", {"Dc1", "Dc2", "Dc3"}, ">default<", 0},
        {"no list", "{}", {"Dc1", "Dc2", "Dc3"}, ">default<", 0},
    };
    for (const Case& c : cases) {
        BarHost h(c.list);
        h.show();
        EXPECT_EQ(h.titles(), c.titles) << c.name;
        EXPECT_EQ(h.env.state().selectedPlatformId, c.platformId) << c.name;
        EXPECT_EQ(h.env.state().selectedPlatformIndex, c.index) << c.name;
        EXPECT_EQ(h.env.state().selectionBarRect.width(), c.titles[0] == "Dc1" ? 256 : 264) << c.name;
    }
}

TEST(SelectionBar, ShowCapturesThenPlacesTheBarNearThePointerAndOnlyOnePanelStays) {
    BarHost h;
    QElapsedTimer showing;
    showing.start();
    h.show();
    const double showingMs = static_cast<double>(showing.nsecsElapsed()) / 1e6;
    // The show's own figure is a part of the time it took.
    EXPECT_GE(h.bar->lastShowMs(), 0);
    EXPECT_LE(h.bar->lastShowMs(), showingMs);
    QWidget* first = h.env.delegate->customPanel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    const host::YUpSpace space = host::YUpSpace::desktop();
    const QRectF screen = space.fromQt(QRectF(QGuiApplication::primaryScreen()->geometry()));
    const QSizeF size = h.env.state().selectionBarRect.size();
    EXPECT_EQ(first->geometry(), space.toQt(QRectF(host::selectionBarOrigin({600, 500}, size, screen), size)).toRect());
    EXPECT_EQ(h.env.state().lastMouseLocation, QPointF(600, 500));
    EXPECT_EQ(h.env.delegate->window().geometry(), space.toQt(QRectF(550, 560, 800, 600)).toRect());
    EXPECT_EQ(h.env.state().selectedText, QStringLiteral("picked"));

    h.show();
    EXPECT_NE(h.env.delegate->customPanel(), first);
    EXPECT_TRUE(h.env.delegate->customPanel()->isVisible());
    EXPECT_EQ(h.bar->button(0).parentWidget(), h.env.delegate->customPanel());

    h.key(Qt::Key_Escape);
    EXPECT_FALSE(h.env.delegate->customPanel()->isVisible());
}

TEST(SelectionBar, SignedOutStillHandsTheSelectionToTheLibraryButShowsNothing) {
    BarHost h(arrayOf({entryJson(0, ">default<")}), false);
    h.env.capture->selection = QStringLiteral("picked");
    h.env.call(channels::kWindowOperation, QStringLiteral("selectedBarActive"));
    ASSERT_TRUE(test::waitUntil([&] { return h.env.delegate->customPanel() != nullptr; }));
    EXPECT_FALSE(h.env.delegate->customPanel()->isVisible());
    EXPECT_EQ(h.env.peer->methods(), std::vector<QString>{QStringLiteral("setInlineData")});
    EXPECT_EQ(h.env.state().lastMouseLocation, QPointF());
}

TEST(SelectionBar, PressesPutTheSelectionOnTheClipboardAndSendTheDefaultEntryActions) {
    BarHost h(arrayOf({entryJson(0, ">default<", {{"SecondButtonActionType", "OrvinaDictation"}})}));
    h.show(QStringLiteral("the selection"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    h.bar->button(0).setHighlighted(false);
    h.bar->press(0);
    h.bar->press(1);
    test::drainEvents();
    ASSERT_EQ(h.env.peer->calls().size(), 2u);
    const auto& first = h.env.peer->calls()[0];
    EXPECT_EQ(first.channel, channels::kButtonAction);
    EXPECT_EQ(first.method, QStringLiteral("buttonAction/TextActionWrite"));
    EXPECT_EQ(first.arguments,
              Value(ValueList{QStringLiteral("FirstAction0"), QStringLiteral("FirstType0"), QStringLiteral("First0"),
                              QStringLiteral(">default<"), QStringLiteral("the selection")}));
    const auto& second = h.env.peer->calls()[1];
    EXPECT_EQ(second.method, QStringLiteral("buttonAction/OrvinaDictation"));
    EXPECT_EQ(second.arguments.toList()[1], Value(QStringLiteral("OrvinaDictation")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the selection"));

    h.env.peer->clear();
    h.bar->press(2);
    test::drainEvents();
    ASSERT_EQ(h.env.peer->calls().size(), 1u);
    EXPECT_EQ(h.env.peer->calls()[0].channel, channels::kWindowOperation);
    EXPECT_EQ(h.env.peer->calls()[0].method, QStringLiteral("textActionsPromptMenu"));
    // A press never hides the bar; the library does.
    EXPECT_TRUE(h.env.delegate->customPanel()->isVisible());
}

TEST(SelectionBar, WithoutAnEntryAtTheIndexAPressSendsNothing) {
    // The default entry's ID points past the list's end.
    for (const QByteArray& list : {QByteArray("[]"), arrayOf({entryJson(5, ">default<")})}) {
        BarHost h(list);
        h.show();
        h.bar->press(0);
        h.bar->press(1);
        test::drainEvents();
        EXPECT_TRUE(h.env.peer->calls().empty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("picked"));
    }
}

TEST(SelectionBar, ArrowsWrapAndReturnActsOnTheLastHoveredButtonAfterItWasLeft) {
    BarHost h;
    h.show();
    h.key(Qt::Key_Left);
    EXPECT_EQ(h.env.state().highlightedButtonIndex, 2);
    EXPECT_TRUE(h.bar->button(2).isHighlighted());
    EXPECT_FALSE(h.bar->button(0).isHighlighted());
    h.key(Qt::Key_Right);
    EXPECT_EQ(h.env.state().highlightedButtonIndex, 0);
    EXPECT_TRUE(h.bar->button(0).isHighlighted());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&h.bar->button(1), &enter);
    EXPECT_TRUE(h.bar->button(1).isHighlighted());
    EXPECT_FALSE(h.bar->button(0).isHighlighted());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&h.bar->button(1), &leave);
    EXPECT_FALSE(h.bar->button(1).isHighlighted());
    h.key(Qt::Key_Return);
    ASSERT_EQ(h.env.peer->calls().size(), 1u);
    EXPECT_EQ(h.env.peer->calls()[0].method, QStringLiteral("buttonAction/SecondType0"));
}

// --- the capture and write-back flow over the text-capture layer -----------

TEST(TextCaptureFlow, HandsTheLibraryTheFieldAndSelectionOnceOrTwiceAsFound) {
    struct Case {
        const char* name;
        std::optional<QString> field;
        QString selection;
        QString clipboard;
        std::vector<Value> inlineData;  // the arguments of each "setInlineData"
        QString selectedText;
    };
    auto args = [](const char* a, const char* b) {
        return Value(ValueList{QString::fromUtf8(a), QString::fromUtf8(b), QString()});
    };
    const Case cases[] = {
        {"field, nothing selected", QStringLiteral("all of it"), {}, {}, {args("all of it", "")}, "earlier"},
        {"field with a selection",
         QStringLiteral("all of it"),
         QStringLiteral("of"),
         {},
         {args("all of it", "of")},
         "of"},
        {"empty field, copy finds text",
         QString(),
         {},
         QStringLiteral("copied"),
         {args("", ""), args("", "copied")},
         "copied"},
        {"empty field, nothing copied", QString(), {}, {}, {args("", ""), args("", "")}, ""},
        {"no text, a selection", std::nullopt, QStringLiteral("sel"), {}, {args("", "sel")}, "sel"},
    };
    for (const Case& c : cases) {
        test::FakeHostEnvironment env;
        env.launch();
        env.state().selectedText = QStringLiteral("earlier");
        env.capture->fieldText = c.field;
        env.capture->selection = c.selection;
        env.capture->clipboardText = c.clipboard;
        test::runTask(host::captureSelectionForBar(*env.delegate->platform().textCapture, env.channels().windowOperation));
        test::drainEvents();
        std::vector<Value> sent;
        for (const auto& call : env.peer->calls())
            if (call.method == QStringLiteral("setInlineData")) sent.push_back(call.arguments);
        EXPECT_EQ(sent, c.inlineData) << c.name;
        EXPECT_EQ(env.state().selectedText, c.selectedText) << c.name;
    }
    test::FakeHostEnvironment env;
    env.launch();
    env.capture->fieldText = QStringLiteral("text");
    env.capture->selection = QStringLiteral("ex");
    EXPECT_EQ(test::runTask(host::captureFocusedField(*env.capture, env.channels().windowOperation)), QStringLiteral("text\\OvXInitXText//ex"));
}

TEST(TextCaptureFlow, WriteBackFallsBackToTheCapturedFieldAndReportsARefusal) {
    struct Case {
        bool focused, remembered, written;
        QStringList log;
    };
    const Case cases[] = {
        {true, false, true, {"capture.writeBack(answer)"}},
        {false, true, true, {"capture.writeBack(answer)", "capture.writeBackRemembered(answer)"}},
        {false, false, false, {"capture.writeBack(answer)", "capture.writeBackRemembered(answer)"}},
    };
    for (const Case& c : cases) {
        test::FakeHostEnvironment env;
        env.launch();
        env.capture->focusedTakes = c.focused;
        env.capture->rememberedTakes = c.remembered;
        EXPECT_EQ(test::runTask(host::writeBackToFocusedField(*env.capture, env.channels().windowOperation, QStringLiteral("answer"))), c.written);
        test::drainEvents();
        EXPECT_EQ(*env.log, c.log);
        const bool diagnostic = !env.peer->calls().empty() && env.peer->calls()[0].method == "spotWindow/test";
        EXPECT_EQ(diagnostic, !c.focused);
    }
}
