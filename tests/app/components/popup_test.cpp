#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "src/components/overlay/popup_service.h"

using namespace orvina;
using orvina::test::KitStage;

namespace {
QWidget* box(int w, int h) {
    auto* b = new QWidget;
    b->setFixedSize(w, h);
    return b;
}
}  // namespace

TEST(PopupServiceTest, AnchoredPlacementTable) {
    KitStage stage(800, 600);
    auto* target = stage.add(new QWidget, {300, 200});
    target->setFixedSize(40, 20);
    stage.window.show();
    struct Row {
        Qt::Alignment targetAnchor, followerAnchor;
        QPoint offset;
        QPoint expectedTopLeft;
    };
    const Row rows[] = {
        // bottom centre of a 160 x 112 menu on the target's top-right, moved (-112, 125)
        {Qt::AlignRight | Qt::AlignTop,
         Qt::AlignHCenter | Qt::AlignBottom,
         {-112, 125},
         {340 - 112 - 80, 200 + 125 - 112}},
        // top centre on the centre-left, moved (13, 17)
        {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignTop, {13, 17}, {300 + 13 - 80, 210 + 17}},
        // centre on centre
        {Qt::AlignCenter, Qt::AlignCenter, {0, 0}, {320 - 80, 210 - 56}},
    };
    for (const auto& r : rows) {
        QWidget* content = box(160, 112);
        auto* route = PopupService::open(target, content,
                                         {.placement = PopupPlacement{.target = target,
                                                                      .targetAnchor = r.targetAnchor,
                                                                      .followerAnchor = r.followerAnchor,
                                                                      .offset = r.offset}});
        EXPECT_EQ(content->mapTo(&stage.window, QPoint(0, 0)), r.expectedTopLeft);
        route->dismiss();
    }
    // A rectangle in window coordinates works as a target too.
    QWidget* content = box(100, 50);
    PopupService::open(&stage.window, content,
                       {.placement = PopupPlacement{.targetRect = QRect(10, 10, 20, 20), .offset = {5, 0}}});
    EXPECT_EQ(content->mapTo(&stage.window, QPoint(0, 0)), QPoint(15, 30));
}

TEST(PopupServiceTest, OutsideClickClosesAndTheCallbackRunsOnce) {
    KitStage stage;
    stage.window.show();
    int closed = 0;
    auto* content = box(100, 60);
    auto* route = PopupService::open(&stage.window, content, {.onClosed = [&] { ++closed; }});
    EXPECT_EQ(content->geometry().topLeft(), QPoint(190, 130));                  // centred without a placement
    QTest::mouseClick(route, Qt::LeftButton, {}, content->geometry().center());  // inside: stays
    EXPECT_TRUE(route->isOpen());
    QPointer<PopupRoute> guard(route);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(PopupService::canPop(&stage.window));
    route->dismiss();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(closed, 1);

    auto* sticky = PopupService::open(&stage.window, box(50, 50), {.closeOnOutsideClick = false});
    QTest::mouseClick(sticky, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sticky->isOpen());
}

TEST(PopupServiceTest, StackClosesTopmostFirstAndEveryWayRunsTheCallbackOnce) {
    int closedA = 0, closedB = 0, closedC = 0;
    {
        KitStage stage;
        stage.window.show();
        auto* a = PopupService::open(&stage.window, box(50, 50), {.onClosed = [&] { ++closedA; }});
        auto* b = PopupService::open(&stage.window, box(50, 50), {.onClosed = [&] { ++closedB; }});
        ASSERT_EQ(PopupService::routes(&stage.window), (QList<PopupRoute*>{a, b}));
        EXPECT_TRUE(PopupService::closeTopmost(&stage.window));
        EXPECT_EQ(closedB, 1);
        EXPECT_EQ(closedA, 0);
        b->dismiss();
        EXPECT_EQ(closedB, 1);
        // closeEnclosing finds the route from a view inside it.
        auto* inner = new QLabel("row");
        auto* holder = box(80, 40);
        inner->setParent(holder);
        PopupService::open(&stage.window, holder, {.onClosed = [&] { ++closedC; }});
        EXPECT_TRUE(PopupService::closeEnclosing(inner));
        EXPECT_FALSE(PopupService::closeEnclosing(inner));
        EXPECT_EQ(closedC, 1);
        EXPECT_EQ(PopupService::routes(&stage.window).size(), 1);
    }
    // The window went away with a still open: its callback ran then, once.
    EXPECT_EQ(closedA, 1);
    EXPECT_EQ(closedB, 1);
    KitStage other;
    EXPECT_FALSE(PopupService::closeTopmost(&other.window));
}

TEST(PopupServiceTest, ModalDimsTheWindowAndFollowsItsSize) {
    KitStage stage(300, 200);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::white);
    stage.window.setPalette(pal);
    stage.window.show();
    auto* content = box(60, 40);
    auto* route = PopupService::open(&stage.window, content, {.modal = true, .barrierColor = 0x80000000});
    const QImage img = stage.shot();
    EXPECT_NEAR(qRed(img.pixel(5, 5)), 127, 2);  // white dimmed by half
    stage.window.resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(route->geometry(), QRect(0, 0, 500, 400));
    EXPECT_EQ(content->geometry().topLeft(), QPoint(220, 180));
}

TEST(PopupServiceTest, FocusReturnsToWhereItWasWhenThePopupCloses) {
    KitStage stage;
    auto* field = stage.add(new QLineEdit);
    stage.window.show();
    QApplication::setActiveWindow(&stage.window);
    field->setFocus();
    auto* search = new QLineEdit;
    auto* route = PopupService::open(&stage.window, search);
    search->setFocus();
    route->dismiss();
    EXPECT_TRUE(field->hasFocus());
}
