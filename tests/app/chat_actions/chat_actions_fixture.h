#pragma once

// The main-window chat as the chat actions see it: the registered
// controllers, a signed-in user "A1", the real store in a temporary
// directory, a relay stand-in whose chat provider is a gated stream on a
// second loopback server, and a virtual clock that records every wait.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/engine.h"
#include "platform/window_manager/window_manager.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/query_threads_operations.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/composed_app.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/temporary_store.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/window_manager_slot.h"
#include "tests/support/user_builders.h"
#include "vorn/vorn_impl.h"

namespace orvina::test {

// A virtual clock that also records every wait asked of it, in microseconds.
class RecordingClock final : public platform::Clock {
public:
    qint64 nowMs() const override { return inner.nowMs(); }
    QCoro::Task<> sleepFor(std::chrono::microseconds delay) override {
        sleeps.push_back(delay.count());
        return inner.sleepFor(delay);
    }
    platform::TimerHandle after(std::chrono::microseconds delay, QObject* context, std::function<void()> fn) override {
        return inner.after(delay, context, std::move(fn));
    }
    VirtualClock inner;
    std::vector<qint64> sleeps;
};

// A provider answer that sends its lines in batches: batch 0 at once, each
// later one after open(n) has been called; the answer ends after the last.
// Every later request is answered at once with laterLines.
class GatedStream {
public:
    explicit GatedStream(std::vector<std::vector<std::string>> batches, std::vector<std::string> laterLines = {})
        : _batches(std::move(batches)), _laterLines(std::move(laterLines)) {
        _server.server().Post("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 200;
            if (_requests++ > 0) {
                std::string body;
                for (const auto& l : _laterLines) body += l + "\n";
                res.set_content(body, "text/event-stream");
                return;
            }
            res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
                for (std::size_t i = 0; i < _batches.size(); ++i) {
                    {
                        std::unique_lock lock(_mutex);
                        _cv.wait(lock, [&] { return _closing || int(i) <= _opened; });
                        if (_closing) break;
                    }
                    for (const auto& line : _batches[i]) {
                        const std::string l = line + "\n";
                        if (!sink.write(l.data(), l.size())) return false;
                    }
                }
                sink.done();
                return true;
            });
        });
        _server.start();
    }
    ~GatedStream() {
        {
            std::lock_guard lock(_mutex);
            _closing = true;
        }
        _cv.notify_all();
        _server.stop();
    }
    void open(int batch) {
        {
            std::lock_guard lock(_mutex);
            _opened = std::max(_opened, batch);
        }
        _cv.notify_all();
    }
    std::string url() const { return (_server.baseUrl() + "/stream").toStdString(); }

private:
    LoopbackServer _server;
    std::vector<std::vector<std::string>> _batches;
    std::vector<std::string> _laterLines;
    std::atomic<int> _requests{0};
    std::mutex _mutex;
    std::condition_variable _cv;
    int _opened = 0;
    bool _closing = false;
};

class ChatActionsFixture : public ::testing::Test {
protected:
    ChatActionsFixture() : peer(engine.hostMessenger()) {
        useTemporaryStore();
        peer.listen(channels::kWindowOperation);
        peer.listen(channels::kDataTransfer);
        engine.hostLaunchFinished();
        app = std::make_unique<TestApp>(engine.appMessenger(),
                                        PlatformServices{clock, windowSlot, hotKeySlot, auth, tokens},
                                        [] { return 1200.0; });
        users = app->users.get();
        chat = app->queryChat.get();
        window = app->windowFeatures.get();
        strip = app->swipable.get();
        askAi = app->askAi.get();
        users->changeUser(signedInUserPtr());
        runTask(VornHelper().deleteAllThreads("A1"));
        drainEvents();
        QObject::connect(chat, &Notifier::changed, &ctx,
                         [this](const QStringList& ids) { announcements.push_back(ids); });
        actions = makeQueryChatActions(*app);
    }
    ~ChatActionsFixture() override {
        // An answer still open ends here, while this test's relay can take
        // its usage report: none may reach the next test.
        if (app) chat->streamingStop();
        QTest::qWait(100);
        drainEvents();
        actions.reset();
        app.reset();
    }

    ThreadPtr shown() const { return chat->queryChatElement()->thread; }
    bool streaming() const { return chat->queryChatElement()->isStreaming; }
    ThreadPtr stored(const QString& no) { return runTask(VornHelper().getThread(ThreadNo(no), "A1")); }
    void store(const ThreadPtr& t) { runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, "A1")); }
    // Shows a thread in the chat (stored first when asked).
    void show(const ThreadPtr& t, bool save = true) {
        if (save) store(t);
        chat->changeQueryThreadElement(t);
        strip->updateTargetThreadNo(t->threadNo);
    }
    static QString textOf(const MessageModelPtr& m) { return m->messageContents.value("messageContent"); }
    static MessageModelPtr shownOf(const ThreadItemPtr& item) { return item->messages.at(item->selectedMessageIndex); }
    // Moves virtual time forward and lets the event loop and the network catch up.
    void advance(std::chrono::microseconds by) {
        clock.inner.advance(by);
        drainEvents();
    }
    // Waits for the answer's stream to end, then runs its typing queue dry.
    void settleAnswer() {
        EXPECT_TRUE(waitUntil([&] { return !streaming(); }));
        for (int i = 0; i < 50; ++i) {
            advance(std::chrono::milliseconds(1));
            if (i > 5 && chat->messageFlowText().isEmpty()) break;
        }
        advance(std::chrono::milliseconds(5));
    }
    int lastMessageAnnouncements() const {
        return int(std::count(announcements.begin(), announcements.end(), QStringList{"lastMessage"}));
    }

    RecordingClock clock;
    FakeWindowManager windowManager;
    // The root's window manager: the fake unless a test puts a real one behind it.
    WindowManagerSlot windowSlot{windowManager};
    // The root's hotkey service: none unless a test puts one in.
    HotKeyServiceSlot hotKeySlot;
    FakeAuthService auth;  // nobody signed in
    engine::Engine engine;
    RecordingPeer peer;
    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
    std::unique_ptr<TestApp> app;
    OrviUserController* users = nullptr;
    QueryChatElementController* chat = nullptr;
    WindowFeaturesController* window = nullptr;
    ChatSwipableGridViewController* strip = nullptr;
    AskAiController* askAi = nullptr;
    std::unique_ptr<QueryChatActions> actions;
    std::vector<QStringList> announcements;
    QObject ctx;
};

}  // namespace orvina::test
