#include "screen_fixture.h"

#include <QMimeData>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

#include "src/components/app_fonts.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/code/syntax_code_block.h"
#include "src/components/list/list_rows.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/screen/query/query_screens/chat/ask_ai_prompt_list.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/chat_swipable_grid_view.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/user_builders.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class ChatScreenTest : public ScreenTest {
protected:
    ChatScreen* screen() const { return frame()->chatScreen(); }
    MacosTextField* input() const { return screen()->textField()->field(); }
    ThreadPtr shown() const { return chat().queryChatElement()->thread; }
    // The window shown and active, so the input can take the focus.
    void activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get(), 2000);
        features().updateFocus(true);
        drainEvents();
    }
};

QString repeat(int n, QChar c = QLatin1Char('x')) { return QString(n, c); }

// Writes a small image at path (PNG, JPEG or WebP by its ending, its colour
// from seed; a GIF is a fixed 1×1 one, Qt writes none); gives its bytes.
QByteArray writeImage(const QString& path, const QByteArray& seed) {
    QFile f(path);
    if (path.endsWith(".gif")) {
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
        f.write(gif);
        return gif;
    }
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(qHash(seed) & 0xFFFFFF));
    const char* format = path.endsWith(".webp")                               ? "webp"
                         : path.endsWith(".png") || path.endsWith(".PNG") ? "png"
                                                                            : "jpeg";
    EXPECT_TRUE(image.save(path, format));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

PromptModel prompt(const QString& id, const QString& title, bool pinned = false, const QString& hotkey = "empty") {
    return makePrompt(id, title, hotkey, pinned);
}

}  // namespace

TEST_F(ChatScreenTest, AQuestionSentWithReturnStreamsIntoTheNewestRowAloneAfterThePageSwitch) {
    RelayStandIn relay;
    relay.attempts = {RelayStandIn::Attempt{.lines = RelayStandIn::gptStream({"Hi", " there", "!"})}};
    FakeIdTokenProvider tokens{"tok"};
    store("old", 1000, "📦");
    open(1, 0);
    activate();
    QTest::keyClicks(input()->editor(), "Hello");
    EXPECT_EQ(chat().lastFieldText(), "Hello");
    QTest::keyClick(input()->editor(), Qt::Key_Return);
    // The chat actions store the question, then the answer streams in and the page switches to tab 1.
    ASSERT_TRUE(waitUntil([&] {
        return !screen()->rows().isEmpty() && MessageWidget::textOf(screen()->rows().last()->item()) == "Hi there!";
    }));
    ASSERT_EQ(screen()->rows().size(), 2);
    MessageWidget* question = screen()->rows().first();
    MessageWidget* answer = screen()->rows().last();
    EXPECT_EQ(MessageWidget::textOf(question->item()), "Hello");
    EXPECT_TRUE(answer->isLastRow());
    EXPECT_EQ(question->buildCount(), 1);  // never rebuilt while the answer streamed
    EXPECT_GE(answer->buildCount(), 3);    // once per revealed piece at least
    EXPECT_EQ(input()->text(), "");
    ASSERT_TRUE(waitUntil([&] { return !chat().queryChatElement()->isStreaming; }));
    const ThreadPtr stored = read(shown()->threadNo);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(MessageWidget::textOf(stored->threadItems.last()), "Hi there!");
    ASSERT_TRUE(waitUntil([&] { return page().activeSubIndex == 1; }, 3000));
    settle();
    EXPECT_EQ(frame()->sidebar()->tabs().size(), 3);  // "+", the new thread, the old one
}

TEST_F(ChatScreenTest, PasteRuleTable) {
    struct Case {
        const char* name;
        QString before;
        qsizetype at;  // where the paste goes into before
        int pasted;
        PasteDecision::Kind kind;
    };
    const QString before = "0123456789";
    std::vector<Case> cases;
    for (const auto& [where, at] :
         std::vector<std::pair<const char*, qsizetype>>{{"start", 0}, {"middle", 5}, {"end", 10}}) {
        cases.push_back({where, before, at, 10, PasteDecision::Kind::accept});
        cases.push_back({where, before, at, 11, PasteDecision::Kind::reassign});
        cases.push_back({where, before, at, 500, PasteDecision::Kind::reassign});
        cases.push_back({where, before, at, 501, PasteDecision::Kind::attachment});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.pasted));
        const QString paste = repeat(c.pasted, QLatin1Char('p'));
        const QString after = QString(c.before).insert(c.at, paste);
        const PasteDecision d = pasteRule(c.before, after, TextChange{int(c.at), 0, c.pasted});
        EXPECT_EQ(d.kind, c.kind);
        if (c.kind != PasteDecision::Kind::accept) {
            EXPECT_EQ(d.pasted, paste);  // cut out where it was pasted
            EXPECT_EQ(d.position, c.at);
        }
    }
}

TEST_F(ChatScreenTest, ALongPasteIsCutOutWhereTheEditorPutItEvenWhenItStartsWithTheTextAfterTheCaret) {
    // The paste begins with what follows the caret ("XY"): the texts' shared
    // start and end cannot tell where it went, the editor's report can.
    const QString before = "abXY";
    const QString paste = "XY" + repeat(600, 'p');
    const QString after = QString(before).insert(2, paste);
    const PasteDecision d = pasteRule(before, after, TextChange{2, 0, int(paste.size())});
    EXPECT_EQ(d.kind, PasteDecision::Kind::attachment);
    EXPECT_EQ(d.pasted, paste);
    EXPECT_EQ(d.position, 2);

    open(1, 0);
    activate();
    QPlainTextEdit* editor = input()->editor();
    QTest::keyClicks(editor, before);
    QTextCursor c = editor->textCursor();
    c.setPosition(2);
    editor->setTextCursor(c);
    editor->insertPlainText(paste);
    drainEvents();
    EXPECT_EQ(input()->text(), before);
    ASSERT_EQ(attachments().getSwipableItemsByThreadNo().size(), 1);
    EXPECT_EQ(attachments().getSwipableItemsByThreadNo()[0].path, paste);
    EXPECT_EQ(editor->textCursor().position(), 2);
}

