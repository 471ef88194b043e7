// Screenshots of the main window on its thread search page and on the
// prompt library (a new prompt and an existing one in the editor), in a dark
// and a light theme, with probes that the pages draw where they should.
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "platform/updater/updater.h"

#include "src/components/app_fonts.h"
#include "src/model/text_editing_controller.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/list/list_rows.h"
#include "src/components/dialog/kit_dialog_look.h"
#include "src/components/overlay/popup_service.h"
#include "src/constants/kit_style.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/services/store/vorn_helper.h"
#include "src/screen/query/query_screens/prompt_settings/prompt_setting_screen.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "tests/app/components/kit_gallery.h"
#include "tests/app/screens/screen_fixture.h"
#include "tests/support/fake_hotkey_service.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class PagesScreenshotTest : public ScreenTest, public ::testing::WithParamInterface<ThemeType> {
protected:
    PagesScreenshotTest() {
        registerAppFonts();
        auto user = std::make_shared<OrviUser>(*users().orviUser());
        user->userSettings.append({UserSettingType::themeType, "themeType", GetParam()});
        PromptModel summarise{.promptCategory = PromptCategory::user,
                              .promptTitle = "Summarise",
                              .promptText = "Summarise the text in three short bullet points.",
                              .promptExample = "",
                              .promptCreativity = AICreativity::determinist,
                              .promptAiModel = AIModel::claudeSonnet,
                              .promptHotkey = "empty",
                              .promptInlineCall = "/ov-",
                              .promptId = "p1",
                              .isPinned = std::nullopt};
        PromptModel translate = summarise;
        translate.promptCategory = PromptCategory::orvina;
        translate.promptTitle = "Translate to English";
        translate.promptId = "p2";
        PromptModel grammar = translate;
        grammar.promptTitle = "Fix grammar";
        grammar.promptId = "p3";
        grammar.isPinned = true;
        user->userPrompts = {summarise, translate, grammar};
        users().changeUser(user);
    }
    QString theme() const { return GetParam() == ThemeType::midnight ? "midnight" : "sunrise"; }
    QImage shot(const QString& name) {
        window->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        window->setPalette(pal);
        drainEvents();
        QTest::qWait(50);
        return saveScreenshot(window.get(), name + "_" + theme());
    }
    // A point of a view in the image is dark: no light fill of the
    // desktop's palette shows through the panel.
    void expectDark(const QImage& img, QWidget* view, QPoint p) const {
        EXPECT_LT(qGray(img.pixel(view->mapTo(window.get(), p))), 60) << view->objectName().toStdString();
    }
    // Pixels of a view's area brighter than the level (text, icons drawn).
    int inked(const QImage& img, QWidget* view, int level = 120) const {
        int n = 0;
        const QRect r = QRect(view->mapTo(window.get(), QPoint(0, 0)), view->size()).intersected(img.rect());
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (qGray(img.pixel(x, y)) > level) ++n;
        return n;
    }
    // The main window on its search page, with the list panel shown; null when either is missing.
    SearchScreen* openSearchPage() {
        open(1);
        features().changePageIndex(0);
        settle();
        auto* page = qobject_cast<SearchScreen*>(frame()->currentPage());
        return page && page->panel() ? page : nullptr;
    }
    FakeHotKeyService hotKeys;
    const ScopedHotKeyTarget hotKeysInRoot{hotKeySlot, hotKeys};
};

