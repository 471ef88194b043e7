// The prompt library page: the list and the editor through their widgets,
// with the backend's account endpoint a real loopback server.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include "main/window_parts_made.h"
#include "src/model/text_editing_controller.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/hotkey_dialog/hotkey_record_dialog.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/screen/query/query_screens/prompt_settings/prompt_setting_screen.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/app/settings/settings_fixture.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/user_builders.h"

namespace orvina::test {
namespace {

PromptModel prompt(const QString& id, const QString& title, PromptCategory category, std::optional<bool> pinned = {}) {
    PromptModel p = makePrompt(id, title, "empty", pinned);
    p.promptCategory = category;
    p.promptText = title + " text";
    p.promptCreativity = AICreativity::determinist;
    p.promptInlineCall = "/ov-" + id;
    return p;
}

QStringList titles(const QList<PromptModel>& prompts) {
    QStringList out;
    for (const auto& p : prompts) out << p.promptTitle;
    return out;
}

TEST(PromptSections, SectionsAndSearch) {
    const QList<PromptModel> prompts{prompt("1", "Summarise", PromptCategory::user),
                                     prompt("2", "Translate", PromptCategory::orvina),
                                     prompt("3", "Fix grammar", PromptCategory::orvina, true),
                                     prompt("4", "Web lookup", PromptCategory::search),
                                     prompt("5", "Mine pinned", PromptCategory::user, true),
                                     prompt("6", "Explain code", PromptCategory::orvina, false)};
    struct Case {
        QString search;
        QList<std::pair<QString, QStringList>> sections;
    } cases[] = {
        {"",
         {{"Pinned", {"Fix grammar", "Mine pinned"}},
          {"Your prompts", {"Summarise"}},
          {"by Orvina", {"Translate", "Explain code"}}}},  // the search prompt only in results
        {"WEB", {{"Search Result", {"Web lookup"}}}},
        {" ", {{"Search Result", {"Fix grammar", "Web lookup", "Mine pinned", "Explain code"}}}},
        {"zzz", {{"Search Result", {}}}},
        {"text", {{"Search Result", {}}}},  // only titles are searched
    };
    for (const Case& c : cases) {
        const auto sections = promptSections(prompts, c.search);
        ASSERT_EQ(sections.size(), c.sections.size()) << c.search.toStdString();
        for (qsizetype i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].title, c.sections[i].first);
            EXPECT_EQ(titles(sections[i].prompts), c.sections[i].second) << c.search.toStdString();
        }
    }
    EXPECT_TRUE(promptSections({}, "").isEmpty());
}

TEST(PromptSections, RowLabelAndInlineCall) {
    EXPECT_EQ(PromptItem::rowLabel("Eighteen chars!!!!"), "Eighteen chars!!!!");
    EXPECT_EQ(PromptItem::rowLabel("Nineteen chars!!!!x"), QStringLiteral("Nineteen chars!!!!") + QChar(0x2026));
    // A prompt title from the backend: the cut closes the override it kept
    // open, a closer with nothing open goes, controls show as U+FFFD.
    EXPECT_EQ(PromptItem::rowLabel(QStringLiteral("\u202Egnp.exe (a long title)\u202C")),
              QStringLiteral("\u202Egnp.exe (a long t\u202C") + QChar(0x2026));
    EXPECT_EQ(PromptItem::rowLabel(QStringLiteral("Tidy\u202C\u2069\x07")), QStringLiteral("Tidy\uFFFD"));
    EXPECT_EQ(promptInlineCall("  /ov-sum "), "/ov-sum");
    EXPECT_EQ(promptInlineCall(" sum "), "/ov-sum");
    EXPECT_EQ(promptInlineCall(""), "/ov-");
}