TEST_F(ChatScreenTest, ARecordingInTheFieldMakesItReadOnlyUnfocusedAndSaysEscToDiscard) {
    open(1, 0);
    activate();
    RecorderController& recorder = *app->recorder;
    ChatTextField* row = screen()->textField();
    ASSERT_TRUE(input()->hasFieldFocus());
    EXPECT_EQ(input()->placeholderText(), " Type, paste or speak");
    EXPECT_EQ(row->sparklesButton()->cursor().shape(), Qt::ArrowCursor);

    recorder.recordAreaActivityCallBack(true);
    drainEvents();
    EXPECT_EQ(input()->placeholderText(), "Esc to discard");
    EXPECT_TRUE(input()->editor()->isReadOnly());
    EXPECT_FALSE(input()->hasFieldFocus());
    // The sparkles button offers the prompt list for the recording.
    EXPECT_EQ(row->sparklesButton()->cursor().shape(), Qt::PointingHandCursor);
    // Nothing typed reaches the field, so a transcript cannot replace it.
    QTest::keyClicks(input()->editor(), "typed");
    EXPECT_EQ(input()->text(), "");

    recorder.recordAreaActivityCallBack(false);
    drainEvents();
    EXPECT_EQ(input()->placeholderText(), " Type, paste or speak");
    EXPECT_FALSE(input()->editor()->isReadOnly());
    EXPECT_TRUE(input()->hasFieldFocus());
}

TEST_F(ChatScreenTest, PastesThroughTheFieldKeepTextOrMakeOneAttachment) {
    open(1, 0);
    activate();
    QPlainTextEdit* editor = input()->editor();
    QTest::keyClicks(editor, "Look:  ");
    // 500 added: kept in the field.
    editor->insertPlainText(repeat(500, 'a'));
    drainEvents();
    EXPECT_EQ(input()->text().size(), 507);
    EXPECT_EQ(chat().lastFieldText().size(), 507);
    // 600 pasted in the middle: an attachment with exactly them; the field as before.
    QTextCursor c = editor->textCursor();
    c.setPosition(3);
    editor->setTextCursor(c);
    const QString big = repeat(600, 'b');
    editor->insertPlainText(big);
    drainEvents();
    EXPECT_EQ(input()->text().size(), 507);
    ASSERT_EQ(attachments().getSwipableItemsByThreadNo().size(), 1);
    EXPECT_EQ(attachments().getSwipableItemsByThreadNo()[0].path, big);
    EXPECT_EQ(attachments().getSwipableItemsByThreadNo()[0].type, SwipableGridItemType::clipboardContent);
    // The same text again adds nothing.
    editor->insertPlainText(big.toUpper());
    drainEvents();
    EXPECT_EQ(attachments().getSwipableItemsByThreadNo().size(), 1);
    // Deleting shortens what later pastes are measured against.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(chat().lastFieldText(), "");
    // A restored text set from code is not a paste.
    chat().chatTextController().setText(repeat(900, 'r'));
    drainEvents();
    EXPECT_EQ(attachments().getSwipableItemsByThreadNo().size(), 1);
}

TEST_F(ChatScreenTest, HeightLimitPlaceholderAndStripFollowTheState) {
    store("t1", 1000, "🍎");
    open(1, 0);
    ChatTextField* field = screen()->textField();
    EXPECT_EQ(field->chatTextFieldHeightReturn(), 188);
    EXPECT_FALSE(screen()->attachmentStrip()->isVisible());
    EXPECT_TRUE(input()->isPlaceholderShown());
    attachments().addSwipableClipboardContentItem("clip");
    drainEvents();
    EXPECT_EQ(field->chatTextFieldHeightReturn(), 130);
    EXPECT_TRUE(screen()->attachmentStrip()->isVisible());
    ASSERT_EQ(screen()->attachmentStrip()->chips().size(), 1);
    EXPECT_EQ(screen()->attachmentStrip()->chips()[0]->label(), "Clipboard Content");
    features().changePageIndex(1, 1);
    settle();
    EXPECT_EQ(field->chatTextFieldHeightReturn(), 240);
    // Each thread keeps its own chips.
    EXPECT_TRUE(screen()->attachmentStrip()->chips().isEmpty());
    frame()->sidebar()->tabs()[0]->tap();  // a new chat
    settle();
    EXPECT_TRUE(screen()->attachmentStrip()->chips().isEmpty());
}

