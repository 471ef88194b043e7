// The window-event middleware against the fake window manager, the real
// clipboard of the offscreen platform and a real box store.

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "main/window_parts_made.h"
#include "main/middle_ware.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/components/save_notice.h"
#include "src/services/store/save_status.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/task_outcome.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class MiddleWareTest : public LaunchFixture {
protected:
    MiddleWareTest() {
        runTask(VornHelper(nullptr, &store).initVorn());
        users().changeUser(std::make_shared<OrviUser>(backendUser()));
        app->isLogged->updateIsLogged(true);
        middleWare = std::make_unique<MiddleWare>(
            middleWareParts(*app), [](OrviUserPtr) {}, MainArea::ScreenFactory{}, &store);
        drainEvents();
        peer.clear();
    }
    ~MiddleWareTest() override {
        middleWare.reset();
        drainEvents();
    }
    WindowFeaturesController& features() { return *app->windowFeatures; }
    OrviUserController& users() { return *app->users; }
    LocalSizePositionSettings stored() {
        auto saved = runTaskOutcome(VornHelper(nullptr, &store).getLocalSizePositionSettings());
        return saved.value && *saved.value ? **saved.value : LocalSizePositionSettings{};
    }
    int hideWindowSends() const {
        int n = 0;
        for (const auto& c : peer.calls()) n += c.method == "hideWindow";
        return n;
    }

    std::unique_ptr<MiddleWare> middleWare;
};

}  // namespace

TEST_F(MiddleWareTest, MovesAreSavedForTheShownWindowAndTheSizeOnlyForTheMainWindow) {
    const struct {
        const char* name;
        std::function<void()> show;
        bool queryMoves, quickMoves, sizeKept;
    } cases[] = {
        {"main window", [&] { features().setQueryWindow(1, true); }, true, false, true},
        {"quick window", [&] { features().setQuickWindow(true, WindowType::quickWindowShort); }, false, true, false},
        {"listening window", [&] { features().setListeningWindow(users().orviUser(), ListeningScreenCreator::direct); },
         false, false, false},
    };
    double x = 100;
    for (const auto& c : cases) {
        c.show();
        const LocalSizePositionSettings before = features().localSizePositionSettings;
        window.pos = QPointF(x, x + 1);
        window.windowSize = QSizeF(x + 800, x + 500);
        emit window.moved();
        drainEvents(20);  // the move is handled from the event loop
        ASSERT_TRUE(waitUntil([&] {
            return stored().queryX == features().localSizePositionSettings.queryX &&
                   stored().quickX == features().localSizePositionSettings.quickX;
        })) << c.name;
        const LocalSizePositionSettings after = features().localSizePositionSettings;
        EXPECT_EQ(after.queryX == x, c.queryMoves) << c.name;
        EXPECT_EQ(after.quickX == x, c.quickMoves) << c.name;
        if (!c.queryMoves) {
            EXPECT_EQ(after.queryX, before.queryX) << c.name;
        }
        if (!c.quickMoves) {
            EXPECT_EQ(after.quickX, before.quickX) << c.name;
        }

        emit window.resized();
        drainEvents(20);
        // A quick or listening window's own size never becomes the main window's.
        EXPECT_EQ(features().localSizePositionSettings.queryWidth == x + 800, c.sizeKept) << c.name;
        EXPECT_EQ(stored().queryWidth, features().localSizePositionSettings.queryWidth) << c.name;
        x += 10;
    }
}

TEST_F(MiddleWareTest, SwitchingBetweenTheMainAndTheQuickWindowKeepsEachOnesPlaceAndSize) {
    // The window reports its moves and resizes while the commands run, before
    // the new window type is set (as a shown Qt window does).
    window.reportsGeometryAtOnce = true;
    features().setQueryWindow(1, true);
    drainEvents(20);
    const LocalSizePositionSettings main = features().localSizePositionSettings;
    features().setQuickWindow(true, WindowType::quickWindowShort);
    drainEvents(20);
    features().setQueryWindow(1, true);
    drainEvents(20);
    const LocalSizePositionSettings after = features().localSizePositionSettings;
    EXPECT_EQ(QSizeF(after.queryWidth, after.queryHeight), QSizeF(main.queryWidth, main.queryHeight));
    EXPECT_EQ(QPointF(after.queryX, after.queryY), QPointF(main.queryX, main.queryY));
    EXPECT_EQ(window.windowSize, QSizeF(main.queryWidth, main.queryHeight));
    EXPECT_EQ(window.pos, QPointF(main.queryX, main.queryY));
    ASSERT_TRUE(waitUntil([&] { return stored().queryWidth == main.queryWidth && stored().queryX == main.queryX; }));
}

// While the chat is not being saved the main window says so at its top;
// the notice goes once saving works again.
TEST_F(MiddleWareTest, TheMainWindowShowsTheSaveNoticeWhileTheChatIsNotSaved) {
    features().setQueryWindow(1, true);
    drainEvents();
    auto* notice = middleWare->findChild<SaveNotice*>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isHidden());
    SaveStatus::instance().failed(SaveStatus::Subject::Chat, "the disk is full");
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), "This chat is not being saved: the disk is full");
    SaveStatus::instance().succeeded(SaveStatus::Subject::Chat);
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(MiddleWareTest, ADismissedQuickWindowThatLosesTheFocusHidesTheApplicationOnce) {
    features().setQuickWindow(true, WindowType::quickWindowShort);
    features().setQuickWindow(false, WindowType::quickWindowShort);
    drainEvents();
    peer.clear();
    emit window.blurred();
    drainEvents();
    EXPECT_EQ(hideWindowSends(), 1);

    // The main window: blur and focus follow its focus flag, no hideWindow.
    features().setQueryWindow(1, true);
    drainEvents();
    peer.clear();
    emit window.blurred();
    EXPECT_FALSE(features().isQueryWindowFocused);
    emit window.focused();
    EXPECT_TRUE(features().isQueryWindowFocused);
    features().setQueryWindow(1, false);
    emit window.blurred();
    drainEvents();
    EXPECT_EQ(hideWindowSends(), 0);
}

TEST_F(MiddleWareTest, CopiesAreNotedOnlyWhileTheMainWindowIsShown) {
    auto& clipboard = *app->clipboard;
    QClipboard* system = QApplication::clipboard();
    features().setQueryWindow(1, true);
    system->setText("copied in another program");
    ASSERT_TRUE(waitUntil([&] { return clipboard.clipboardText == "copied in another program"; }));

    auto* image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    system->setMimeData(image);
    ASSERT_TRUE(waitUntil([&] { return clipboard.clipboardText.isEmpty(); }));

    for (auto hide :
         std::vector<std::function<void()>>{[&] { features().setQueryWindow(1, false); },
                                            [&] { features().setQuickWindow(true, WindowType::quickWindowShort); }}) {
        clipboard.updateClipboard("kept");
        hide();
        system->setText("not for us");
        drainEvents(20);
        EXPECT_EQ(clipboard.clipboardText, "kept");
    }
}

TEST_F(MiddleWareTest, TheCloseControlDoesNothing) {
    EXPECT_TRUE(window.preventClose);
    features().setQueryWindow(1, true);
    emit window.closeRequested();
    drainEvents();
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_FALSE(window.log.contains("destroy()"));
}
