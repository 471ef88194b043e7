#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/keysym.h>

#include <csignal>

#include "platform/screen_capture/screen_capturer.h"
#include "tests/platform/screen_capture/x11_input.h"

#include <X11/Xutil.h>
#include "tests/support/fake_screen_capturer.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/window_manager_session.h"

using namespace orvina;
using platform::X11ScreenCapturer;
using test::FakeInput;
using test::shownOverlays;

namespace {

const QColor kLeft(255, 0, 0);
const QColor kRight(0, 0, 255);

// A window at a known place: its left half one colour, its right half another.
class TwoColours final : public QWidget {
public:
    TwoColours() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setGeometry(100, 100, 200, 100);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(0, 0, 100, 100, kLeft);
        p.fillRect(100, 0, 100, 100, kRight);
    }
};

class X11ScreenCapturerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(input.ok());
        target.show();
        ASSERT_TRUE(test::waitUntil([&] { return target.windowHandle() && target.windowHandle()->isExposed(); }));
        QTest::qWait(200);
    }
    // Starts a capture into path; `result` is set when it completes.
    void start(const QString& path) {
        auto run = [](X11ScreenCapturer& c, QString p, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
            out = co_await c.captureRegion(p);
        };
        task.emplace(run(capturer, path, result));
        ASSERT_TRUE(test::waitUntil([] { return !shownOverlays().isEmpty(); }));
        // Let the overlay take the keyboard.
        QTest::qWait(200);
    }

    TwoColours target;
    FakeInput input;
    X11ScreenCapturer capturer;
    QTemporaryDir dir;
    std::optional<QCoro::Task<>> task;
    std::optional<std::optional<QString>> result;
};

TEST_F(X11ScreenCapturerTest, DraggedRegionOverAWindowIsWrittenWithExactlyItsSizeAndPixels) {
    EXPECT_TRUE(test::runTask(capturer.hasScreenAccess()));
    const QString path = dir.path() + "/not/yet/there/shot.png";
    start(path);
    input.moveTo(150, 120);
    input.button(true);
    input.moveTo(200, 140);
    input.moveTo(250, 170);
    input.button(false);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, path);
    EXPECT_TRUE(shownOverlays().isEmpty());

    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    ASSERT_EQ(image.size(), QSize(100, 50));
    // Screen x 150..199 lies over the left half, 200..249 over the right.
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.pixelColor(x, y).rgb() != (x < 50 ? kLeft : kRight).rgb()) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// Escape and a right click each leave the overlay with nothing captured; a
// plain click without a drag keeps it.
TEST_F(X11ScreenCapturerTest, EscapeOrARightClickCancelsWithoutAFileAndAClickWithoutARegionDoesNotEndIt) {
    for (const bool rightClick : {false, true}) {
        SCOPED_TRACE(rightClick ? "right click" : "Escape");
        const QString path = dir.path() + "/cancelled/shot.png";
        result.reset();
        start(path);
        input.moveTo(150, 120);
        input.button(true);
        input.button(false);
        QTest::qWait(100);
        EXPECT_FALSE(result.has_value());
        EXPECT_FALSE(shownOverlays().isEmpty());
        if (rightClick) {
            input.button(true, 3);
            input.button(false, 3);
        } else {
            input.key(XK_Escape);
        }
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->has_value());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(shownOverlays().isEmpty());
        task.reset();
    }
}

TEST_F(X11ScreenCapturerTest, SecondCaptureWhileOneRunsGivesNothing) {
    start(dir.path() + "/a.png");
    EXPECT_FALSE(test::runTask(capturer.captureRegion(dir.path() + "/b.png")).has_value());
    input.key(XK_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(QFile::exists(dir.path() + "/b.png"));
}

TEST_F(X11ScreenCapturerTest, KeyboardHeldByAnotherProgramEndsTheCaptureInsteadOfTrappingTheUser) {
    ASSERT_TRUE(input.grabKeyboard());
    auto run = [](X11ScreenCapturer& c, QString p, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
        out = co_await c.captureRegion(p);
    };
    task.emplace(run(capturer, dir.path() + "/held.png", result));
    const bool ended = test::waitUntil([&] { return result.has_value(); });
    input.ungrabKeyboard();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(shownOverlays().isEmpty());
}

TEST_F(X11ScreenCapturerTest, AllBlackScreenIsAnErrorTheUserSeesAndNoOverlayOrFile) {
    // What a compositor that hides every window from X11 clients shows them.
    QWidget black(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    black.setAutoFillBackground(true);
    black.setPalette(QPalette(Qt::black));
    black.setGeometry(QGuiApplication::primaryScreen()->geometry());
    black.show();
    ASSERT_TRUE(test::waitUntil([&] { return black.windowHandle() && black.windowHandle()->isExposed(); }));
    QTest::qWait(200);
    QStringList errors;
    platform::ScreenCapturer::setErrorSink([&](const QString& s) { errors << s; });

    const QString path = dir.path() + "/black.png";
    EXPECT_FALSE(test::runTask(capturer.captureRegion(path)).has_value());
    platform::ScreenCapturer::setErrorSink({});
    EXPECT_EQ(errors, QStringList{"The picture of the screen came back all black, so there is nothing to ask about."});
    EXPECT_TRUE(shownOverlays().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

// Failures in a row show one box, the latest sentence in it.
TEST(ScreenCaptureErrorTest, OneBoxAtATime) {
    platform::reportCaptureError("first");
    platform::reportCaptureError("second");
    platform::reportCaptureError("third");
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "screenCaptureError" && w->isVisible()) boxes << qobject_cast<QMessageBox*>(w);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "third");
    boxes[0]->accept();
    test::drainEvents();
    platform::reportCaptureError("again");
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "screenCaptureError" && w->isVisible()) ++shown;
    EXPECT_EQ(shown, 1);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "screenCaptureError") delete w;
}

