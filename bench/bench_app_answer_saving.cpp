// Bytes the typing queue writes to disk for one answer of 2 K, 20 K and
// 200 K characters, against the answer's own size (target: at most twice
// it in total), and the peak memory above the start of the run.
//
// Each run drives the real typing queue (QueryChatActions::messageFlowStart)
// over the real store in a temporary directory, on virtual time: the whole
// answer is pending at once, the chat is streaming, and the queue reveals it
// at its own pace (the base wait of gpt35 per character) until nothing is
// left; then the stream stops and the queue ends. The thread holds one
// question and the answer. Bytes written are the process's write() bytes
// (/proc/self/io wchar) over the run, so the store's compactions count too;
// the peak is VmHWM, reset before the run. No view is built.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "engine/engine.h"
#include "main/orvina_app.h"
#include "src/base/error_guard.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"
#include "vorn/vorn_impl.h"

using namespace orvina;

namespace {

const QString kUser = QStringLiteral("B1");

// A field of /proc/self/<file> ("wchar:", "VmHWM:"), as a number.
qint64 procField(const char* file, const QByteArray& name) {
    QFile f(QStringLiteral("/proc/self/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

void resetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Prose of the given length, lines of about 60 characters.
QString answerText(int length) {
    const QString words = QStringLiteral("the grind size changes the extraction time of a shot; ");
    QString text;
    text.reserve(length);
    while (text.size() < length) text += (text.size() / 60) % 8 == 7 ? QStringLiteral("\n") : words;
    text.truncate(length);
    return text;
}

struct Stage {
    QTemporaryDir dir;
    engine::Engine engine;
    const AppControllers* controllers = nullptr;

    Stage() {
        registerChatAdapters(vorn::Vorn());
        vorn::Vorn().init(dir.path());
        engine.hostLaunchFinished();
        controllers = &composeApp(engine.appMessenger(), [] { return 1200.0; });
        auto user = std::make_shared<OrviUser>();
        user->userNo = kUser;
        user->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)}};
        controllers->users->changeUser(user);
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

void BM_AnswerBytesWritten(benchmark::State& state) {
    Stage& s = stage();
    QueryChatElementController& chat = *s.controllers->queryChat;
    const int length = int(state.range(0));
    const QString text = answerText(length);
    qint64 written = 0;
    qint64 peakAboveStartKb = 0;
    int run = 0;
    for (auto _ : state) {
        const QString no = QStringLiteral("bench-%1-%2").arg(length).arg(run++);
        const ThreadPtr thread = test::makeThread(
            no, {test::makeItem("q", MessageOwner::user,
                                {test::makeMessage("qm", MessageOwner::user, {{"messageContent", "Why?"}})}),
                 test::makeItem("a", MessageOwner::bot,
                                {test::makeMessage("am", MessageOwner::bot, {{"messageContent", ""}})})});
        thread->threadAIModel = AIModel::gpt35;
        test::runTask(VornHelper().saveThread(thread, VornHelper::kQueryThreads, kUser));
        chat.changeQueryThreadElement(thread);
        QueryChatActions actions(*s.controllers);

        test::ScopedVirtualClock time;
        resetPeakMemory();
        const qint64 startKb = procField("status", "VmHWM:");
        const qint64 before = procField("io", "wchar:");
        chat.streamingStart();
        chat.addMessageToFlow(text);
        bool done = false;
        runDetached([](QCoro::Task<> queue, bool& flag) -> QCoro::Task<> {
            co_await std::move(queue);
            flag = true;
        }(actions.messageFlowStart(no, "a", "am", AIModel::gpt35), done));
        // The queue's timers fire in order; a store write it awaits completes
        // on the store's worker, so the loop waits for events between them.
        while (!done) {
            if (!chat.messageFlowText().isEmpty() || time.clock.pendingTimers() > 0) {
                if (chat.messageFlowText().isEmpty() && chat.queryChatElement()->isStreaming) chat.streamingStop();
                if (time.clock.pendingTimers() > 0) time.clock.runAll(1);
            } else if (chat.queryChatElement()->isStreaming) {
                chat.streamingStop();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        test::drainEvents();
        written += procField("io", "wchar:") - before;
        peakAboveStartKb = std::max(peakAboveStartKb, procField("status", "VmHWM:") - startKb);
        chat.setNewChat();
    }
    const double perAnswer = double(written) / double(state.iterations());
    state.counters["bytes_written"] = perAnswer;
    state.counters["answer_utf8_bytes"] = double(text.toUtf8().size());
    state.counters["written_to_answer_ratio"] = perAnswer / double(text.toUtf8().size());
    state.counters["peak_mb_above_start"] = double(peakAboveStartKb) / 1024.0;
}

}  // namespace

BENCHMARK(BM_AnswerBytesWritten)->Arg(2000)->Arg(20000)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