class PromptPageTest : public ScreensFixture {
protected:
    PromptPageTest() {
        // The prompt lists go to the fixture's account endpoint.
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_PROMPT_CONFIGURATION_API_URL", server.baseUrl() + "/settings"}});
        OrviUser u = settingsUser();
        u.userSettings << UserSetting{UserSettingType::aiModel, "aiModel", AIModel::claudeOpus}
                       << UserSetting{UserSettingType::aiCreativity, "aiCreativity", AICreativity::creative};
        u.userPrompts = {prompt("p1", "Summarise", PromptCategory::user),
                         prompt("p2", "Translate", PromptCategory::orvina)};
        installUser(u);
        screen = std::make_unique<PromptSettingScreen>(mainWindowParts(*app), SettingWindowModel{}, users().orviUser());
        // As the window's frame does: every user change reaches the page.
        users().listen(screen.get(), [this] { screen->setUser(users().orviUser()); });
        screen->resize(760, 480);
        screen->show();
        drainEvents();
    }
    ~PromptPageTest() override {
        // An upload still on its way uses this test's users and server.
        EXPECT_TRUE(waitUntil([] { return !promptUploadsRunning(); }));
        screen.reset();
        drainEvents();
    }
    const PromptModel* stored(const QString& id) {
        for (const auto& p : users().orviUser()->userPrompts)
            if (p.promptId == id) return &p;
        return nullptr;
    }
    size_t syncs() {
        drainEvents();
        return requestsTo("/settings").size();
    }
    [[nodiscard]] bool waitForSyncs(size_t n) {
        return waitUntil([&] { return requestsTo("/settings").size() >= n; });
    }
    int refreshes() {
        int n = 0;
        for (const auto& m : hostMethods()) n += m == "hotkeyRegisterRefreshMacSide";
        return n;
    }
    static void typeInto(MacosTextField* field, const QString& text) {
        field->requestFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field->editor(), &press);
        }
        drainEvents();
    }
    PopupRoute* topmost() {
        const auto routes = PopupService::routes(screen.get());
        return routes.isEmpty() ? nullptr : routes.last();
    }
    void tapMenuRow(const QString& label) {
        ASSERT_NE(topmost(), nullptr);
        for (ListMenuButton* row : topmost()->content()->findChildren<ListMenuButton*>())
            if (row->shownLabel() == label) return row->tap();
        FAIL() << "no row " << label.toStdString();
    }
    void loadFromList(const QString& id) {
        ASSERT_NE(screen->listPanel()->item(id), nullptr);
        screen->listPanel()->item(id)->row()->tap();
        drainEvents();
    }

    FakeHotKeyService hotKeys;
    const ScopedHotKeyTarget hotKeysInRoot{hotKeySlot, hotKeys};
    std::unique_ptr<PromptSettingScreen> screen;
};

TEST_F(PromptPageTest, OpeningStartsANewPromptWithFixedDefaultsAndRefreshesHotkeys) {
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(screen->isNewPrompt());
    EXPECT_EQ(screen->editorTitle(), "New prompt");
    EXPECT_EQ(screen->editorCreativity(), AICreativity::medium);
    EXPECT_EQ(screen->editorAiModel(), AIModel::groqMixtral);
    EXPECT_EQ(screen->creativityButton()->label(), "Medium");
    EXPECT_TRUE(screen->creativityButton()->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->modelButton()->isVisibleTo(screen.get()));
    EXPECT_EQ(screen->hotkeyChip()->labelView()->text(), "Record Hotkey");
    EXPECT_TRUE(screen->createButton()->isVisibleTo(screen.get()));
    EXPECT_FALSE(screen->deleteButton()->isVisibleTo(screen.get()));
    EXPECT_TRUE(screen->listPanel()->newPromptButton()->isSelected());
    EXPECT_EQ(screen->listPanel()->sectionTitles(), (QStringList{"Your prompts", "by Orvina"}));
    EXPECT_FALSE(screen->listPanel()->searchField()->hasFieldFocus());

    loadFromList("p1");
    EXPECT_EQ(screen->editorTitle(), "Edit prompt");
    EXPECT_TRUE(screen->listPanel()->item("p1")->row()->isSelected());
    // A change that says "no reset" leaves the editor on its prompt.
    screen->updatePromptElements({.isReset = false});
    EXPECT_EQ(screen->editorPromptId(), "p1");
    EXPECT_EQ(screen->editorTitle(), "Edit prompt");
    screen->listPanel()->newPromptButton()->tap();
    drainEvents();
    // Later new prompts start from the same defaults, not the chat's settings (creative, Claude Opus here).
    EXPECT_EQ(screen->editorCreativity(), AICreativity::medium);
    EXPECT_EQ(screen->editorAiModel(), AIModel::groqMixtral);
    EXPECT_TRUE(screen->titleController().text().isEmpty());
    EXPECT_NE(screen->editorPromptId(), "p1");
}