TEST_F(ChatScreenTest, ChipMovesItsTextBackPreviewPausesTheFocusRuleAndTheXRemoves) {
    open(1, 0);
    chat().chatTextController().setText("Intro ");
    attachments().addSwipableClipboardContentItem("pasted text");
    attachments().addSwipableVisionContentItem("/tmp/none.png");
    drainEvents();
    ASSERT_EQ(screen()->attachmentStrip()->chips().size(), 2);
    AttachmentButton* image = screen()->attachmentStrip()->chips()[1];
    EXPECT_EQ(image->label(), "Vision Content");
    image->openPreview();
    EXPECT_TRUE(screen()->isFocusPaused());
    EXPECT_TRUE(image->isPreviewOpen());
    PopupService::closeTopmost(screen());
    drainEvents();
    EXPECT_FALSE(screen()->isFocusPaused());

    // A clipboard text's preview renders it as Markdown.
    AttachmentButton* text = screen()->attachmentStrip()->chips()[0];
    text->openPreview();
    ASSERT_NE(text->preview(), nullptr);
    auto* markdownView = text->preview()->findChild<markdown::MarkdownView*>();
    ASSERT_NE(markdownView, nullptr);
    EXPECT_EQ(markdownView->markdown(), "pasted text");
    PopupService::closeTopmost(screen());
    drainEvents();
    EXPECT_FALSE(screen()->isFocusPaused());

    screen()->attachmentStrip()->chips()[0]->tapLeftIcon();
    drainEvents();
    EXPECT_EQ(input()->text(), "Intro pasted text");
    EXPECT_EQ(chat().lastFieldText(), "Intro pasted text");
    ASSERT_EQ(attachments().getSwipableItemsByThreadNo().size(), 1);
    screen()->attachmentStrip()->chips()[0]->tapClear();
    drainEvents();
    EXPECT_TRUE(attachments().getSwipableItemsByThreadNo().isEmpty());
    EXPECT_FALSE(screen()->attachmentStrip()->isVisible());
}

TEST_F(ChatScreenTest, DropTable) {
    open(1, 0);
    // Real image files under every name the cases drop.
    QTemporaryDir dir;
    const QString d = dir.path();
    for (const char* name : {"a.png", "b.png", "c.jpeg", "d.gif", "e.webp", "f.jpg", "A.PNG"})
        writeImage(d + "/" + name, name);
    struct Case {
        const char* name;
        QStringList files;
        QStringList attached;
    };
    const std::vector<Case> cases = {
        {"png", {"a.png"}, {"a.png"}},
        {"capital extension", {"A.PNG"}, {}},
        {"png with a text file", {"a.png", "notes.txt"}, {}},
        {"png and jpeg: the first only", {"b.png", "c.jpeg"}, {"b.png"}},
        {"every accepted ending", {"d.gif", "e.webp", "f.jpg"}, {"d.gif"}},
        {"webp", {"e.webp"}, {"e.webp"}},
        {"a folder named like an image", {"x.png/readme"}, {}},
    };
    auto dropped = [&](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(d + "/" + f);
        screen()->handleDragDone(urls);
        EXPECT_TRUE(waitUntil([&] { return screen()->pendingDrops() == 0; }));
        QStringList attached;
        for (const auto& item : attachments().getSwipableItemsByThreadNo()) attached << item.path.mid(d.size() + 1);
        return attached;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attachments().resetSwipableClipboardContentItem();
        EXPECT_EQ(dropped(c.files), c.attached);
        EXPECT_EQ(screen()->attachmentNotice(), "");  // refused by name: silently, as before
    }
    // The same image twice: once.
    attachments().resetSwipableClipboardContentItem();
    dropped({"a.png"});
    EXPECT_EQ(dropped({"a.png"}), QStringList{"a.png"});
    // Off pages 0 and 1 nothing is taken; the overlay shows only on those pages.
    screen()->handleDragEntered();
    EXPECT_TRUE(PopupService::canPop(screen()));
    screen()->handleDragExited();
    EXPECT_FALSE(PopupService::canPop(screen()));
}

