// Images in an answer, against the real Markdown view and the real loader:
// nothing is fetched until the user asks, local paths are never read, and
// fetched images are decoded within their limits.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "src/components/app_fonts.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/components/markdown/image_view.h"
#include "src/components/markdown/markdown_view.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::markdown;

namespace {

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A loopback server with the images of the table below.
class AnswerImagesTest : public ::testing::Test {
protected:
    AnswerImagesTest() {
        registerAppFonts();
        QImage small(40, 30, QImage::Format_RGB32);
        small.fill(Qt::darkCyan);
        // 7000 x 4500 pixels in a few kilobytes: 126 MB once decoded.
        QImage bomb(7000, 4500, QImage::Format_Mono);
        bomb.fill(0);
        serve("/small.png", png(small));
        serve("/bomb.png", png(bomb));
        serve("/huge.png", QByteArray(kMaxImageBytes + 1024, 'x'));
        serve("/notimage.png", QByteArray("<html>no</html>"));
        server.start();
    }
    void serve(const std::string& path, QByteArray bytes) {
        server.server().Get(path, [bytes](const httplib::Request&, httplib::Response& res) {
            res.set_content(bytes.toStdString(), "image/png");
        });
    }
    QString url(const char* path) const { return server.baseUrl() + QString::fromLatin1(path); }
    MarkdownView* view(const QString& markdown) { return view(systemClock, markdown); }
    // A view timed on clock, which must outlive it.
    MarkdownView* view(platform::Clock& clock, const QString& markdown) {
        auto* v = new MarkdownView(clock, MarkdownConfigs::bubbleConfig({}, {}));
        v->setMaxWidth(500);
        v->setMarkdown(markdown);
        views.emplace_back(v);
        return v;
    }
    static ImageView* imageIn(MarkdownView* v) { return v->findChild<ImageView*>(); }

    // The views' clocks, outliving them.
    platform::SystemClock systemClock;
    test::VirtualClock virtualClock;
    test::LoopbackServer server;
    std::vector<std::unique_ptr<MarkdownView>> views;
};

}  // namespace

TEST_F(AnswerImagesTest, ImageIsFetchedOnlyWhenTheUserAsksAndDecodedWithinItsLimits) {
    struct Row {
        const char* path;
        QString after;  // the placeholder's words once loaded; empty: the image is shown
    };
    const Row rows[] = {
        {"/small.png", ""},
        {"/bomb.png", "Image too large to show (7000 × 4500 pixels)"},
        {"/huge.png", "Image too large to show (over 16 MB)"},
        {"/notimage.png", "Image could not be loaded"},
    };
    for (const Row& row : rows) {
        MarkdownView* v = view(QStringLiteral("Look:\n\n![pic](%1)\n\nDone.").arg(url(row.path)));
        ImageView* image = imageIn(v);
        ASSERT_NE(image, nullptr) << row.path;
        const std::size_t requests = server.requestCount();
        test::processEventsFor(50);
        EXPECT_EQ(server.requestCount(), requests) << row.path;
        EXPECT_EQ(image->statusText(), "Image from 127.0.0.1") << row.path;
        ASSERT_NE(image->loadButton(), nullptr);

        image->loadButton()->tap();
        ASSERT_TRUE(test::waitUntil([&] { return image->imageShown() || image->statusText() != "Loading image…"; }))
            << row.path;
        EXPECT_EQ(server.requestCount(), requests + 1) << row.path;
        EXPECT_EQ(image->statusText(), row.after) << row.path;
        EXPECT_EQ(image->imageShown(), row.after.isEmpty()) << row.path;
    }
}

// An image whose server drips a byte at a time (or sends its head and then
// nothing) ends, at the fetch's time limit of 30 s, as any image that could
// not be loaded: the placeholder says so and offers to load it again.
TEST_F(AnswerImagesTest, AnImageThatDripsEndsAtTheTimeLimitAsAFailedImage) {
    // The server's threads end when the test does, whatever it asserted.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const std::unique_ptr<void, std::function<void(void*)>> stopAtEnd(stop.get(), [stop](void*) { *stop = true; });
    server.server().Get("/drip.png", [stop](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [stop](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !*stop && sink.write("\x89", 1);
        });
    });
    server.server().Get("/silent.png", [stop](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [stop](size_t, httplib::DataSink&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !stop->load();
        });
    });
    for (const char* path : {"/drip.png", "/silent.png"}) {
        ImageView* image = imageIn(view(virtualClock, QStringLiteral("![pic](%1)").arg(url(path))));
        ASSERT_NE(image, nullptr);
        const std::size_t requests = server.requestCount();
        image->loadButton()->tap();
        ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == requests + 1; })) << path;
        test::processEventsFor(100);
        virtualClock.advance(std::chrono::milliseconds(29'900));
        test::processEventsFor(50);
        EXPECT_EQ(image->statusText(), "Loading image…") << path;
        virtualClock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(test::waitUntil([&] { return image->statusText() != "Loading image…"; })) << path;
        EXPECT_EQ(image->statusText(), "Image could not be loaded") << path;
        EXPECT_FALSE(image->imageShown()) << path;
        EXPECT_TRUE(image->loadButton()->isVisibleTo(image)) << path;
    }
}

// A local path is never opened: a named pipe would block the reader for
// good. No request leaves for it, and its placeholder has no button.
TEST_F(AnswerImagesTest, LocalPathsAreNeverRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pic.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& source : {fifo, "file://" + fifo, QStringLiteral("pic.png"), QStringLiteral("ftp://h/p.png")}) {
        ImageView* image = imageIn(view("![pic](" + source + ")"));
        ASSERT_NE(image, nullptr) << source.toStdString();
        EXPECT_EQ(image->loadButton(), nullptr);
        image->load();
        test::processEventsFor(20);
        EXPECT_EQ(image->statusText(), "Images from files on this computer are not shown") << source.toStdString();
        EXPECT_FALSE(image->imageShown());
    }
}

// The placeholder as an answer shows it, saved for a look under the build tree.
TEST_F(AnswerImagesTest, PlaceholderScreenshot) {
    MarkdownView* v =
        view(QStringLiteral("Here is the chart you asked for:\n\n![chart](https://charts.example.org/q3.png)"
                            "\n\nAnd a local one:\n\n![x](/tmp/x.png)"));
    v->resize(v->sizeHint());
    QImage shot(v->size(), QImage::Format_ARGB32);
    shot.fill(QColor(0x1E, 0x1E, 0x22));
    v->render(&shot, {}, {}, QWidget::DrawChildren);
    const QString path = QStringLiteral(QT_TESTCASE_BUILDDIR) + "/answer-image-placeholder.png";
    ASSERT_TRUE(shot.save(path));
    EXPECT_EQ(imageIn(v)->statusText(), "Image from charts.example.org");
}
