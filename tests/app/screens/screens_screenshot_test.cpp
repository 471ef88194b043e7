#include "screen_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

#include "src/components/app_fonts.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/code/syntax_code_block.h"
#include "src/components/list/list_rows.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/constants/app_colors.h"
#include "src/constants/kit_style.h"
#include "src/screen/query/query_colors.h"
#include "src/screen/query/query_screens/chat/ask_ai_prompt_list.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/chat_swipable_grid_view.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "src/screen/query/query_screens/chat/thread_settings_area.h"
#include "tests/app/components/kit_gallery.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// The main window over the opaque base the app paints where no compositor
// stands behind its translucent background.
class ScreensScreenshotTest : public ScreenTest {
protected:
    ScreensScreenshotTest() { registerAppFonts(); }

    void useTheme(ThemeType theme) {
        auto user = std::make_shared<OrviUser>(*users().orviUser());
        user->userSettings.append({UserSettingType::themeType, "themeType", theme});
        users().changeUser(user);
    }
    QImage shot(const QString& name) {
        window->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        window->setPalette(pal);
        drainEvents();
        QTest::qWait(50);
        return saveScreenshot(window.get(), name);
    }
    // Grey level of a point of a view in the image.
    int grey(const QImage& img, QWidget* view, QPoint p) const { return qRed(img.pixel(view->mapTo(window.get(), p))); }
    // Pixels of a view's area brighter than the level (text, icons drawn).
    int inked(const QImage& img, QWidget* view, int level = 120) const {
        int n = 0;
        const QRect r(view->mapTo(window.get(), QPoint(0, 0)), view->size());
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (r.intersects(img.rect()) && img.rect().contains(x, y) && qGray(img.pixel(x, y)) > level) ++n;
        return n;
    }
    // Colour fg laid over bg (opaque result).
    static QRgb over(QRgb fg, QRgb bg) {
        const int a = qAlpha(fg);
        auto ch = [&](int f, int b) { return (f * a + b * (255 - a) + 127) / 255; };
        return qRgb(ch(qRed(fg), qRed(bg)), ch(qGreen(fg), qGreen(bg)), ch(qBlue(fg), qBlue(bg)));
    }
};

void expectNear(QRgb actual, QRgb expected, int tolerance = 2) {
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance);
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance);
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance);
}

}  // namespace

TEST_F(ScreensScreenshotTest, MainWindowWithTheSideBarInADarkAndALightTheme) {
    storeFive();
    for (const auto& [theme, name] : std::vector<std::pair<ThemeType, QString>>{
             {ThemeType::midnight, "main_window_midnight"}, {ThemeType::sunrise, "main_window_sunrise"}}) {
        SCOPED_TRACE(name.toStdString());
        useTheme(theme);
        open(1, 1);
        const QImage img = shot(name);
        const QRgb themeColor = users().themeColor();
        // Side bar: the backdrop and the theme colour over the base, clear of any button.
        expectNear(img.pixel(24, 8), over(themeColor, over(kQueryBackdrop, kit::kWindowBase)));
        // The three emoji tabs are drawn in colour, and the selected first thread tab has its tint.
        SideBarCenterButton* selected = frame()->sidebar()->tabs()[1];
        EXPECT_TRUE(selected->isSelected());
        EXPECT_GT(inked(img, selected, 60), 20);
        // Page area: the backdrop right of the bar; the messages are drawn.
        expectNear(img.pixel(400, 470), over(kQueryBackdrop, kit::kWindowBase));
        ASSERT_EQ(frame()->chatScreen()->rows().size(), 2);
        EXPECT_GT(inked(img, frame()->chatScreen()->rows()[0]), 30);
        window.reset();
    }
}