// Files dropped under an image's name that are not image files the user
// could mean: each is judged off the window's thread, refused with the
// reason under the strip, and nothing of it reaches the vision relay; the
// real image is attached and sent as it is on disk. The window keeps
// turning its event loop while a pipe and a 600 MB file are judged.
TEST_F(ChatScreenTest, HostileDropsAreRefusedWithTheReasonAndNeverSent) {
    RelayStandIn relay;
    relay.attempts = {RelayStandIn::Attempt{.lines = RelayStandIn::gptStream({"A square."})}};
    FakeIdTokenProvider tokens{"tok"};
    QTemporaryDir dir;
    const QString d = dir.path();
    const QByteArray good = writeImage(d + "/good.png", "good");
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/pipe.png").constData(), 0600), 0);
    {
        QFile big(d + "/big.png");  // sparse: 600 MB that take no room
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(600LL * 1000 * 1000));
    }
    QFile notes(d + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("password=hunter2\n");
    notes.close();
    ASSERT_TRUE(QFile::link("/dev/zero", d + "/zero.png"));
    ASSERT_TRUE(QFile::link(d + "/notes.txt", d + "/secret.png"));
    ASSERT_TRUE(QFile::link("/proc/self/environ", d + "/environ.png"));
    ASSERT_TRUE(QFile::link(d + "/good.png", d + "/linked.png"));

    open(1, 0);
    activate();
    struct Case {
        const char* file;
        QString notice;  // empty: attached and sent
    };
    const std::vector<Case> cases = {
        {"pipe.png", "\"pipe.png\" was not attached: it is not a regular file."},
        {"big.png", "\"big.png\" was not attached: it is larger than 20 MB, the limit for images."},
        {"zero.png", "\"zero.png\" was not attached: it is not a regular file."},
        {"secret.png", "\"secret.png\" was not attached: it is not a PNG, JPEG, GIF or WebP image."},
        {"environ.png", "\"environ.png\" was not attached: it is not a PNG, JPEG, GIF or WebP image."},
        {"gone.png", "\"gone.png\" was not attached: it does not exist."},
        {"good.png", ""},
        {"linked.png", ""},  // a link to an image file is that image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::size_t visionBefore = relay.count("/vision");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(d + "/" + c.file)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(screen(), &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(screen(), &drop);
        // Judged off the window's thread: a pipe or a device never holds it.
        ASSERT_TRUE(waitUntil([&] { return screen()->pendingDrops() == 0; }));
        EXPECT_EQ(screen()->attachmentNotice(), c.notice);
        const bool attached = c.notice.isEmpty();
        EXPECT_EQ(attachments().getSwipableItemsByThreadNo().size(), attached ? 1 : 0);

        QTest::keyClicks(input()->editor(), "What is it?");
        QTest::keyClick(input()->editor(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return !shown()->threadItems.isEmpty() && !chat().queryChatElement()->isStreaming &&
                   MessageWidget::textOf(shown()->threadItems.last()) != "";
        }));
        ASSERT_EQ(relay.count("/vision"), visionBefore + (attached ? 1 : 0));
        if (attached) {
            const FormList form = relay.seen("/vision").back().form();
            const auto messages = std::find_if(form.begin(), form.end(), [](auto& f) { return f.first == "messages"; });
            ASSERT_NE(messages, form.end());
            const auto content = nlohmann::json::parse(messages->second.toStdString()).at(0).at("content");
            EXPECT_EQ(content.at(0).at("image_url").at("url"),
                      "data:image/jpeg;base64," + good.toBase64().toStdString());
            EXPECT_EQ(content.at(1).at("text"), "What is it?");
        }
        for (const auto& seen : relay.seen()) {
            EXPECT_FALSE(QString::fromStdString(seen.body).contains("hunter2"));
            EXPECT_FALSE(QByteArray::fromStdString(seen.body).contains(QByteArray("password%3Dhunter2")));
        }
    }

    // Swapped for a pipe after it was attached: the send reads it again,
    // refuses it, and the answer says the question failed.
    const QString general = ApiErrorTypeExtension::errorText(ApiErrorType::generalError);
    writeImage(d + "/later.png", "later");
    screen()->handleDragDone({QUrl::fromLocalFile(d + "/later.png")});
    ASSERT_TRUE(waitUntil([&] { return attachments().getSwipableItemsByThreadNo().size() == 1; }));
    ASSERT_TRUE(QFile::remove(d + "/later.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/later.png").constData(), 0600), 0);
    const std::size_t visionBefore = relay.count("/vision");
    QTest::keyClicks(input()->editor(), "And this?");
    QTest::keyClick(input()->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return !chat().queryChatElement()->isStreaming && MessageWidget::textOf(shown()->threadItems.last()) == general;
    }));
    EXPECT_EQ(relay.count("/vision"), visionBefore);

    // The stored turns name good.png, linked.png and later.png; good.png
    // becomes a pipe too, linked.png a link to another image. Shown again by
    // the next run of the app on the same store, the pipes show the broken
    // picture, the page never waits on them, and the image is shown from
    // its decoded copy.
    const QString threadNo = shown()->threadNo;
    ASSERT_TRUE(QFile::remove(d + "/good.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/good.png").constData(), 0600), 0);
    ASSERT_TRUE(QFile::remove(d + "/linked.png"));
    writeImage(d + "/other.png", "other");
    ASSERT_TRUE(QFile::link(d + "/other.png", d + "/linked.png"));
    window.reset();
    drainEvents();
    app.reset();
    app = std::make_unique<TestApp>(engine.appMessenger(), services(), [] { return 760.0; });
    users().changeUser(signedInUserPtr(kUserNo, {menuBarIconSetting()}));
    chat().changeQueryThreadElement(runTask(VornHelper().getThread(ThreadNo(threadNo), kUserNo)));
    open(1, 0);
    QList<VisionContentWidget*> slides;
    ASSERT_TRUE(waitUntil([&] {
        slides = screen()->findChildren<VisionContentWidget*>();
        return slides.size() == 3 && std::all_of(slides.begin(), slides.end(), [](auto* s) { return s->pendingLoads() == 0; });
    }));
    QStringList broken, shownImages;
    for (VisionContentWidget* s : slides) {
        const QString name = s->paths().value(0).mid(d.size() + 1);
        if (s->isBroken(0)) {
            broken << name;
            EXPECT_TRUE(s->shownImage(0).isNull());
        } else {
            shownImages << name;
            EXPECT_EQ(s->shownImage(0).size(), QSize(64, 48));
        }
    }
    broken.sort();
    EXPECT_EQ(broken, (QStringList{"good.png", "later.png"}));
    EXPECT_EQ(shownImages, QStringList{"linked.png"});
}

