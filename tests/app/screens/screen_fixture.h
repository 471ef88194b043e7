#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "main/window_parts_made.h"
#include "engine/engine.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "main/orvina_app.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/composed_app.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_window.h"
#include "src/screen/query/side/custom_sidebar.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "src/base/host_channels.h"
#include "tests/support/chat_fixtures.h"
#include "platform/core/clock.h"
#include "src/services/relay/id_token_provider.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/temporary_store.h"
#include "tests/support/user_builders.h"
#include "vorn/vorn_impl.h"

namespace orvina::test {

// The library's registered controllers over a real store, a signed-in user
// "W1" (model Claude Opus, creativity creative) with an empty thread box,
// the host's side of the channels recorded, and a fake window manager.
class ScreenTest : public ::testing::Test {
protected:
    static inline const QString kUserNo = QStringLiteral("W1");

    ScreenTest() : peer(engine.hostMessenger()) {
        useTemporaryStore();
        peer.listen(channels::kWindowOperation);
        peer.listen(channels::kDataTransfer);
        engine.hostLaunchFinished();
        app = std::make_unique<TestApp>(engine.appMessenger(), services(), [] { return 760.0; });
        users().changeUser(
            signedInUserPtr(kUserNo, {menuBarIconSetting(),
                                      {UserSettingType::aiModel, "aiModel", AIModel::claudeOpus},
                                      {UserSettingType::aiCreativity, "aiCreativity", AICreativity::creative}}));
        runTask(VornHelper().deleteAllThreads(kUserNo));
        drainEvents();
    }
    ~ScreenTest() override {
        window.reset();
        drainEvents();
        app.reset();
    }

    OrviUserController& users() const { return *app->users; }
    QueryChatElementController& chat() const { return *app->queryChat; }
    WindowFeaturesController& features() const { return *app->windowFeatures; }
    ChatSwipableGridViewController& attachments() const { return *app->swipable; }
    AskAiController& askAi() const { return *app->askAi; }
    ClipboardController& clipboard() const { return *app->clipboard; }
    const WindowIndexModel& page() const { return *features().windowFeatures.indexModel; }

    // A stored thread with one question and its answer.
    static ThreadPtr store(const QString& no, qint64 time, const QString& emoji, bool visible = true) {
        auto t =
            makeThread(no,
                       {makeItem(no + "-u", MessageOwner::user,
                                 {makeMessage(no + "-mu", MessageOwner::user, {{"messageContent", "Question " + no}})}),
                        makeItem(no + "-b", MessageOwner::bot,
                                 {makeMessage(no + "-mb", MessageOwner::bot, {{"messageContent", "Answer " + no}})})},
                       "Title " + no, time);
        t->threadEmoji = emoji;
        t->threadSideVisibility = visible;
        runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
        return t;
    }
    static ThreadPtr read(const QString& no) { return runTask(VornHelper().getThread(ThreadNo(no), kUserNo)); }

    // Five stored threads; "t3" is hidden from the side bar. Newest first by
    // activity: t5, t4, t3 (hidden), t2, t1.
    static void storeFive() {
        store("t1", 1000, "🍎");
        store("t2", 2000, "🚀");
        store("t3", 3000, "🌙", false);
        store("t4", 4000, "🎨");
        store("t5", 5000, "📚");
    }

    // A stored thread "code" whose answer runs on into a code block of nine
    // long lines, which wrap in the chat's column.
    static QString codeAnswerIntro() {
        return QString("The store keeps each box as a file of checksummed frames. ").repeated(4);
    }
    static QString codeAnswerCode() {
        QString code;
        for (int i = 0; i < 9; ++i)
            code +=
                QString(
                    "let value%1 = store.read(\"box-%1\").frames().filter(|f| f.checksum_ok()).count(); // line %1\n")
                    .arg(i);
        return code;
    }
    static ThreadPtr storeCodeAnswer() {
        auto t = makeThread(
            "code",
            {makeItem("code-u", MessageOwner::user,
                      {makeMessage("code-mu", MessageOwner::user, {{"messageContent", "Show me the count."}})}),
             makeItem(
                 "code-b", MessageOwner::bot,
                 {makeMessage("code-mb", MessageOwner::bot,
                              {{"messageContent", codeAnswerIntro() + "\n\n```rust\n" + codeAnswerCode() + "```"}})})},
            "Code", 1000);
        runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
        return t;
    }

    // A stored thread "long" of the given number of turns, newest activity,
    // whose answers differ in length and shape (one to four paragraphs, now
    // and then a code block), so their rows differ in height. Question i
    // reads "Question i: ...".
    static ThreadPtr storeLongThread(int turns) {
        QList<ThreadItemPtr> items;
        for (int i = 0; i < turns; ++i) {
            const bool isUser = i % 2 == 0;
            const QString ref = QStringLiteral("long-%1").arg(i);
            const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
            QString text;
            if (isUser) {
                text = QStringLiteral("Question %1: how long should the beans rest after roasting?").arg(i);
            } else {
                for (int p = 0; p <= i % 4; ++p)
                    text += QString("Resting lets the gas escape, so the water reaches the grounds evenly. ")
                                .repeated(1 + (i + p) % 3) +
                            QStringLiteral("\n\n");
                if (i % 7 == 1) text += QStringLiteral("```\nrest(beans, days = %1)\nbrew(beans)\n```\n").arg(i);
            }
            items << makeItem(ref, owner, {makeMessage(ref + "-m", owner, {{"messageContent", text}})});
        }
        auto t = makeThread("long", items, "Long", 9000);
        t->threadEmoji = QStringLiteral("☕");
        runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
        return t;
    }

    // Opens the main window's screen, shown on the chat page, and waits for its first build from the store.
    QueryWindow* open(int page = 1, int sub = 0) {
        features().setQueryWindow(page, true, sub);
        window = std::make_unique<QueryWindow>(mainWindowParts(*app));
        window->resize(760, 480);
        window->show();
        settle();
        return window.get();
    }
    QueryWindowBuilder* frame() const { return window->builder(); }
    // Lets the frame read the store again after a change and apply it.
    void settle() {
        drainEvents();
        const int before = frame() ? frame()->appliedBuilds() : 0;
        frame()->rebuild();
        EXPECT_TRUE(waitUntil([&] { return frame()->appliedBuilds() > before; }));
        drainEvents();
    }

    // The root's clock: the system's, or a test's virtual one (VirtualTimeOn).
    SwitchableClock& rootClock = programRootClock();
    // The desktop's services of the test's root.
    PlatformServices services() { return {rootClock, wm, hotKeySlot, auth, idTokens}; }

    FakeWindowManager wm;
    // The root's hotkey service: none unless a test puts one in.
    HotKeyServiceSlot hotKeySlot;
    FakeAuthService auth;  // nobody signed in
    AuthServiceIdTokenProvider idTokens{auth};
    engine::Engine engine;
    RecordingPeer peer;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<QueryWindow> window;
};

}  // namespace orvina::test
