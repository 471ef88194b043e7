#include "main/window_parts_made.h"
#include "tests/app/voice/voice_fixture.h"

#include <QVBoxLayout>

#include "src/components/app_fonts.h"
#include "src/model/text_editing_controller.h"
#include "src/components/record_button/record_button.h"
#include "src/constants/kit_style.h"
#include "src/screen/listening/listening_screen.h"
#include "tests/app/components/kit_gallery.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

class VoiceScreenshotTest : public VoiceFixture {
protected:
    VoiceScreenshotTest() { registerAppFonts(); }
    static void paintBase(QWidget& host) {
        host.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        host.setPalette(pal);
    }
    static int brightest(const QImage& image, QRect r) {
        int best = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) best = std::max(best, qRed(image.pixel(x, y)));
        return best;
    }
};

TEST_F(VoiceScreenshotTest, ListeningWindow) {
    audio.state().levels = {-12.0};
    runTask(recorder->audioRecordStart());
    window->setListeningWindow(users->orviUser(), ListeningScreenCreator::direct);
    QWidget host;
    paintBase(host);
    host.setFixedSize(360, 146);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ListeningScreen(listeningWindowParts(*app), WindowType::listeningWindow));
    advance(RecorderController::kLevelInterval);
    const QImage shot = saveScreenshot(&host, "listening_window");
    ASSERT_EQ(shot.size(), QSize(360, 146));
    const int base = qRed(kit::kWindowBase);
    // The waveform across the middle of the box, the chips below it.
    EXPECT_GT(brightest(shot, {60, 20, 240, 60}), base + 80);
    EXPECT_GT(brightest(shot, {30, 100, 300, 30}), base + 60);
}

TEST_F(VoiceScreenshotTest, RecordButtonLayouts) {
    window->setQueryWindow(1, true, 0);
    TextEditingController field;
    const int base = qRed(kit::kWindowBase);
    struct Shot {
        const char* name;
        int width;
    } shots[] = {{"record_button_microphone", RecordButton::kNarrowWidth},
                 {"record_button_recording", RecordButton::kWideWidth},
                 {"record_button_recorded", RecordButton::kWideWidth}};
    QWidget host;
    paintBase(host);
    host.setFixedSize(160, 40);
    auto* button = new RecordButton(field, mainWindowParts(*app).recordButton(), &host);
    button->move(160 - 4 - RecordButton::kWideWidth, 4);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(shots[i].name);
        if (i == 1) {
            runTask(button->microphoneTap());
            advance(RecordButton::kWidthAnimation + RecordButton::kCancelDelay + 7s);
        }
        if (i == 2) runTask(button->stopTap());
        // Right-aligned: the chip grows to the left.
        button->move(160 - 4 - button->width(), 4);
        EXPECT_EQ(button->width(), shots[i].width);
        const QImage shot = saveScreenshot(&host, shots[i].name);
        EXPECT_GT(brightest(shot, {160 - 4 - shots[i].width, 4, shots[i].width - 1, 31}), base + 50);
        // Nothing left of the chip.
        EXPECT_LE(brightest(shot, {0, 0, 160 - 8 - shots[i].width, 39}), base + 2);
    }
}

}  // namespace