TEST_F(ChatScreenTest, FocusMatrix) {
    open(1, 0);
    activate();
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> unset;
        bool focused;
    };
    const std::vector<Case> cases = {
        {"plain", [] {}, [] {}, true},
        {"settings panel open", [this] { features().threadSettingVisibilityChange(true); },
         [this] { features().threadSettingVisibilityChange(false); }, false},
        {"search bar shown", [this] { features().windowFeatures.indexModel->isSearchBarVisible = true; },
         [this] { features().windowFeatures.indexModel->isSearchBarVisible = false; }, false},
        {"prompt list open", [this] { askAi().updateIsAskAiWindowActive(false, false, true); },
         [this] { askAi().updateIsAskAiWindowActive(false, false, false); }, false},
        {"window blurred", [this] { features().updateFocus(false); }, [this] { features().updateFocus(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input()->editor()->clearFocus();
        c.set();
        screen()->chatTextFieldFocusManuel();
        EXPECT_EQ(input()->hasFieldFocus(), c.focused);
        c.unset();
        drainEvents();
    }
    // Paused, the rule does nothing; unpausing runs it at once.
    input()->editor()->clearFocus();
    screen()->updateFocusToMessageEdit();
    screen()->chatTextFieldFocusManuel();
    EXPECT_FALSE(input()->hasFieldFocus());
    screen()->updateFocusToMessageEdit();
    EXPECT_TRUE(input()->hasFieldFocus());
    // Copying the selected message text clears the selection and refocuses.
    input()->editor()->clearFocus();
    clipboard().updateSelectedText("chosen words");
    EXPECT_FALSE(input()->hasFieldFocus());
    clipboard().updateClipboard("chosen words");
    EXPECT_EQ(clipboard().selectedMessageText, "");
    EXPECT_TRUE(input()->hasFieldFocus());
}

TEST_F(ChatScreenTest, TitleStartersAndTheThreeDotChip) {
    open(1, 0);
    EXPECT_EQ(screen()->titleText(), "New Chat");
    EXPECT_TRUE(screen()->isNewChatBodyShown());
    auto startersShown = [&] {
        return screen()->starterChips().size() == 3 && !screen()->starterChips()[0]->isHidden();
    };
    chat().chatTextController().setText(repeat(99));
    chat().notChanged();
    EXPECT_TRUE(startersShown());
    EXPECT_EQ(screen()->starterChips()[0]->labelView()->text(), chat().getStarterElements().firstElement.text);
    chat().chatTextController().setText(repeat(100));
    chat().notChanged();
    EXPECT_FALSE(startersShown());
    chat().titleUpdate("");
    EXPECT_EQ(screen()->titleText(), " New Thread");

    // On the new chat the chip opens the panel; on a stored tab it opens the menu.
    screen()->threadSettingsThreeDotButton();
    EXPECT_TRUE(page().isThreadSettingsVisible);
    screen()->threadSettingsThreeDotButton();
    EXPECT_FALSE(page().isThreadSettingsVisible);
    chat().chatTextController().clear();
    store("t1", 1000, "🍎");
    store("t2", 2000, "2️⃣");
    features().changePageIndex(1, 2);
    settle();
    chat().titleUpdate("");
    EXPECT_EQ(screen()->titleText(), "Unnamed Thread");
    screen()->threadSettingsThreeDotButton();
    ASSERT_NE(screen()->threadMenu(), nullptr);
    QStringList rows;
    for (auto* row : screen()->threadMenu()->findChildren<ListMenuButton*>()) rows << row->shownLabel();
    EXPECT_EQ(rows, (QStringList{"Edit", "Close tab", "Delete thread"}));
    // "Close tab" hides the thread from the side bar and starts a new chat.
    screen()->threadMenu()->findChildren<ListMenuButton*>()[1]->tap();
    ASSERT_TRUE(waitUntil([&] { return !read("t1")->threadSideVisibility; }));
    ASSERT_TRUE(waitUntil([&] { return page().activeSubIndex == 0 && shown()->threadItems.isEmpty(); }));
    settle();
    EXPECT_EQ(screen()->threadMenu(), nullptr);
    EXPECT_EQ(frame()->visibleThreads().threads.size(), 1);
    EXPECT_EQ(shown()->threadAIModel, AIModel::claudeOpus);
}

// The menu's close and delete rows on a thread without turns only close the
// settings panel: the menu stays, nothing is stored, no new chat starts.
TEST_F(ChatScreenTest, ThreadMenuRowsOnAThreadWithoutTurnsOnlyCloseThePanel) {
    store("t1", 1000, "🍎");
    runTask(VornHelper().saveThread(makeThread("e1", {}, "Empty", 2000), VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    ASSERT_EQ(shown()->threadNo, "e1");
    for (const QString& label : {QStringLiteral("Close tab"), QStringLiteral("Delete thread")}) {
        SCOPED_TRACE(label.toStdString());
        if (!screen()->threadMenu()) screen()->threadSettingsThreeDotButton();
        ASSERT_NE(screen()->threadMenu(), nullptr);
        features().threadSettingVisibilityChange(true);
        ListMenuButton* row = nullptr;
        for (auto* r : screen()->threadMenu()->findChildren<ListMenuButton*>())
            if (r->shownLabel() == label) row = r;
        ASSERT_NE(row, nullptr);
        row->tap();
        drainEvents();
        EXPECT_FALSE(page().isThreadSettingsVisible);
        EXPECT_NE(screen()->threadMenu(), nullptr);
        EXPECT_EQ(shown()->threadNo, "e1");
        ASSERT_NE(read("e1"), nullptr);
        EXPECT_TRUE(read("e1")->threadSideVisibility);
    }
}

TEST_F(ChatScreenTest, AskAiListKeyboardCycleSearchAndCloseOnTheRealMenu) {
    auto user = std::make_shared<OrviUser>(*users().orviUser());
    user->userPrompts = {prompt("p1", "summarise everything in one line please"), prompt("p2", "Translate", true),
                         prompt("p3", "fix grammar of the whole text", false,
                                R"({"keyCode":"KeyG","modifiers":["meta"],"identifier":"x","scope":"system"})")};
    // The search reads titles only: this text holds the search, its title does not.
    user->userPrompts[2].promptText = "Summarise, then fix the grammar";
    users().changeUser(user);
    open(1, 0);
    activate();
    chat().chatTextController().setText("Some text");
    drainEvents();
    screen()->textField()->sparklesButton()->tap();
    drainEvents();
    auto* list = window->findChild<AskAiPromptList*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(askAi().getIsAskAiWindowActive());
    EXPECT_TRUE(features().isRightPromptMenuVisible);
    EXPECT_FALSE(screen()->mask().isEmpty());  // the page leaves a hole for the menu
    QStringList labels;
    for (ListMenuButton* row : list->promptRows()) labels << row->shownLabel();
    // Pinned first; cut at 24 without a hotkey and 15 with one, ending in "…" (the row capitalises).
    const QString cut(QChar(0x2026));
    EXPECT_EQ(labels, (QStringList{"Translate", "Summarise everything in " + cut, "Fix grammar of " + cut}));
    EXPECT_TRUE(list->sendRow()->isSelected());

    QWidget* search = list->searchField()->editor();
    QTest::keyClick(search, Qt::Key_Up);  // wraps from Send to the last prompt
    EXPECT_TRUE(list->promptRows()[2]->isSelected());
    QTest::keyClick(search, Qt::Key_Down);  // and back to Send
    EXPECT_TRUE(list->sendRow()->isSelected());
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(list->promptRows()[0]->isSelected());
    EXPECT_EQ(askAi().getAskAiPrompt()->promptId, "p2");

    QTest::keyClicks(search, "SUMM");
    drainEvents();
    ASSERT_EQ(list->promptRows().size(), 1);
    EXPECT_EQ(askAi().getAskAiPrompt()->promptId, "p1");

    peer.clear();
    QTest::keyClick(search, Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(askAi().getIsAskAiWindowActive());
    EXPECT_FALSE(features().isRightPromptMenuVisible);
    EXPECT_TRUE(askAi().askAiPrompts().isEmpty());
    EXPECT_TRUE(screen()->mask().isEmpty());  // and is whole again once it closes
    bool refreshed = false;
    for (const auto& call : peer.calls()) refreshed = refreshed || call.method == "hotkeyRegisterRefreshMacSide";
    EXPECT_TRUE(refreshed);
}

// Twelve prompts, more than the list shows. Through every key the
// highlighted prompt's row stays wholly in view, and going down the list
// scrolls no further than that: the field's list, below its Send row, and
// the message's, each opened with Up first (to the end and back up, then
// down) and again with Down first after it was closed scrolled down, and a
// search, which takes the highlight back to the first prompt.
TEST_F(ChatScreenTest, AskAiListKeepsTheHighlightInViewThroughWrapsSearchesAndOpenings) {
    auto user = std::make_shared<OrviUser>(*users().orviUser());
    for (int i = 1; i <= 12; ++i)
        user->userPrompts << prompt(QStringLiteral("p%1").arg(i), QStringLiteral("Prompt %1").arg(i));
    users().changeUser(user);
    store("t1", 1000, "🍎");
    open(1, 1);
    activate();
    chat().chatTextController().setText("Some text");
    drainEvents();
    MessageMenuActions& menu = *app->messageMenuActions;
    AskAiPromptList* list = nullptr;
    const auto check = [&](bool goingDown) {
        const int index = askAi().askAiIndex();
        SCOPED_TRACE(index);
        if (index == 0) return;  // the Send row, above the scrolled rows
        auto* scroll = list->findChild<QScrollArea*>();
        const QList<ListMenuButton*> rows = list->promptRows();
        ASSERT_LE(index, rows.size());
        const int top = rows[index - 1]->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        const int bottom = top + rows[index - 1]->height();
        EXPECT_GE(top, 0);
        EXPECT_LE(bottom, scroll->viewport()->height());
        // Scrolled only once the next row no longer fits.
        if (goingDown && index < rows.size() && scroll->verticalScrollBar()->value() > 0) {
            EXPECT_GT(bottom + rows[index]->height(), scroll->viewport()->height());
        }
    };
    const auto press = [&](Qt::Key key, int times) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(list->searchField()->editor(), key);
            check(key == Qt::Key_Down);
        }
    };
    for (const bool forMessage : {false, true}) {
        SCOPED_TRACE(forMessage ? "for a message" : "from the field");
        const int first = forMessage ? 1 : 0;
        for (const bool upFirst : {true, false}) {
            SCOPED_TRACE(upFirst ? "Up first" : "Down first");
            menu.openChatPromptMenu(forMessage, forMessage ? std::optional<QString>("Answer t1") : std::nullopt);
            drainEvents();
            const auto routes = PopupService::routes(window.get());
            ASSERT_EQ(routes.size(), 1);
            list = routes[0]->content()->findChild<AskAiPromptList*>();
            ASSERT_NE(list, nullptr);
            if (upFirst) {
                press(Qt::Key_Up, 1);  // wraps to the last prompt
                EXPECT_EQ(askAi().askAiIndex(), 12);
                press(Qt::Key_Up, 12 - first);
                EXPECT_EQ(askAi().askAiIndex(), first);
            }
            press(Qt::Key_Down, 12 - first);
            EXPECT_EQ(askAi().askAiIndex(), 12);
            if (!upFirst) {
                QTest::keyClicks(list->searchField()->editor(), "Prompt");  // all twelve still match
                drainEvents();
                EXPECT_EQ(askAi().askAiIndex(), 1);
                check(true);
                press(Qt::Key_Down, 7);
            }
            QTest::keyClick(list->searchField()->editor(), Qt::Key_Escape);  // closed scrolled down
            drainEvents();
            EXPECT_FALSE(askAi().getIsAskAiWindowActive());
        }
    }
}

TEST_F(ChatScreenTest, ClipperHolesAndTheSeamPanel) {
    const QSizeF size(708, 472);
    const QPainterPath menu = PromptMenuOffsetClipper::getClip(size);
    EXPECT_FALSE(menu.contains(QPointF(708 - 271 + 130, 472 - 367 + 150)));  // inside the hole
    EXPECT_TRUE(menu.contains(QPointF(708 - 271 - 5, 472 - 367 + 150)));     // left of it
    EXPECT_TRUE(menu.contains(QPointF(708 - 5, 472 - 30)));                  // below-right of it
    const QPainterPath message = AskAiOffsetClipper::getClip(size);
    EXPECT_FALSE(message.contains(QPointF(374, 472 - 305 + 100)));
    EXPECT_TRUE(message.contains(QPointF(240, 472 - 305 + 100)));
    EXPECT_TRUE(message.contains(QPointF(374, 472 - 70)));
    const QPainterPath seam = ChatScreenClipper{}.getClip(size);
    EXPECT_FALSE(seam.contains(QPointF(200, 200)));
    EXPECT_TRUE(seam.contains(QPointF(300, 200)));
    // The inverted corners reach left of the seam along the top and bottom edges.
    EXPECT_TRUE(seam.contains(QPointF(259, 1)));
    EXPECT_TRUE(seam.contains(QPointF(259, 472 - 1)));
    EXPECT_FALSE(seam.contains(QPointF(254, 4)));
    EXPECT_FALSE(seam.contains(QPointF(259, 100)));
}

TEST_F(ChatScreenTest, ASwitchBackReusesTheThreadsRowsAndAKeptThreadIgnoresAnotherThreadsAnswer) {
    store("t1", 1000, "🍎");
    store("t2", 2000, "🚀");
    open(1, 1);
    const QList<MessageWidget*> first = screen()->rows();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(MessageWidget::textOf(first[1]->item()), "Answer t2");
    features().changePageIndex(1, 2);
    settle();
    EXPECT_EQ(MessageWidget::textOf(screen()->rows()[1]->item()), "Answer t1");
    // The answer of the shown thread grows; only its newest row follows.
    shown()->threadItems.last()->messages.first()->messageContents.set("messageContent", "Answer t1, longer");
    chat().notify({"lastMessage"});
    EXPECT_EQ(MessageWidget::textOf(screen()->rows()[1]->item()), "Answer t1, longer");
    EXPECT_EQ(MessageWidget::textOf(first[1]->item()), "Answer t2");
    features().changePageIndex(1, 1);
    settle();
    EXPECT_EQ(screen()->rows(), first);    // the same rows again, not rebuilt
    EXPECT_EQ(first[0]->buildCount(), 1);  // the older row never drawn again
    EXPECT_TRUE(first[1]->isLastRow());
}

TEST_F(ChatScreenTest, DragSelectionNearAnEdgeScrollsBy80Every100ms) {
    VirtualTimeOn time(rootClock);
    VirtualClock& clock = time.clock;
    QList<ThreadItemPtr> items;
    for (int i = 0; i < 40; ++i) {
        const auto owner = i % 2 ? MessageOwner::bot : MessageOwner::user;
        items << makeItem(QString("r%1").arg(i), owner,
                          {makeMessage(QString("m%1").arg(i), owner, {{"messageContent", "Line"}})});
    }
    auto t = makeThread("long", items, "Long", 1000);
    runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    QScrollBar* bar = screen()->messageList()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 400 && bar->value() == bar->maximum(); }));
    drainEvents();
    bar->setValue(0);  // at the oldest end
    drainEvents();
    ASSERT_EQ(bar->value(), 0);
    const int h = window->height();

    screen()->handleListPointerMove(h - 50, h);  // no selected text: nothing
    EXPECT_FALSE(screen()->isAutoscrolling());

    clipboard().selectedMessageText = "Line";
    screen()->handleListPointerMove(h - 50, h);
    EXPECT_TRUE(screen()->isAutoscrolling());
    EXPECT_TRUE(screen()->autoscrollTowardsNewest());
    for (int tick = 1; tick <= 2; ++tick) {
        clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(waitUntil([&] { return bar->value() == 80 * tick; }, 2000));
        EXPECT_EQ(bar->value(), 80 * tick);
    }
    screen()->handleListPointerMove(h / 2, h);  // back in the middle band
    EXPECT_FALSE(screen()->isAutoscrolling());

    screen()->handleListPointerMove(40, h);  // the top band, not at the oldest end
    EXPECT_TRUE(screen()->isAutoscrolling());
    EXPECT_FALSE(screen()->autoscrollTowardsNewest());
    screen()->stopScrolling();  // a release
    // A tick would start its scroll at once, as the clock fires it.
    ASSERT_TRUE(waitUntil([&] { return bar->findChildren<QPropertyAnimation*>().isEmpty(); }));
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(bar->findChildren<QPropertyAnimation*>().isEmpty());
    EXPECT_EQ(bar->value(), 160);
}