TEST_P(PagesScreenshotTest, ThreadSearchPage) {
    storeFive();
    SearchScreen* page = openSearchPage();
    ASSERT_NE(page, nullptr);
    page->updateThread(read("t4"));
    drainEvents();
    const QImage img = shot("search_page");
    expectDark(img, page->panel(), QPoint(130, page->panel()->height() - 10));
    auto rows = page->panel()->shownItems();
    ASSERT_EQ(rows.size(), 5);
    // Below its rows the list shows the panel's own fill, as the search box
    // does beside its field; a line divides the box from the list, and one
    // the panel from the chat at its right edge.
    SearchDropMenu* panel = page->panel();
    const auto gray = [&](QWidget* view, QPoint p) { return qGray(img.pixel(view->mapTo(window.get(), p))); };
    const int fill = gray(panel, QPoint(3, 3));
    EXPECT_NEAR(gray(panel, QPoint(130, panel->height() - 10)), fill, 2);
    const int boxBottom = panel->searchField()->mapTo(panel, QPoint(0, panel->searchField()->height())).y();
    const int firstRow = rows[0]->mapTo(panel, QPoint(0, 0)).y();
    int divider = 0;
    for (int y = boxBottom; y < firstRow; ++y)
        divider = std::max(divider, std::abs(gray(panel, QPoint(130, y)) - fill));
    EXPECT_GT(divider, 3);
    EXPECT_GT(std::abs(gray(panel, QPoint(panel->width() - 1, panel->height() - 10)) -
                       gray(panel, QPoint(panel->width() - 4, panel->height() - 10))),
              3);
    for (SearchItem* row : rows) EXPECT_GT(inked(img, row->row()), 20) << row->thread()->threadNo.toStdString();
    // The open thread's row is lit above an unlit one.
    const QPoint lit = rows[1]->row()->mapTo(window.get(), QPoint(rows[1]->row()->width() - 40, 18));
    const QPoint unlit = rows[2]->row()->mapTo(window.get(), QPoint(rows[2]->row()->width() - 40, 18));
    EXPECT_GT(qGray(img.pixel(lit)), qGray(img.pixel(unlit)));

    page->panel()->searchField()->controller().setText("answer t2");
    page->panel()->searchPrompts("answer t2");  // what typing it runs
    page->searchSelectModeChange(true);
    page->updateThread(read("t2"));
    drainEvents();
    const QImage select = shot("search_page_select_mode");
    ASSERT_EQ(page->panel()->shownItems().size(), 1);
    EXPECT_GT(inked(select, page->panel()->deleteButton()), 10);
}

// Generated titles with Markdown and line breaks in the list and the chat
// header, the search field's box and icon, the thread menu and the update
// notice in the kit's look.
TEST_P(PagesScreenshotTest, MarkdownTitlesSearchFieldThreadMenuAndUpdateNotice) {
    const auto retitle = [](ThreadPtr thread, const QString& title) {
        thread->threadTitle = title;
        runTask(VornHelper().saveThread(thread, VornHelper::kQueryThreads, kUserNo));
    };
    retitle(store("t1", 1000, QString::fromUtf8("💡")), "**Weekly** plan\nfor the *whole* team");
    retitle(store("t2", 2000, QString::fromUtf8("💬")), "A much longer title than a row has room for");
    SearchScreen* page = openSearchPage();
    ASSERT_NE(page, nullptr);
    page->updateThread(read("t1"));
    drainEvents();
    const QImage img = shot("search_page_titles");
    QStringList labels;
    for (SearchItem* row : page->panel()->shownItems()) labels << row->row()->shownLabel();
    const QString cut = QString(QChar(0x2026));
    EXPECT_EQ(labels, (QStringList{"A much longer tit" + cut, "Weekly plan for t" + cut}));
    EXPECT_EQ(page->chatScreen()->titleText(), "Weekly plan for the whole team");

    // The search field stands in a box like the other fields: its top edge
    // is lighter than the panel just above it, a magnifier is drawn at its
    // left, and the placeholder's ink stays clear of the box's edges.
    MacosTextField* field = page->panel()->searchField();
    const QRect box(field->mapTo(window.get(), QPoint(0, 0)), field->size());
    EXPECT_GT(qGray(img.pixel(box.center().x(), box.top())), qGray(img.pixel(box.center().x(), box.top() - 3)) + 8);
    int icon = 0, atEdges = 0;
    for (int x = box.left() + 2; x < box.left() + 26; ++x)
        for (int y = box.top() + 2; y < box.bottom() - 1; ++y) icon += qGray(img.pixel(x, y)) > 90;
    for (int x = box.left() + 30; x < box.left() + 90; ++x)
        for (int y : {box.top() + 2, box.bottom() - 2}) atEdges += qGray(img.pixel(x, y)) > 90;
    EXPECT_GT(icon, 8);
    EXPECT_EQ(atEdges, 0);

    // The thread menu is the kit's dark panel, not a light grey box.
    page->chatScreen()->threadSettingsThreeDotButton();
    drainEvents();
    ASSERT_NE(page->chatScreen()->threadMenu(), nullptr);
    QWidget* menu = page->chatScreen()->threadMenu()->content();
    const QImage menuShot = shot("thread_menu");
    EXPECT_LT(qGray(menuShot.pixel(menu->mapTo(window.get(), QPoint(6, menu->height() - 6)))), 60);

    // The update check's notice: the dark base, the kit's font, no stock icon.
    platform::DialogUpdateNotice notice(dressInKitLook);
    notice.showFailure("the update feed answered status 404");
    QMessageBox* box404 = notice.shown();
    ASSERT_NE(box404, nullptr);
    const QImage noticeShot = saveScreenshot(box404, "update_notice_" + theme());
    EXPECT_LT(qGray(noticeShot.pixel(4, noticeShot.height() - 4)), 40);
    EXPECT_EQ(QFontInfo(box404->font()).family(), QFontInfo(kit::font(kit::FontFace::sfpro400, 13)).family());
    box404->close();
}