// Under a window manager without a compositor, as on a plain openbox
// desktop, with Orvina's window over everything until the capture hides it
// (the capture hotkey does): another program's framed window (mousepad) is
// in the picture as it is on screen once uncovered, not the black the X
// server leaves there until that program has drawn itself again.
TEST_F(X11ScreenCapturerTest, AWindowUncoveredJustBeforeTheCaptureIsInThePictureAsItIsDrawn) {
    const QString mousepad = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
    if (mousepad.isEmpty()) GTEST_SKIP() << "mousepad is not installed";
    target.hide();
    test::WindowManagerSession wm;
    ASSERT_TRUE(wm.running()) << "openbox did not start (scripts/install-deps --test installs it)";
    QFile file(dir.filePath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("some text in mousepad\n");
    file.close();
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    editor.setProcessEnvironment(env);
    editor.start(mousepad, {file.fileName()});
    ASSERT_TRUE(editor.waitForStarted(5000));
    QProcess search;
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(editor.processId())});
    ASSERT_TRUE(search.waitForFinished(20000));
    const Window window = search.readAllStandardOutput().split('\n').value(0).trimmed().toULong();
    ASSERT_NE(window, 0u);
    QTest::qWait(1000);  // drawn, the caret shown

    // What the server holds for a part of mousepad's own window (its menu
    // bar and more, right of the caret), and where that part is on screen.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const QRect part(40, 2, 160, 60);
    XImage* own = XGetImage(d, window, part.x(), part.y(), part.width(), part.height(), AllPlanes, ZPixmap);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), part.x(), part.y(), &rootX, &rootY, &child);
    ASSERT_NE(own, nullptr);
    QImage expected(part.size(), QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) expected.setPixel(x, y, 0xff000000u | XGetPixel(own, x, y));
    XDestroyImage(own);
    XCloseDisplay(d);

    // Orvina's window over the whole screen, hidden right before the capture.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(QColor(20, 20, 20)));
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    cover.show();
    ASSERT_TRUE(test::waitUntil([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    QTest::qWait(300);
    // Mousepad takes a moment to draw what is uncovered (held still for 50 ms).
    ::kill(static_cast<pid_t>(editor.processId()), SIGSTOP);
    cover.hide();
    QTimer::singleShot(50, [pid = editor.processId()] { ::kill(static_cast<pid_t>(pid), SIGCONT); });
    const QString path = dir.path() + "/framed.png";
    start(path);
    test::keepDisplayScreenshot("capture-frozen");
    input.moveTo(rootX, rootY);
    input.button(true);
    input.moveTo(rootX + 80, rootY + 30);
    input.moveTo(rootX + part.width(), rootY + part.height());
    input.button(false);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    ASSERT_EQ(image.size(), part.size());
    int wrong = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (image.pixel(x, y) != expected.pixel(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << part.width() * part.height() << " pixels";
    editor.kill();
    editor.waitForFinished(3000);
}

TEST(ScreenCaptureEntryTest, ChecksAccessThenCapturesIntoTheCacheFolderNamedAfterTheTime) {
    test::VirtualClock clock;
    test::FakeScreenCapturer fake;
    fake.access = false;  // the answer is not used
    fake.image = QImage(4, 3, QImage::Format_RGB32);
    fake.image->fill(Qt::green);
    const QString expected =
        platform::screenCapturePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), clock.nowMs());
    EXPECT_TRUE(
        expected.endsWith("/screen-captures/Screenshots/Screenshot-" + QString::number(clock.nowMs()) + ".png"));

    const std::optional<QString> path = test::runTask(platform::captureScreenRegionToCache(clock));
    ASSERT_EQ(path, expected);
    EXPECT_EQ(fake.calls, (QStringList{"access", "capture " + expected}));
    EXPECT_EQ(QImage(expected).size(), QSize(4, 3));
    QFile::remove(expected);

    fake.image.reset();
    EXPECT_FALSE(test::runTask(platform::captureScreenRegionToCache(clock)).has_value());
}

}  // namespace