TEST_F(ChatScreenTest, AskAiEnterSendsTheTypedTextWithoutOrWithTheHighlightedPrompt) {
    RelayStandIn relay;
    relay.attempts = {RelayStandIn::Attempt{.lines = RelayStandIn::gptStream({"Done"})}};
    FakeIdTokenProvider tokens{"tok"};
    auto user = std::make_shared<OrviUser>(*users().orviUser());
    user->userPrompts = {prompt("p1", "Summarise"), prompt("p2", "Translate", true)};
    users().changeUser(user);
    open(1, 0);
    activate();
    struct Case {
        const char* name;
        int downs;
        QString promptTitle;  // of the sent question; empty: none
    };
    for (const Case& c : std::vector<Case>{{"Enter at once", 0, ""}, {"Down then Enter", 1, "Translate"}}) {
        SCOPED_TRACE(c.name);
        frame()->sidebar()->tabs()[0]->tap();  // a new chat
        settle();
        chat().chatTextController().setText("Bonjour");
        screen()->textField()->sparklesButton()->tap();
        drainEvents();
        auto* list = window->findChild<AskAiPromptList*>();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < c.downs; ++i) QTest::keyClick(list->searchField()->editor(), Qt::Key_Down);
        QTest::keyClick(list->searchField()->editor(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return !shown()->threadItems.isEmpty() && !chat().queryChatElement()->isStreaming &&
                   MessageWidget::textOf(shown()->threadItems.last()) == "Done";
        }));
        const MessageModelPtr question = shown()->threadItems.first()->messages.first();
        EXPECT_EQ(question->messageContents.value("messageContent"), "Bonjour");
        EXPECT_EQ(question->messageContents.value("promptTitle"), c.promptTitle);
        EXPECT_FALSE(askAi().getIsAskAiWindowActive());
    }
}