TEST_P(PagesScreenshotTest, PromptLibraryWithANewAndAnExistingPrompt) {
    open(1);
    features().changePageIndex(2);
    settle();
    auto* page = qobject_cast<PromptSettingScreen*>(frame()->currentPage());
    ASSERT_NE(page, nullptr);
    page->titleController().setText("Review");
    const QImage fresh = shot("prompt_library_new");
    EXPECT_GT(inked(fresh, page->createButton()), 10);
    // The "New prompt" row draws its plus sign before its label.
    QWidget* newPrompt = page->listPanel()->newPromptButton();
    QLabel* newPromptLabel = nullptr;
    for (QLabel* label : newPrompt->findChildren<QLabel*>())
        if (label->text() == "New prompt") newPromptLabel = label;
    ASSERT_NE(newPromptLabel, nullptr);
    const QPoint rowAt = newPrompt->mapTo(window.get(), QPoint(0, 0));
    int plus = 0;
    for (int x = rowAt.x() + 4; x < rowAt.x() + newPromptLabel->x(); ++x)
        for (int y = rowAt.y() + 2; y < rowAt.y() + newPrompt->height() - 2; ++y) plus += qGray(fresh.pixel(x, y)) > 90;
    EXPECT_GT(plus, 4);
    expectDark(fresh, page->listPanel(), QPoint(100, page->listPanel()->height() - 10));
    EXPECT_EQ(page->listPanel()->sectionTitles(), (QStringList{"Pinned", "Your prompts", "by Orvina"}));

    page->listPanel()->item("p1")->row()->tap();
    drainEvents();
    const QImage edit = shot("prompt_library_edit");
    EXPECT_GT(inked(edit, page->deleteButton()), 10);
    EXPECT_GT(inked(edit, page->textField()), 40);  // the prompt's text is drawn
    for (PromptItem* row : page->listPanel()->items()) EXPECT_GT(inked(edit, row->row()), 20);
    expectDark(edit, page->listPanel(), QPoint(100, page->listPanel()->height() - 10));

    // A focused field keeps its box: the top edge stays lighter than the fill below it.
    // Another test's window on the shared display may take the activation
    // back, before the fade or during it: the picture counts once the field
    // still has the focus after it was taken, else it is taken again.
    QImage focused;
    ASSERT_TRUE(waitUntil(
        [&] {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window.get(), 500)) return false;
            page->textField()->requestFocus();
            QTest::qWait(2 * MacosTextField::kDecorationFadeMs);
            focused = shot("prompt_library_focused");
            return page->textField()->hasFieldFocus();
        },
        10000));
    const QPoint edge = page->textField()->mapTo(window.get(), QPoint(page->textField()->width() / 2, 0));
    EXPECT_GT(qGray(focused.pixel(edge)), qGray(focused.pixel(edge + QPoint(0, 3))) + 8);
}

INSTANTIATE_TEST_SUITE_P(Themes, PagesScreenshotTest, ::testing::Values(ThemeType::midnight, ThemeType::sunrise),
                         [](const auto& info) { return info.param == ThemeType::midnight ? "midnight" : "sunrise"; });

}  // namespace
