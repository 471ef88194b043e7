#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "tests/support/recording_message_actions.h"
#include "src/components/app_fonts.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/constants/kit_style.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "tests/app/components/kit_gallery.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_window_manager.h"

using namespace orvina;
using orvina::test::saveScreenshot;

namespace {

const QString kShowcase = QStringLiteral(
    "# Heading 1\n## Heading 2\n### Heading 3\n#### Heading 4\n##### Heading 5\n###### Heading 6\n\n"
    "A paragraph with **bold**, *italic*, ~~struck~~ and `inline code`, and a [link](https://example.org).\n\n"
    "1. numbered first\n2. numbered second\n   - nested\n\n- [x] done task\n- [ ] open task\n\n"
    "> A block quote\n> over two lines\n\n---\n\n"
    "| Column | Value |\n|:--|--:|\n| alpha | 1 |\n| beta | 22 |\n\n"
    "```python\npython\nclass Greeter:\n    def greet(self, name):\n        # say hello\n        return f\"Hello, {name}\" + str(3.14f)\n```\n\n"
    "![missing image](/no/such/image.png)\n");

class Stage : public QWidget {
public:
    explicit Stage(QSize size) {
        registerAppFonts();
        setFixedSize(size);
        setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        setPalette(pal);
    }
};

// The bluest pixel of an area: the link's colour.
QRgb bluest(const QImage& img, QRect area) {
    QRgb best = 0;
    int score = -1000;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = img.pixel(x, y);
            const int s = qBlue(px) - qRed(px);
            if (s > score) score = s, best = px;
        }
    return best;
}

bool hasColourNear(const QImage& img, QRect area, QRgb colour, int tolerance) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = img.pixel(x, y);
            if (qAbs(qRed(px) - qRed(colour)) <= tolerance && qAbs(qGreen(px) - qGreen(colour)) <= tolerance &&
                qAbs(qBlue(px) - qBlue(colour)) <= tolerance)
                return true;
        }
    return false;
}

class MessageScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.localSizePositionSettings = {0, 0, 900, 1000, 0, 0};
        window.windowFeatures.indexModel->activeSubIndex = 1;
    }
    MessageRowContext rowContext() {
        return {clock, chat, window, clipboard, chatState,
                [this]() -> std::shared_ptr<MessageActions> { return actions; }};
    }

    platform::SystemClock clock;  // the rows' timers
    QueryChatElementController chat{clock};
    test::FakeWindowManager windows;
    WindowFeaturesController window{clock, windows, nullptr};  // rows never reach the host
    ClipboardController clipboard;
    QuickChatElementController quickChat{clock};
    const ChatState chatState{chat, quickChat, window};
    std::shared_ptr<test::RecordingMessageActions> actions = std::make_shared<test::RecordingMessageActions>();
};

}  // namespace