TEST_F(ChatScreenTest, AnAnswerEndingInACodeBlockShowsItsLastLineWholeAtEveryWidthWithAndWithoutThePanel) {
    registerAppFonts();  // the lines wrap as in the program
    storeCodeAnswer();
    open(1, 1);
    // Every view from the code block up to the list holds it whole: a cut
    // anywhere on the way hides the bottom of its last line.
    const auto expectWhole = [this](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_FALSE(screen()->rows().isEmpty());
        MessageWidget* row = screen()->rows().last();
        ASSERT_NE(row->botBubble(), nullptr);
        const QList<SyntaxCodeBlock*> blocks = row->findChildren<SyntaxCodeBlock*>();
        ASSERT_EQ(blocks.size(), 1);
        SyntaxCodeBlock* block = blocks.first();
        EXPECT_GE(block->height(), block->heightForWidth(block->width())) << "at width " << block->width();
        QWidget* content = screen()->messageList()->widget();
        for (QWidget* holder = block->parentWidget(); holder && holder != content->parentWidget();
             holder = holder->parentWidget()) {
            const QRect inHolder(block->mapTo(holder, QPoint(0, 0)), block->size());
            EXPECT_TRUE(holder->rect().contains(inHolder))
                << holder->metaObject()->className() << " " << holder->objectName().toStdString() << " is "
                << holder->height() << " high, the block ends at " << inHolder.bottom() + 1;
        }
    };
    for (int width : {760, 800, 900, 1100}) {
        SCOPED_TRACE(width);
        features().updateWindowSize(QSizeF(width, 480));
        window->resize(width, 480);
        drainEvents();
        expectWhole("panel closed");
        features().threadSettingVisibilityChange(true);
        drainEvents();
        expectWhole("panel open");
        features().threadSettingVisibilityChange(false);
        drainEvents();
        expectWhole("panel closed again");
    }
    // The answer growing into its code block, one line after another.
    const MessageModelPtr answer = shown()->threadItems.last()->messages.first();
    QString grown = codeAnswerIntro() + "\n\n```rust\n";
    for (const QString& line : codeAnswerCode().split('\n', Qt::SkipEmptyParts)) {
        grown += line + "\n";
        answer->messageContents.set("messageContent", grown);
        chat().notify({"lastMessage"});
        drainEvents();
        expectWhole("growing");
    }
}

