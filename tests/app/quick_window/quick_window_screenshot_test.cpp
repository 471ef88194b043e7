#include "main/window_parts_made.h"
#include "tests/app/quick_chat/quick_chat_fixture.h"

#include <QVBoxLayout>

#include "src/components/app_fonts.h"
#include "src/constants/kit_style.h"
#include "src/screen/quick/quick_window.h"
#include "tests/app/components/kit_gallery.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// The quick window at a type's size over the app's opaque base.
class QuickScreenshotTest : public QuickChatTest {
protected:
    QuickScreenshotTest() {
        registerAppFonts();
        host.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        host.setPalette(pal);
    }
    QImage render(WindowType type, const QString& name) {
        window->setQuickWindow(true, type);
        host.setFixedSize(windowSize(type).toSize());
        if (!quickWindow) {
            quickWindow = new QuickWindow(quickWindowParts(*app), type, &host);
            auto* layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(quickWindow);
        }
        drainEvents();
        return saveScreenshot(&host, name);
    }
    // Brightest grey level in a rectangle of the image.
    static int brightest(const QImage& image, QRect r) {
        int best = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) best = std::max(best, qRed(image.pixel(x, y)));
        return best;
    }

    QWidget host;
    QuickWindow* quickWindow = nullptr;
};

}  // namespace

TEST_F(QuickScreenshotTest, ShortLongAndResultScreens) {
    const int base = qRed(kit::kWindowBase);
    const QImage shortShot = render(WindowType::quickWindowShort, "quick_short");
    EXPECT_EQ(shortShot.size(), QSize(360, 60));
    // The placeholder's text on the left, the send arrow on the right, nothing below the box.
    EXPECT_GT(brightest(shortShot, {20, 16, 150, 24}), base + 40);
    EXPECT_GT(brightest(shortShot, {320, 16, 26, 26}), base + 60);
    EXPECT_LE(brightest(shortShot, {20, 54, 320, 4}), base + 2);

    quick->setQuickThreadItems(AICreativity::medium, AIModel::gpt35, false, "What does the box store keep?");
    quick->streamingStart();
    quick->updateQuickBotAnswer(
        "Each box is a file of checksummed frames; the index lives in memory and is rebuilt when the box opens.");
    const QImage longShot = render(WindowType::quickWindowLong, "quick_long");
    EXPECT_EQ(longShot.size(), QSize(360, 192));
    EXPECT_GT(brightest(longShot, {20, 18, 200, 16}), base + 40);  // the question
    EXPECT_GT(brightest(longShot, {20, 60, 300, 30}), base + 80);  // the answer

    quick->streamingStop();
    quick->updateResultSectionToUp();
    const QImage resultShot = render(WindowType::quickWindowResult, "quick_result");
    EXPECT_EQ(resultShot.size(), QSize(360, 314));
    // The follow-up rows at the bottom, the second one selected.
    EXPECT_GT(brightest(resultShot, {40, 230, 200, 60}), base + 80);
    QTest::qWait(50);
}