TEST_F(MessageScreenshotTest, ShowcaseInBothConfigurationsAndAppearances) {
    QRgb links[2] = {0, 0};
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? "dark" : "light";
        Stage stage({980, 1000});
        auto* bubble = new markdown::MarkdownView(clock, MarkdownConfigs::bubbleConfig({}, {}, appearance), &stage);
        bubble->setMaxWidth(600);
        bubble->setBlockPadding(8);
        bubble->setMarkdown(kShowcase);
        bubble->move(10, 10);
        auto* preview = new markdown::MarkdownView(clock, MarkdownConfigs::previewConfig({}, appearance), &stage);
        preview->setMaxWidth(284);
        preview->setMarkdown(kShowcase);
        preview->move(660, 10);
        const QImage img = saveScreenshot(&stage, "markdown_showcase_" + suffix);

        const auto& doc = bubble->document();
        int code = -1, quote = -1, table = -1, link = -1;
        for (int i = 0; i < int(doc.blocks.size()); ++i) {
            const auto& b = doc.blocks[i];
            if (b.kind == markdown::BlockKind::code) code = i;
            if (b.quoteDepth > 0 && quote < 0) quote = i;
            if (b.kind == markdown::BlockKind::table) table = i;
            if (b.kind == markdown::BlockKind::paragraph && b.content.text.contains("link")) link = i;
        }
        ASSERT_GE(code, 0);
        const QRect codeRect = bubble->embeddedViews().value(0)->geometry().translated(bubble->pos());
        EXPECT_TRUE(hasColourNear(img, codeRect, qRgb(0xE6, 0xDB, 0x74), 40)) << "string colour";
        EXPECT_TRUE(hasColourNear(img, codeRect, qRgb(0xA6, 0xE2, 0x2E), 40)) << "class colour";
        EXPECT_TRUE(hasColourNear(img, codeRect, qRgb(0x97, 0x8F, 0x64), 30)) << "comment colour";
        // The quote's side bar, 4 wide at the left of the quote.
        const QRect quoteRect = bubble->blockRect(quote).translated(bubble->pos());
        EXPECT_EQ(img.pixel(bubble->x() + 1, quoteRect.center().y()), qRgb(0xD0, 0xD7, 0xDE));
        // The table's outer border at 10 % white over the base, no inner lines.
        const QRect tableRect = bubble->blockRect(table).translated(bubble->pos());
        EXPECT_NEAR(qRed(img.pixel(tableRect.left(), tableRect.center().y())), 13 + (255 - 13) * 0x19 / 255, 3);
        // The link's underline, 2 thick, in the appearance's blue.
        const QRgb blue = appearance == Appearance::dark ? qRgb(0x0A, 0x84, 0xFF) : qRgb(0x00, 0x7A, 0xFF);
        EXPECT_TRUE(hasColourNear(img, bubble->blockRect(link).translated(bubble->pos()), blue, 2))
            << suffix.toStdString();
        links[appearance == Appearance::dark] = bluest(img, bubble->blockRect(link).translated(bubble->pos()));
    }
    // The link blue of each appearance: #007AFF light, #0A84FF dark.
    EXPECT_GT(qBlue(links[0]) - qRed(links[0]), 150);
    EXPECT_GT(qGreen(links[1]), qGreen(links[0]));
}

TEST_F(MessageScreenshotTest, MessageRows) {
    Stage stage({1000, 900});
    auto* column = new QVBoxLayout(&stage);
    column->setContentsMargins(20, 10, 20, 10);
    const auto user = test::makeItem("U1", MessageOwner::user,
                                     {test::makeMessage("u", MessageOwner::user,
                                                        {{"messageContent", "Explain the **sorting** step"},
                                                         {"promptContent", "Be brief"},
                                                         {"promptTitle", "Short answer"},
                                                         {"clipboardContent", "records.sort()"}})});
    const auto older =
        test::makeItem("B0", MessageOwner::bot,
                       {test::makeMessage("b0", MessageOwner::bot, {{"messageContent", "An older answer."}})});
    const auto error =
        test::makeItem("S1", MessageOwner::system,
                       {test::makeMessage("s1", MessageOwner::system, {{"messageContent", "Your message is too long."}},
                                          0, MessageType::lengthError)});
    const auto last = test::makeItem(
        "B1", MessageOwner::bot,
        {test::makeMessage("b1", MessageOwner::bot, {{"messageContent", "First try"}}),
         test::makeMessage(
             "b2", MessageOwner::bot,
             {{"messageContent",
               "Sort them in place:\n\n```python\nrecords.sort(key=lambda r: r.date)\n```\n\nEqual dates keep their order."}})},
        1);
    column->addWidget(new MessageWidget(rowContext(), user, false));
    column->addWidget(new MessageWidget(rowContext(), older, false));
    auto* errorRow = new MessageWidget(rowContext(), error, true);
    column->addWidget(errorRow);
    auto* lastRow = new MessageWidget(rowContext(), last, true);
    column->addWidget(lastRow);
    column->addStretch(1);
    const QImage img = saveScreenshot(&stage, "message_rows");
    // The bubbles' faint fill, and the error frame's red.
    const QRect errorRect = QRect(errorRow->bubbleArea()->mapTo(&stage, QPoint()), errorRow->bubbleArea()->size());
    EXPECT_TRUE(hasColourNear(img, errorRect, qRgb(0x40, 0x10, 0x10), 60));
    const QPoint inside = lastRow->bubbleArea()->mapTo(&stage, QPoint(4, lastRow->bubbleArea()->height() / 2));
    EXPECT_NEAR(qRed(img.pixel(inside)), 13 + (255 - 13) * 0x0C / 255, 3);
}