TEST_F(PromptPageTest, TheListSearchShowsTheMatchingTitlesAndDropsTheOldRows) {
    SearchPromptDropMenu* list = screen->listPanel();
    typeInto(list->searchField(), "TRANS");
    EXPECT_EQ(list->sectionTitles(), QStringList{"Search Result"});
    ASSERT_EQ(list->items().size(), 1);
    EXPECT_EQ(list->items().first()->prompt().promptId, "p2");
    // Each keystroke made the rows and the section titles again; those of
    // the earlier lists are gone, not only hidden.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->findChildren<PromptItem*>().size(), 1);
    const QStringList sectionNames{"Search Result", "Pinned", "Your prompts", "by Orvina"};
    int titles = 0;
    for (QLabel* label : list->findChildren<QLabel*>()) titles += sectionNames.contains(label->text());
    EXPECT_EQ(titles, 1);
    for (int i = 0; i < 5; ++i) {  // erased as typed
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(list->searchField()->editor(), &backspace);
    }
    drainEvents();
    EXPECT_EQ(list->sectionTitles(), (QStringList{"Your prompts", "by Orvina"}));
    EXPECT_EQ(list->items().size(), 2);
}

TEST_F(PromptPageTest, AHundredThousandPromptsListWithViewsOnlyNearTheVisibleRows) {
    OrviUser u = *users().orviUser();
    u.userPrompts.clear();
    for (int i = 0; i < 100'000; ++i)
        u.userPrompts << prompt(QStringLiteral("m%1").arg(i), QStringLiteral("Prompt %1").arg(i),
                                i % 10 == 0 ? PromptCategory::orvina : PromptCategory::user,
                                i % 1000 == 0 ? std::optional<bool>(true) : std::nullopt);
    installUser(u);
    SearchPromptDropMenu* list = screen->listPanel();
    QScrollBar* bar = list->scrollArea()->verticalScrollBar();
    const int shown = list->scrollArea()->viewport()->height();
    EXPECT_EQ(list->sectionTitles(), (QStringList{"Pinned", "Your prompts", "by Orvina"}));
    EXPECT_EQ(list->listedPromptCount(), 100'000);
    // Views only within a list height of what is in sight, each at its place.
    const auto expectViewsNearSight = [&](const char* where) {
        SCOPED_TRACE(where);
        const QList<PromptItem*> items = list->items();
        ASSERT_FALSE(items.isEmpty());
        EXPECT_LE(items.size(), 3 * shown / 38 + 2);
        for (PromptItem* item : items) {
            const int y = item->mapTo(list->scrollArea()->widget(), QPoint(0, 0)).y();
            EXPECT_GE(y + item->height(), bar->value() - shown) << item->prompt().promptTitle.toStdString();
            EXPECT_LE(y, bar->value() + 2 * shown) << item->prompt().promptTitle.toStdString();
        }
    };
    expectViewsNearSight("at the top");
    EXPECT_EQ(list->items().first()->prompt().promptId, "m0");  // the first pinned
    EXPECT_EQ(list->items()[1]->prompt().promptId, "m1000");

    bar->setValue(bar->maximum());
    drainEvents();
    expectViewsNearSight("at the bottom");
    EXPECT_EQ(list->items().last()->prompt().promptId, "m99990");  // the last built-in one
    EXPECT_EQ(list->item("m0"), nullptr);
    // A row far down loads its prompt; the list is made again where it stands.
    list->item("m99990")->row()->tap();
    drainEvents();
    EXPECT_EQ(screen->editorPromptId(), "m99990");
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_NE(list->item("m99990"), nullptr);
    EXPECT_TRUE(list->item("m99990")->row()->isSelected());

    typeInto(list->searchField(), "Prompt 4242");
    EXPECT_EQ(list->sectionTitles(), QStringList{"Search Result"});
    EXPECT_EQ(list->listedPromptCount(), 11);
    QStringList found;
    for (PromptItem* item : list->items()) found << item->prompt().promptTitle;
    EXPECT_EQ(found.size(), 11);
    EXPECT_EQ(found.mid(0, 3), (QStringList{"Prompt 4242", "Prompt 42420", "Prompt 42421"}));
}

TEST_F(PromptPageTest, TitleAndTextFiltersAndTheCreateGuard) {
    typeInto(screen->titleField(), "Fourteen chars");
    EXPECT_EQ(screen->titleController().text(), "Fourteen char");  // the 14th is refused
    screen->titleController().clear();
    typeInto(screen->titleField(), "ab  cd");
    EXPECT_EQ(screen->titleController().text(), "abcd");
    typeInto(screen->textField(), "one  two");
    EXPECT_EQ(screen->promptTextController().text(), "onetwo");

    // A blank title or text creates nothing; the editor says what is missing
    // and puts the caret there, until the user types.
    struct Case {
        const char* title;
        const char* text;
        QString notice;
        MacosTextField* focused;
    };
    for (const Case& c : {Case{"   ", "a text", "Add a title.", screen->titleField()},
                          Case{"A title", "   ", "Add the prompt's text.", screen->textField()},
                          Case{"", " ", "Add a title and the prompt's text.", screen->titleField()}}) {
        screen->titleController().setText(c.title);
        screen->promptTextController().setText(c.text);
        EXPECT_EQ(screen->missingNotice(), "");
        screen->createButton()->tap();
        drainEvents();
        EXPECT_EQ(users().orviUser()->userPrompts.size(), 2);
        EXPECT_TRUE(screen->isNewPrompt());
        EXPECT_EQ(screen->missingNotice(), c.notice) << c.title << "|" << c.text;
        EXPECT_TRUE(c.focused->hasFieldFocus()) << c.notice.toStdString();
    }
    typeInto(screen->titleField(), "x");
    EXPECT_EQ(screen->missingNotice(), "");
    EXPECT_EQ(syncs(), 0u);

    // The Prompt box takes a press anywhere in it, below its first line too.
    screen->titleField()->requestFocus();
    QWidget* box = screen->textField()->parentWidget();
    ASSERT_EQ(box->objectName(), "PromptTextFieldBox");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() - 6));
    EXPECT_TRUE(screen->textField()->hasFieldFocus());
}

