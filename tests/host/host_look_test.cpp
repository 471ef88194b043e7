// The host's own menus and panels in the kit's look: the tray menu and the
// selection bar, rendered and probed; written to ORVINA_SCREENSHOT_DIR when
// scripts/screenshots runs them.
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>

#include <gtest/gtest.h>

#include "main_host_window.h"
#include "os/system_tray_presenter.h"
#include "selection_bar.h"

using namespace orvina;

namespace {

void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("ORVINA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) image.save(QDir(dir).filePath(name));
}

// The columns that hold bright text pixels, first and last; (-1, -1) when none.
std::pair<int, int> inkColumns(const QImage& image) {
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 160 && c.green() > 160 && c.blue() > 160) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

}  // namespace

TEST(HostLook, TheSelectionBarsTitlesAreInTheKitsFontAndCentredWithNoIconSlot) {
    host::SelectionBarView bar;
    const std::array<QString, 3> titles{"Explain", "Ask AI", "Prompts"};
    const host::BarLayout layout = host::layoutBarButtons(titles);
    bar.resize(layout.bar.size().toSize());
    std::vector<host::SelectionBarButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        auto* b = new host::SelectionBarButton(i, titles[std::size_t(i)]);
        b->setParent(&bar);
        b->setGeometry(layout.buttons[std::size_t(i)].toRect());
        buttons.push_back(b);
    }
    const QImage shot = bar.grab().toImage();
    keep(shot, "selection-bar.png");
    // Between the buttons the bar's own dark fill, not what lies under it.
    const QColor gap = shot.pixelColor(layout.buttons[0].toRect().right() + 3, shot.height() / 2);
    EXPECT_GT(gap.alpha(), 128);
    EXPECT_LT(gap.lightness(), 80);
    for (host::SelectionBarButton* b : buttons) {
        EXPECT_EQ(QFontInfo(b->font()).family(), "Inter") << b->text().toStdString();
        const auto [first, last] = inkColumns(b->grab().toImage());
        ASSERT_GE(first, 0) << b->text().toStdString();
        // As much room left of the title as right of it.
        EXPECT_LE(std::abs(first - (b->width() - 1 - last)), 3) << b->text().toStdString();
    }
}

TEST(HostLook, TheTrayMenuIsInTheKitsFont) {
    host::SystemTrayPresenter tray;
    std::vector<host::TrayMenuEntry> entries(3);
    entries[0].title = "Open Orvina";
    entries[1].separator = true;
    entries[2].title = "Quit Orvina";
    tray.setMenu(entries, [](const QString&) {});
    ASSERT_NE(tray.menu(), nullptr);
    EXPECT_EQ(QFontInfo(tray.menu()->font()).family(), "Inter");
    tray.menu()->adjustSize();
    keep(tray.menu()->grab().toImage(), "tray-menu.png");
}

namespace {

// The main window, its moves counted instead of handed to a window manager.
class CountingHostWindow : public host::MainHostWindow {
public:
    int moves = 0;

protected:
    bool startMove() override {
        ++moves;
        return true;
    }
};

}  // namespace

TEST(HostLook, TheMainWindowIsOpaqueInsideItsRoundedEdge) {
    host::MainHostWindow window;
    window.resize(400, 300);
    const QImage shot = window.grab().toImage();
    keep(shot, "main-window-base.png");
    // Inside the border, every pixel opaque (nothing behind shows through on
    // a compositing desktop); outside the rounded corner, clear.
    for (const QPoint p : {QPoint(200, 150), QPoint(20, 20), QPoint(380, 280), QPoint(200, 4)})
        EXPECT_EQ(shot.pixelColor(p).alpha(), 255) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);
}

// Presses no view of the library takes (the side bar's background, the
// padding round the pages) reach the window itself: a tap there moves
// nothing; only a drag past the drag distance does, once.
TEST(HostLook, ATapOnTheWindowsBackgroundNeverStartsAMove) {
    CountingHostWindow window;
    window.resize(400, 300);
    QWidget* content = window.contentView();
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(content->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(content, &e);
    };
    for (const QPoint spot : {QPoint(20, 150), QPoint(398, 150), QPoint(200, 2)}) {
        SCOPED_TRACE(std::to_string(spot.x()) + "," + std::to_string(spot.y()));
        window.moves = 0;
        send(QEvent::MouseButtonPress, spot, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, spot, Qt::LeftButton, Qt::NoButton);
        send(QEvent::MouseMove, spot + QPoint(0, 3 * distance), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(window.moves, 0) << "a tap";
        send(QEvent::MouseButtonPress, spot, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, spot + QPoint(0, distance - 1), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(window.moves, 0) << "short of the distance";
        send(QEvent::MouseMove, spot + QPoint(0, distance), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, spot + QPoint(0, 2 * distance), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, spot + QPoint(0, 2 * distance), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(window.moves, 1) << "a drag";
    }
}