// A thread left keeps its rows for a quick return, but a row whose text is
// longer than 20,000 characters becomes a placeholder (its layouts are most
// of what a long answer holds); it is built again when it is shown again.
TEST_F(ChatScreenTest, AThreadLeftLetsGoOfItsLongRowsAndBuildsThemAgainOnReturn) {
    store("t1", 1000, "🍎");
    const QString longAnswer = QString("The beans rest so the gas escapes and the water wets them evenly. ").repeated(320);
    ASSERT_GT(longAnswer.size(), ChatScreen::kReleasedRowLength);
    auto t2 = makeThread(
        "t2",
        {makeItem("q1", MessageOwner::user, {makeMessage("mq1", MessageOwner::user, {{"messageContent", "Why?"}})}),
         makeItem("a1", MessageOwner::bot,
                  {makeMessage("ma1", MessageOwner::bot, {{"messageContent", longAnswer.left(20000)}})}),
         makeItem("q2", MessageOwner::user, {makeMessage("mq2", MessageOwner::user, {{"messageContent", "And?"}})}),
         makeItem("a2", MessageOwner::bot, {makeMessage("ma2", MessageOwner::bot, {{"messageContent", longAnswer}})})},
        "Title t2", 2000);
    runTask(VornHelper().saveThread(t2, VornHelper::kQueryThreads, kUserNo));
    open(1, 1);
    const QList<MessageWidget*> rows = screen()->rows();
    ASSERT_EQ(rows.size(), 4);
    // Every row built: the list scrolled through to its top.
    QScrollBar* bar = screen()->findChild<QScrollArea*>()->verticalScrollBar();
    const auto allBuilt = [&] { return std::all_of(rows.begin(), rows.end(), [](auto* r) { return r->isBuilt(); }); };
    for (int step = 0; step < 400 && !allBuilt(); ++step) {
        bar->setValue(bar->value() - 200);
        drainEvents();
    }
    ASSERT_TRUE(allBuilt());
    // A stored answer that long shows cut, with its "Show all" chip.
    const QString shownBefore = rows[3]->botBubble()->shownMarkdown();
    EXPECT_LT(shownBefore.size(), longAnswer.size());
    EXPECT_TRUE(longAnswer.startsWith(shownBefore));
    EXPECT_NE(rows[3]->botBubble()->showAllChip(), nullptr);
    features().changePageIndex(1, 2);
    settle();
    EXPECT_EQ(MessageWidget::textOf(screen()->rows()[1]->item()), "Answer t1");
    // Only the row longer than 20,000 characters let go of its bubble.
    EXPECT_FALSE(rows[3]->isBuilt());
    EXPECT_EQ(rows[3]->botBubble(), nullptr);
    for (int i : {0, 1, 2}) EXPECT_TRUE(rows[i]->isBuilt()) << i;
    // Back: the same rows, the newest built again as it was shown.
    features().changePageIndex(1, 1);
    settle();
    EXPECT_EQ(screen()->rows(), rows);
    ASSERT_TRUE(rows[3]->isBuilt());
    ASSERT_NE(rows[3]->botBubble(), nullptr);
    EXPECT_EQ(rows[3]->botBubble()->shownMarkdown(), shownBefore);
    EXPECT_NE(rows[3]->botBubble()->showAllChip(), nullptr);
}