TEST_F(ScreensScreenshotTest, OpenThreadSettingsPanel) {
    store("t1", 1000, "🍎");
    open(1, 1);
    features().threadSettingVisibilityChange(true);
    const QImage img = shot("thread_settings_panel");
    ThreadSettingsArea* panel = frame()->chatScreen()->settingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 304);
    EXPECT_GT(inked(img, panel->creativityButton()), 30);  // "Medium"
    EXPECT_GT(inked(img, panel->deleteChip()), 30);        // "Delete Thread"
    // The column is narrowed to the window width minus 360.
    EXPECT_EQ(frame()->chatScreen()->chatColumn()->width(), 400);

    // The creativity menu opens with its checked row, "Medium", over the button.
    CustomMacosPopupButton* creativity = panel->creativityButton();
    creativity->open();
    const QImage menuImg = shot("thread_settings_creativity_menu");
    PopupMenuPage* menu = creativity->openMenu();
    ASSERT_NE(menu, nullptr);
    PopupMenuRow* medium = menu->rows().value(1);
    ASSERT_NE(medium, nullptr);
    EXPECT_TRUE(medium->isChecked());
    EXPECT_EQ(medium->text(), "Medium");
    const QRect button(creativity->mapTo(window.get(), QPoint(0, 0)), creativity->size());
    const int rowMiddle = medium->mapTo(window.get(), QPoint(0, medium->height() / 2)).y();
    EXPECT_TRUE(button.top() <= rowMiddle && rowMiddle <= button.bottom()) << rowMiddle;
    EXPECT_GT(inked(menuImg, medium), 30);
}

TEST_F(ScreensScreenshotTest, ALongThreadWithThreadSettingsOpen) {
    // Long questions and answers: the list scrolls and the column is narrowed.
    QList<ThreadItemPtr> items;
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i);
        items << makeItem("u" + n, MessageOwner::user,
                          {makeMessage("mu" + n, MessageOwner::user,
                                       {{"messageContent", "Question " + n + ": " +
                                                               QString("how does the store keep it? ").repeated(5)}})})
              << makeItem("b" + n, MessageOwner::bot,
                          {makeMessage("mb" + n, MessageOwner::bot,
                                       {{"messageContent",
                                         QString("Each box is a file of checksummed frames. ").repeated(6)}})});
    }
    auto t = makeThread("l1", items, "Long thread", 1000);
    t->threadEmoji = "📚";
    runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    const QImage wide = shot("chat_long_thread");
    features().threadSettingVisibilityChange(true);
    drainEvents();
    ChatScreen* page = frame()->chatScreen();
    // At the newest end: the last answer with its chips.
    QScrollBar* list = page->messageList()->verticalScrollBar();
    list->setValue(list->maximum());
    const QImage narrow = shot("chat_long_thread_settings_open");
    ASSERT_FALSE(page->rows().isEmpty());
    // No classic scroll bar: the thin overlay bar, over the content's edge.
    auto* bar = page->findChild<QScrollBar*>("OverlayScrollBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LE(bar->width(), 8);
    EXPECT_GT(inked(narrow, page->rows().last()), 50);
    // Each chip under the last answer is drawn whole inside the column: its
    // label's ink reaches no further right than the chip, the chip no
    // further than the column.
    BotMessagesBubble* last = page->rows().last()->botBubble();
    ASSERT_NE(last, nullptr);
    const QList<ButtonChip*> chips = last->findChildren<ButtonChip*>();
    ASSERT_EQ(chips.size(), 3);
    for (ButtonChip* chip : chips) {
        SCOPED_TRACE(chip->labelView()->text().toStdString());
        EXPECT_LE(chip->mapTo(page, QPoint(chip->width(), 0)).x(), page->chatColumn()->width() - bar->width());
        EXPECT_GT(inked(narrow, chip, 90), 20);
    }
    // No bubble runs under the bar, the questions at the right included.
    const int barLeft = bar->mapTo(page, QPoint(0, 0)).x();
    for (MessageWidget* row : page->rows()) {
        QWidget* bubble = row->botBubble() ? static_cast<QWidget*>(row->botBubble()) : row->userBubble();
        ASSERT_NE(bubble, nullptr);
        EXPECT_LT(bubble->mapTo(page, QPoint(bubble->width(), 0)).x(), barLeft);
    }
}

TEST_F(ScreensScreenshotTest, AnAnswerEndingInACodeBlockWithAndWithoutThreadSettings) {
    storeCodeAnswer();
    open(1, 1);
    ChatScreen* page = frame()->chatScreen();
    QScrollBar* list = page->messageList()->verticalScrollBar();
    for (bool panel : {false, true}) {
        SCOPED_TRACE(panel);
        features().threadSettingVisibilityChange(panel);
        drainEvents();
        list->setValue(list->maximum());
        const QImage img = shot(panel ? "chat_code_answer_settings_open" : "chat_code_answer");
        auto* block = page->rows().last()->findChild<SyntaxCodeBlock*>();
        ASSERT_NE(block, nullptr);
        // At the newest end the block's bottom edge, under its last line, is
        // inside the list, and that line is drawn.
        QWidget* viewport = page->messageList()->viewport();
        const int bottom = block->mapTo(window.get(), QPoint(0, block->height())).y();
        EXPECT_LE(bottom, viewport->mapTo(window.get(), QPoint(0, viewport->height())).y());
        int ink = 0;
        for (int y = bottom - 1 - SyntaxCodeBlock::kCodePadding - 14; y < bottom - SyntaxCodeBlock::kCodePadding; ++y)
            for (int x = block->mapTo(window.get(), QPoint(0, 0)).x();
                 x < block->mapTo(window.get(), QPoint(block->width(), 0)).x(); ++x)
                if (qGray(img.pixel(x, y)) > 90) ++ink;
        EXPECT_GT(ink, 30) << "the last line's band";
    }
}