TEST_F(PromptPageTest, CreatePromptStoresTheTrimmedPromptResetsTheEditorThenSyncsRefreshesAndReports) {
    const QString id = screen->editorPromptId();
    screen->titleController().setText("  Review ");
    screen->promptTextController().setText(" Review this ");
    screen->chooseCreativity(AICreativity::creative);
    screen->updatePromptElements({.pInlineCall = "  /ov-review "});
    const int before = refreshes();
    screen->createButton()->tap();
    ASSERT_TRUE(waitForSyncs(1));
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    const PromptModel* created = stored(id);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->promptTitle, "Review");
    EXPECT_EQ(created->promptText, "Review this");
    EXPECT_EQ(created->promptCreativity, AICreativity::creative);
    EXPECT_EQ(created->promptAiModel, AIModel::groqMixtral);
    EXPECT_EQ(created->promptInlineCall, "/ov-review");
    EXPECT_EQ(created->promptCategory, PromptCategory::user);
    EXPECT_NE(requestsTo("/settings").back().body.find("Review"), std::string::npos);
    EXPECT_EQ(refreshes(), before + 1);
    EXPECT_EQ(events, QStringList{"Create Prompt"});
    EXPECT_TRUE(screen->isNewPrompt());
    EXPECT_NE(screen->editorPromptId(), id);
    EXPECT_NE(screen->listPanel()->item(id), nullptr);
    // The next new prompt starts with the same model the first one had, and
    // the chat's own settings are untouched.
    EXPECT_EQ(screen->editorAiModel(), AIModel::groqMixtral);
    EXPECT_EQ(screen->modelButton()->label(), AIModelExtension::longName(AIModel::groqMixtral));
    EXPECT_EQ(screen->editorCreativity(), AICreativity::medium);
    EXPECT_EQ(users().getAiModel(), AIModel::claudeOpus);
    EXPECT_EQ(users().getAiCreativity(), AICreativity::creative);
}

TEST_F(PromptPageTest, AnExistingPromptIsStoredOnEveryFocusChangeAndPickerChoice) {
    loadFromList("p1");
    screen->titleField()->requestFocus();
    drainEvents();
    screen->textField()->requestFocus();  // the title's focus leaves, the text's enters
    drainEvents();
    // Into and out of the title, into the text: three stores, three syncs.
    ASSERT_TRUE(waitForSyncs(3));
    // A choice while the text has the focus stores the choice alone.
    screen->chooseAiModel(AIModel::gemini);
    ASSERT_TRUE(waitForSyncs(4));
    test::processEventsFor(100);
    EXPECT_EQ(syncs(), 4u);
    EXPECT_EQ(stored("p1")->promptAiModel, AIModel::gemini);
    EXPECT_EQ(screen->modelButton()->label(), AIModelExtension::longName(AIModel::gemini));
    screen->titleController().setText("Summary  ");
    screen->titleField()->requestFocus();
    drainEvents();
    EXPECT_EQ(stored("p1")->promptTitle, "Summary  ");  // stored untrimmed

    // Leaving the prompt while its title has the focus stores the title
    // first; the new prompt then stores nothing until it is created.
    screen->listPanel()->newPromptButton()->tap();
    ASSERT_TRUE(waitForSyncs(7));
    const size_t before = syncs();
    screen->chooseCreativity(AICreativity::determinist);
    screen->titleField()->requestFocus();
    screen->textField()->requestFocus();
    EXPECT_EQ(syncs(), before);
}

