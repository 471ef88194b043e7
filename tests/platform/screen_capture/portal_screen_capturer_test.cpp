#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include "platform/screen_capture/portal_screenshot.h"
#include "platform/screen_capture/screen_capturer.h"
#include "tests/platform/screen_capture/screenshot_portal_stand_in.h"
#include "tests/support/qt_wait.h"
// Xlib's macros last, after every Qt header.
#include "tests/platform/screen_capture/x11_input.h"

using namespace orvina;
using platform::PortalScreenCapturer;
using platform::WaylandDesktop;
using test::ScreenshotPortalStandIn;
using Answer = ScreenshotPortalStandIn::Answer;

namespace {

// The portal requests' time limits pass on the wall clock.
orvina::platform::SystemClock wallClock;

const QColor kLeft(0, 200, 0);
const QColor kRight(200, 0, 200);

// A picture of the whole desktop at `scale` pixels per point: left of x=200
// (in points) one colour, right of it another.
QImage desktopPicture(int scale) {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size() * scale;
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 200 * scale, size.height(), kLeft);
    p.fillRect(200 * scale, 0, size.width() - 200 * scale, size.height(), kRight);
    return image;
}

QImage blackPicture() {
    QImage image(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

struct Case {
    const char* name;
    bool portalThere;
    Answer answer;
    std::optional<QImage> picture;
    int scale;  // of an offered picture; 0 when none is offered
    QString error;
};

TEST(PortalScreenCapturerTest, EachAnswerOfThePortalGivesTheRegionOrASentenceForTheUser) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test::FakeInput input;
    ASSERT_TRUE(input.ok());
    QTemporaryDir dir;
    const QString shot = dir.path() + "/portal-shot.png";
    const std::vector<Case> cases = {
        {"picture", true, Answer::picture, desktopPicture(1), 1, {}},
        {"picture of a scaled desktop", true, Answer::picture, desktopPicture(2), 2, {}},
        {"refusal", true, Answer::refusal, {}, 0, "Your desktop refused to give Orvina a picture of the screen."},
        {"no answer", true, Answer::silence, {}, 0, "Your desktop's screenshot service did not answer within 1 s."},
        {"black picture", true, Answer::picture, blackPicture(), 0,
         "The picture your desktop gave is all black, so there is nothing to ask about."},
        {"unreadable picture", true, Answer::picture, std::nullopt, 0,
         "The picture your desktop gave could not be read."},
        {"no portal",
         false,
         Answer::picture,
         {},
         0,
         "Screen capture is not available on this desktop: it offers no screenshot service (the desktop portal with "
         "a backend for this desktop)."},
    };
    // One portal for the whole table, as a desktop keeps one running.
    ScreenshotPortalStandIn portal(shot);
    ASSERT_TRUE(portal.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(shot);
        portal.parentWindows.clear();
        portal.closed = 0;
        if (!c.portalThere) portal.stop();
        portal.answer = c.answer;
        portal.picture = c.picture;
        QStringList errors;
        platform::ScreenCapturer::setErrorSink([&](const QString& s) { errors << s; });
        // The stand-in writes a large picture before it answers: only the
        // silent row runs into the limit.
        PortalScreenCapturer capturer(wallClock, WaylandDesktop::kde, c.answer == Answer::silence ? 300 : 5000, 300);
        EXPECT_EQ(test::runTask(capturer.hasScreenAccess()), c.portalThere);

        const QString path = dir.path() + "/" + c.name + ".png";
        std::optional<std::optional<QString>> result;
        auto run = [](PortalScreenCapturer& cap, QString p,
                      std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
            out = co_await cap.captureRegion(p);
        };
        QCoro::Task<> task = run(capturer, path, result);
        if (c.scale > 0) {
            ASSERT_TRUE(test::waitUntil([] { return !test::shownOverlays().isEmpty(); }));
            QTest::qWait(200);
            input.moveTo(150, 120);
            input.button(true);
            input.moveTo(250, 170);
            // What the user sees mid-drag: the portal's picture under the
            // overlay (kept when the run asks for screenshots).
            if (const QString dir = qEnvironmentVariable("ORVINA_SCREENSHOT_DIR"); !dir.isEmpty() && c.scale == 1)
                QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/capture-overlay-over-portal-picture.png");
            input.button(false);
        }
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        platform::ScreenCapturer::setErrorSink({});
        EXPECT_TRUE(test::shownOverlays().isEmpty());
        if (c.portalThere) {
            ASSERT_EQ(portal.parentWindows.size(), 1);
            // The portal's own selection dialog is not wanted: the overlay is ours.
            EXPECT_EQ(portal.lastOptions.value("interactive"), QVariant(false));
        }
        // A request the desktop never answered is closed, so no question of
        // it stays behind.
        if (c.answer == Answer::silence)
            EXPECT_TRUE(test::waitUntil([&] { return portal.closed == 1; }));
        else
            EXPECT_EQ(portal.closed, 0);
        if (c.scale == 0) {
            EXPECT_FALSE(result->has_value());
            EXPECT_EQ(errors, QStringList{c.error});
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        ASSERT_TRUE(result->has_value());
        EXPECT_TRUE(errors.isEmpty());
        QImage image;
        ASSERT_TRUE(image.load(path, "PNG"));
        // Points 150..249 by 120..169 of the portal's picture, at its own
        // resolution: half left colour, half right.
        const int s = c.scale;
        ASSERT_EQ(image.size(), QSize(100 * s, 50 * s));
        int wrong = 0;
        for (int y = 0; y < 50 * s; ++y)
            for (int x = 0; x < 100 * s; ++x)
                if (image.pixelColor(x, y).rgb() != (x < 50 * s ? kLeft : kRight).rgb()) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// GNOME shows its question only to the program that has the focus: until the
// desktop has stored an answer, a focused Orvina window says what it is for.
// The picture of that first answer shows that window, so it is not offered.
TEST(PortalScreenCapturerTest, OnGnomeBeforeAnyStoredAnswerAFocusedOrvinaWindowSaysWhatTheQuestionIsFor) {
    test::FakeInput input;
    ASSERT_TRUE(input.ok());
    QTemporaryDir dir;
    struct Case {
        const char* name;
        Answer answer;
        int calls;
        QStringList errors;
    };
    const Case cases[] = {
        {"allowed", Answer::picture, 2, {}},
        {"refused", Answer::refusal, 1, {"Your desktop refused to give Orvina a picture of the screen."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenshotPortalStandIn portal(dir.path() + "/shot.png");
        ASSERT_TRUE(portal.start());
        portal.answer = c.answer;
        portal.picture = desktopPicture(1);
        QString explanationHandle;
        // No permission store on this bus: the desktop has never been asked.
        portal.onCall = [&] {
            if (!explanationHandle.isEmpty()) return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "screenCapturePermission" && w->isVisible())
                    explanationHandle = "x11:" + QString::number(w->winId(), 16);
        };
        QStringList errors;
        platform::ScreenCapturer::setErrorSink([&](const QString& s) { errors << s; });
        PortalScreenCapturer capturer(wallClock, WaylandDesktop::gnome, 5000, 5000);
        std::optional<std::optional<QString>> result;
        auto run = [](PortalScreenCapturer& cap, QString p,
                      std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
            out = co_await cap.captureRegion(p);
        };
        QCoro::Task<> task = run(capturer, dir.path() + "/a.png", result);
        if (c.calls == 2) {
            ASSERT_TRUE(test::waitUntil([] { return !test::shownOverlays().isEmpty(); }));
            QTest::qWait(200);
            input.moveTo(150, 120);
            input.button(true);
            input.moveTo(250, 170);
            input.button(false);
        }
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        platform::ScreenCapturer::setErrorSink({});
        ASSERT_FALSE(explanationHandle.isEmpty());
        QStringList parents{explanationHandle};
        if (c.calls == 2) parents << QString();
        EXPECT_EQ(portal.parentWindows, parents);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->objectName() == "screenCapturePermission" && w->isVisible());
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(PortalScreenshotTest, BlankPicturesAndDesktopNames) {
    QImage dark(8, 8, QImage::Format_ARGB32);
    dark.fill(QColor(0, 0, 0, 255));
    EXPECT_TRUE(platform::isBlankPicture(dark));
    EXPECT_TRUE(platform::isBlankPicture(QImage()));
    dark.setPixelColor(7, 7, QColor(1, 0, 0));
    EXPECT_FALSE(platform::isBlankPicture(dark));

    EXPECT_EQ(platform::waylandDesktop(false, "KDE"), WaylandDesktop::none);
    EXPECT_EQ(platform::waylandDesktop(true, "KDE"), WaylandDesktop::kde);
    EXPECT_EQ(platform::waylandDesktop(true, "ubuntu:GNOME"), WaylandDesktop::gnome);
    EXPECT_EQ(platform::waylandDesktop(true, "sway"), WaylandDesktop::other);
    EXPECT_TRUE(platform::isWaylandSession("", "Wayland"));
    EXPECT_FALSE(platform::isWaylandSession("", "x11"));
}

}  // namespace
