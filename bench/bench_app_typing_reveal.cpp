// The typing queue's work for one revealed character in a thread of 200
// turns: the text set into the shown answer, the "lastMessage" announcement
// and the awaited store write of the whole thread. Prints the time per
// character as the caller waits for it (the write included, wherever the
// store runs it) and the CPU time the event-loop thread spends on it, with
// the ratio of the latter to the 0.25 ms a character may take of the loop.
// A second benchmark times the same pass without the store write.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <time.h>

#include "tests/support/composed_app.h"
#include "engine/engine.h"
#include "platform/core/clock.h"
#include "main/orvina_app.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "src/utils/chat_actions/main_chat_answer.h"
#include "src/base/host_channels.h"
#include "tests/support/chat_fixtures.h"
#include "vorn/vorn_impl.h"
#include "tests/support/fake_platform.h"

#include <qcoro/qcorotask.h>

using namespace orvina;

namespace {

constexpr double kEventLoopTargetMs = 0.25;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <class T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// 199 turns of questions and answers of about 40 words, then an empty answer.
ThreadPtr thread200(const QString& no) {
    const QString question = QStringLiteral(
        "How does the grind size change the extraction time of an espresso shot, and why does a finer grind taste "
        "more bitter when the water temperature stays the same?");
    const QString answer = QStringLiteral(
        "A finer grind exposes more surface to the water and slows its flow, so more compounds dissolve; past the "
        "sweet spot the late, bitter ones dominate the cup. Café owners in Zürich agree ☕ and tune it daily.");
    QList<ThreadItemPtr> items;
    for (int i = 0; i < 200; ++i) {
        const bool isUser = i % 2 == 0;
        const QString ref = QStringLiteral("ref-%1").arg(i);
        const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
        const QString text = i == 199 ? QString() : (isUser ? question : answer);
        items.append(test::makeItem(ref, owner, {test::makeMessage(ref + "-m", owner, {{"messageContent", text}})}));
    }
    return test::makeThread(no, std::move(items));
}

// The controllers, the store in a temporary directory and the shown,
// stored thread; made once for every run of the benchmark.
struct Setup {
    platform::SystemClock clock;  // the root's
    QTemporaryDir dir;
    engine::Engine engine;
    test::FakePlatform desktop;
    std::unique_ptr<ComposedApp> app;
    QueryChatElementController* chat = nullptr;
    std::shared_ptr<MainChatAnswer> answer;
    ThreadPtr thread;

    Setup() {
        registerChatAdapters(vorn::Vorn());
        vorn::Vorn().init(dir.path());
        engine.hostLaunchFinished();
        app = std::make_unique<ComposedApp>(engine.appMessenger(), desktop.services(clock), [] { return 1200.0; });
        const ComposedApp& controllers = *app;
        OrviUserController& users = *controllers.users;
        auto user = std::make_shared<OrviUser>();
        user->userNo = "B1";
        user->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)}};
        users.changeUser(user);
        chat = controllers.queryChat.get();
        thread = thread200("bench");
        const MessagePlace place{ThreadNo("bench"), ItemRefNo(thread->threadItems.last()->messagesRefNo),
                                 MessageRefNo(thread->threadItems.last()->messages.last()->messageSubRefNo)};
        answer = std::make_shared<MainChatAnswer>(controllers.platform.clock, controllers.queryChat, controllers.users,
                                                  controllers.queryThreads, place, AIModel::gpt35);
        await(VornHelper().saveThread(thread, VornHelper::kQueryThreads, "B1"));
        chat->changeQueryThreadElement(thread);
    }
};

Setup& shared() {
    static Setup setup;
    return setup;
}

void BM_RevealOneCharacter_200Turns(benchmark::State& state) {
    Setup& setup = shared();
    QueryChatElementController& chat = *setup.chat;
    MainChatAnswer& target = *setup.answer;
    const ThreadPtr thread = setup.thread;
    const ItemRefNo turnRef(thread->threadItems.last()->messagesRefNo);
    const MessageRefNo messageRef(thread->threadItems.last()->messages.last()->messageSubRefNo);
    BasicThreadFunctions functions;
    QString answer;
    double loopMs = 0;
    for (auto _ : state) {
        answer += QChar(char16_t(u'a' + answer.size() % 26));
        if (answer.size() > 2000) answer.clear();
        const double before = threadCpuMs();
        // One pass of the typing queue without its waits.
        if (auto shown =
                functions.threadMessageTextSetter(chat.queryChatElement()->thread, 1, turnRef, messageRef, answer))
            chat.changeQueryThreadElement(shown, QStringLiteral("lastMessage"));
        const bool found = await(target.store(answer));
        loopMs += threadCpuMs() - before;
        if (!found) state.SkipWithError("answer message not found");
    }
    const double perChar = loopMs / double(state.iterations());
    state.counters["event_loop_ms_per_char"] = perChar;
    state.counters["loop_to_target_ratio"] = perChar / kEventLoopTargetMs;
}

// The same pass without the store write: what revealing costs the loop by
// itself (the text set and the "lastMessage" announcement).
void BM_RevealOneCharacter_200Turns_WithoutStoreWrite(benchmark::State& state) {
    Setup& setup = shared();
    QueryChatElementController& chat = *setup.chat;
    const ThreadPtr thread = setup.thread;
    const ItemRefNo turnRef(thread->threadItems.last()->messagesRefNo);
    const MessageRefNo messageRef(thread->threadItems.last()->messages.last()->messageSubRefNo);
    BasicThreadFunctions functions;
    QString answer;
    double loopMs = 0;
    for (auto _ : state) {
        answer += QChar(char16_t(u'a' + answer.size() % 26));
        if (answer.size() > 2000) answer.clear();
        const double before = threadCpuMs();
        if (auto shown =
                functions.threadMessageTextSetter(chat.queryChatElement()->thread, 1, turnRef, messageRef, answer))
            chat.changeQueryThreadElement(shown, QStringLiteral("lastMessage"));
        loopMs += threadCpuMs() - before;
    }
    const double perChar = loopMs / double(state.iterations());
    state.counters["event_loop_ms_per_char"] = perChar;
    state.counters["loop_to_target_ratio"] = perChar / kEventLoopTargetMs;
}

}  // namespace

BENCHMARK(BM_RevealOneCharacter_200Turns_WithoutStoreWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RevealOneCharacter_200Turns)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