TEST_F(ScreensScreenshotTest, NewChat) {
    open(1, 0);
    const QImage img = shot("chat_new");
    ChatScreen* page = frame()->chatScreen();
    EXPECT_TRUE(page->isNewChatBodyShown());
    ASSERT_EQ(page->starterChips().size(), 3);
    for (auto* chip : page->starterChips()) EXPECT_GT(inked(img, chip, 100), 20);
    EXPECT_EQ(page->titleText(), "New Chat");
    EXPECT_TRUE(page->textField()->field()->isPlaceholderShown());
}

TEST_F(ScreensScreenshotTest, ChatWithAStreamedAnswer) {
    auto t =
        makeThread("s1",
                   {makeItem("u1", MessageOwner::user,
                             {makeMessage("mu1", MessageOwner::user, {{"messageContent", "What is a box store?"}})}),
                    makeItem("b1", MessageOwner::bot,
                             {makeMessage("mb1", MessageOwner::bot,
                                          {{"messageContent", "A box store keeps records in append-only files"}})})},
                   "Box stores", 1000);
    t->threadEmoji = "📦";
    runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    chat().streamingStart();
    // The typing queue's announcement: the newest row alone reads the turn again.
    t->threadItems.last()->messages.first()->messageContents.set(
        "messageContent", "A box store keeps records in append-only files of frames");
    chat().notify({"lastMessage"});
    const QImage img = shot("chat_streamed_answer");
    ChatScreen* page = frame()->chatScreen();
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_EQ(MessageWidget::textOf(page->rows()[1]->item()),
              "A box store keeps records in append-only files of frames");
    EXPECT_EQ(page->rows()[0]->buildCount(), 1);
    EXPECT_GT(inked(img, page->rows()[1]), 50);
    chat().streamingStop();
}

TEST_F(ScreensScreenshotTest, AskAiListAndAttachmentStrip) {
    auto user = std::make_shared<OrviUser>(*users().orviUser());
    for (const auto& [id, title, pinned] : std::vector<std::tuple<QString, QString, bool>>{
             {"p1", "Summarise", false}, {"p2", "Translate to French", true}, {"p3", "Fix grammar", false}}) {
        PromptModel p;
        p.promptCategory = PromptCategory::user;
        p.promptTitle = title;
        p.promptText = title;
        p.promptCreativity = AICreativity::medium;
        p.promptAiModel = AIModel::gpt4;
        p.promptHotkey = "empty";
        p.promptId = id;
        p.isPinned = pinned;
        user->userPrompts << p;
    }
    users().changeUser(user);
    open(1, 0);
    attachments().addSwipableClipboardContentItem("Some pasted text");
    attachments().addSwipableVisionContentItem("/tmp/picture.png");
    const QImage strip = shot("chat_attachment_strip");
    ChatScreen* page = frame()->chatScreen();
    ASSERT_EQ(page->attachmentStrip()->chips().size(), 2);
    for (auto* chip : page->attachmentStrip()->chips()) EXPECT_GT(inked(strip, chip, 80), 20);
    EXPECT_EQ(page->textField()->chatTextFieldHeightReturn(), 130);

    chat().chatTextController().setText("Bonjour");
    drainEvents();
    page->textField()->sparklesButton()->tap();
    drainEvents();
    auto* list = window->findChild<AskAiPromptList*>();
    ASSERT_NE(list, nullptr);
    const QImage img = shot("ask_ai_list");
    EXPECT_GT(inked(img, list->sendRow(), 100), 20);
    ASSERT_EQ(list->promptRows().size(), 3);
    for (auto* row : list->promptRows()) EXPECT_GT(inked(img, row, 100), 20);
}