TEST_F(PromptPageTest, BuiltInPromptsKeepTitleAndTextButTakeChoicesAndCanBeDeleted) {
    loadFromList("p2");
    EXPECT_TRUE(screen->titleField()->editor()->isReadOnly());
    EXPECT_TRUE(screen->textField()->editor()->isReadOnly());
    typeInto(screen->titleField(), "x");
    EXPECT_EQ(screen->titleController().text(), "Translate");
    screen->chooseCreativity(AICreativity::creative);
    EXPECT_EQ(stored("p2")->promptCreativity, AICreativity::creative);

    screen->openDeleteConfirmation();
    auto* confirm = topmost()->content()->findChild<ButtonChip*>();
    ASSERT_NE(qobject_cast<ConfirmationDialog*>(topmost()->content()), nullptr);
    // It stands at the editor's "Delete" chip, not in the middle of the window.
    const auto centre = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).center(); };
    const QPoint chip = centre(screen->deleteButton());
    EXPECT_LT((centre(topmost()->content()) - chip).manhattanLength(), (centre(screen.get()) - chip).manhattanLength());
    // The page's own refresh at opening is already counted: wait for the
    // delete's, which follows its sync, so no request outlives the test.
    const int before = refreshes();
    qobject_cast<ConfirmationDialog*>(topmost()->content())->confirmButton()->tap();
    (void)confirm;
    drainEvents();
    EXPECT_EQ(stored("p2"), nullptr);
    EXPECT_TRUE(screen->isNewPrompt());
    EXPECT_FALSE(screen->titleField()->editor()->isReadOnly());
    ASSERT_TRUE(waitUntil([&] { return refreshes() > before; }));
}

TEST_F(PromptPageTest, RowMenuLoadsThePromptFirstPinsItAndDeletesIt) {
    PromptItem* row = screen->listPanel()->item("p2");
    row->openMenu();
    drainEvents();
    EXPECT_EQ(screen->editorPromptId(), "p2");  // loaded before the menu opened
    ASSERT_NE(topmost(), nullptr);
    EXPECT_TRUE(screen->rect().contains(topmost()->content()->geometry()));  // by its row, inside the page
    EXPECT_FALSE(screen->isNewPrompt());
    tapMenuRow("Add to favorite");
    drainEvents();
    EXPECT_EQ(stored("p2")->isPinned, std::optional<bool>(true));
    EXPECT_EQ(screen->listPanel()->sectionTitles(), (QStringList{"Pinned", "Your prompts"}));
    ASSERT_TRUE(waitForSyncs(1));
    EXPECT_EQ(topmost(), nullptr);

    screen->listPanel()->item("p2")->openMenu();
    tapMenuRow("Remove favorite");
    drainEvents();
    EXPECT_EQ(screen->listPanel()->sectionTitles(), (QStringList{"Your prompts", "by Orvina"}));

    // Delete another prompt than the one in the editor.
    screen->listPanel()->item("p1")->openMenu();
    tapMenuRow("Delete");
    auto* dialog = qobject_cast<ConfirmationDialog*>(topmost()->content());
    ASSERT_NE(dialog, nullptr);
    const int before = refreshes();
    dialog->confirmButton()->tap();
    drainEvents();
    EXPECT_EQ(stored("p1"), nullptr);
    EXPECT_TRUE(screen->isNewPrompt());
    EXPECT_EQ(screen->listPanel()->item("p1"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return refreshes() > before; }));
    // The uploads of the pin, the unpin and the delete go one at a time, the
    // newest list last: the last one the server gets is the list without p1.
    auto lastUploadLacksP1 = [&] {
        const auto uploads = requestsTo("/settings");
        return !uploads.empty() && uploads.back().body.find("Summarise") == std::string::npos;
    };
    ASSERT_TRUE(waitUntil(lastUploadLacksP1));
    test::processEventsFor(200);
    EXPECT_TRUE(lastUploadLacksP1());
    EXPECT_TRUE(PopupService::routes(screen.get()).isEmpty());  // the row menu closed with it
}

TEST_F(PromptPageTest, HotkeyRecorderRefusesDefaultsStoresOthersAndClears) {
    loadFromList("p1");
    auto dialogOf = [](PopupRoute* route) { return qobject_cast<HotkeyRecordDialog*>(route->content()); };
    auto hasClearButton = [](PopupRoute* route) {
        const auto views = route->content()->findChildren<QWidget*>();
        return std::any_of(views.begin(), views.end(),
                           [](QWidget* w) { return w->accessibleName() == "Clear Hotkey"; });
    };

    // A key without a modifier is no hotkey: nothing stored, the recorder
    // stays open for another try.
    PopupRoute* route = screen->showPromptHotkeySaveDialog();
    ASSERT_NE(route, nullptr);
    const size_t syncsAtBare = syncs();
    emit dialogOf(route)->hotkeyRecorded(platform::makeHotKey("keyJ", {}, platform::HotKeyScope::system));
    drainEvents();
    EXPECT_EQ(stored("p1")->promptHotkey, "empty");
    EXPECT_EQ(syncs(), syncsAtBare);
    EXPECT_TRUE(route->isOpen());
    PopupService::closeAll(screen.get());
    drainEvents();

    // A default combination: the alert, nothing stored.
    route = screen->showPromptHotkeySaveDialog();
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(hasClearButton(route));  // nothing stored, nothing to clear
    EXPECT_TRUE(hotKeys.calls.contains("unregisterAll"));
    const platform::HotKey taken = HotkeyOperations::defaultHotkeys().first();
    ASSERT_NE(HotkeyOperations::defaultHotkeySimilarityCheck(taken), "no-match");
    int before = refreshes();
    emit dialogOf(route)->hotkeyRecorded(taken);
    drainEvents();
    auto* alert = screen->window()->findChild<QLabel*>("HotkeyRefusal");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "You can't use default hotkeys.");
    EXPECT_EQ(stored("p1")->promptHotkey, "empty");
    EXPECT_EQ(screen->editorHotkey(), "empty");
    EXPECT_EQ(refreshes(), before + 1);  // the recorder's closing
    PopupService::closeAll(screen.get());
    drainEvents();

    // A free combination is stored, and the pop-up closes after it.
    route = screen->showPromptHotkeySaveDialog();
    const platform::HotKey free = platform::makeHotKey("keyJ", {"alt", "shift"}, platform::HotKeyScope::system);
    ASSERT_EQ(HotkeyOperations::defaultHotkeySimilarityCheck(free), "no-match");
    const size_t syncsBefore = syncs();
    emit dialogOf(route)->hotkeyRecorded(free);
    QPointer<PopupRoute> open = route;
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isOpen(); }));
    const auto macro = HotkeyMacro::fromText(stored("p1")->promptHotkey);
    ASSERT_TRUE(macro.has_value());
    EXPECT_EQ(macro->keyCode, "keyJ");
    EXPECT_EQ(macro->scope, "system");
    EXPECT_EQ(syncs(), syncsBefore + 1);
    EXPECT_NE(screen->hotkeyChip()->labelView()->text(), "Record Hotkey");
    const QString p1Label = screen->hotkeyChip()->labelView()->text();

    // Prompt after prompt: each shows its own hotkey, none carried over.
    loadFromList("p2");
    EXPECT_EQ(screen->editorPromptId(), "p2");
    EXPECT_EQ(screen->editorHotkey(), "empty");
    EXPECT_EQ(screen->hotkeyChip()->labelView()->text(), "Record Hotkey");
    loadFromList("p1");
    EXPECT_EQ(screen->editorHotkey(), stored("p1")->promptHotkey);
    EXPECT_EQ(screen->hotkeyChip()->labelView()->text(), p1Label);

    // Clearing: the recorder shows the hotkey with its clear button.
    route = screen->showPromptHotkeySaveDialog();
    EXPECT_TRUE(hasClearButton(route));
    emit dialogOf(route)->clearRequested();
    open = route;
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isOpen(); }));
    EXPECT_EQ(stored("p1")->promptHotkey, "empty");
    EXPECT_EQ(screen->hotkeyChip()->labelView()->text(), "Record Hotkey");
}

}  // namespace
}  // namespace orvina::test
