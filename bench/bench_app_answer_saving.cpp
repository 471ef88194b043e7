// Bytes the typing queue writes to disk for one answer of 2 K, 20 K and
// 200 K characters, against the answer's own size in UTF-8 (target: at most
// twice it in total), and the peak memory above the start of the run.
//
// Each run drives the real typing loop of a main-chat answer (AnswerStream::type
// into a MainChatAnswer, as an answer's stream does) over the real store in a temporary directory, on virtual time: the whole
// answer is pending at once, the chat is streaming, and the queue reveals it
// at its own pace (the base wait of gpt35 per character) until nothing is
// left; then the stream stops and the queue ends. The thread holds one
// question and the answer. The queue writes the thread when the answer
// starts, the revealed text as pieces every 250 ms, the whole thread at the
// end, and removes the pieces. Bytes written are the process's write()
// bytes (/proc/self/io wchar) from the answer's start until both boxes
// (threads and pieces) have settled, so compactions behind the writes count
// too; the peak is VmHWM, reset before the run. No view is built.
//
// Three texts: "repeated" is one sentence over and over (the earlier
// measurements used it), "prose" is words drawn at random from a list of
// common ones, "random" is random letters, digits and signs (the pieces'
// compression gains least there).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <random>

#include "tests/support/composed_app.h"
#include "engine/engine.h"
#include "main/orvina_app.h"
#include "src/base/error_guard.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/answer_pieces.h"
#include "src/services/store/vorn_helper.h"
#include "src/utils/chat_actions/answer_stream.h"
#include "src/utils/chat_actions/main_chat_answer.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"
#include "vorn/vorn_impl.h"
#include "tests/support/fake_platform.h"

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

enum TextKind { kRepeated, kProse, kRandom };

QString answerText(int length, int kind) {
    QString text;
    text.reserve(length + 64);
    std::mt19937 random(7);
    if (kind == kRepeated) {
        const QString words = QStringLiteral("the grind size changes the extraction time of a shot; ");
        while (text.size() < length) text += (text.size() / 60) % 8 == 7 ? QStringLiteral("\n") : words;
    } else if (kind == kProse) {
        const QStringList words = QStringLiteral(
                                      "the of and to in is that it for on with as was be by this are or at from "
                                      "an not have which you but all can their more one has were will there been "
                                      "water time grind coffee shot pressure extraction bean roast taste milk cup "
                                      "heat minute second change small large better often usually because while "
                                      "when then than also only just very much some many each other into over "
                                      "under after before between through during without again further once "
                                      "brew filter espresso machine temperature degree ratio gram dose yield "
                                      "bitter sour sweet balance acid body flavour aroma fresh stale ground whole")
                                      .split(u' ');
        qsizetype line = 0;
        while (text.size() < length) {
            text += words.at(qsizetype(random() % std::uint32_t(words.size())));
            text += random() % 11 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
            if (text.size() - line > 400 && random() % 5 == 0) {
                text += QStringLiteral("\n\n");
                line = text.size();
            }
        }
    } else {
        const QString signs =
            QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?()[]{}+-*/=<>");
        while (text.size() < length) text += signs.at(qsizetype(random() % std::uint32_t(signs.size())));
    }
    text.truncate(length);
    return text;
}

const char* kindName(int kind) {
    static const char* names[] = {"repeated", "prose", "random"};
    return names[kind];
}

// Waits for every disk task of the box queued so far.
template <class E>
void settle(const QString& name) {
    auto box = test::runTask(vorn::Vorn().openBox<E>(name));
    test::runTask(box->settled());
}

struct Stage {
    // The root's clock: the system's, virtual while an answer is timed.
    test::SwitchableClock clock;
    QTemporaryDir dir;
    engine::Engine engine;
    test::FakePlatform desktop;
    std::unique_ptr<ComposedApp> app;
    const ComposedApp* controllers = nullptr;

    Stage() {
        registerChatAdapters(vorn::Vorn());
        vorn::Vorn().init(dir.path());
        engine.hostLaunchFinished();
        app = std::make_unique<ComposedApp>(engine.appMessenger(), desktop.services(clock), [] { return 1200.0; });
        controllers = app.get();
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
    const int kind = int(state.range(1));
    state.SetLabel(kindName(kind));
    const QString text = answerText(length, kind);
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
        test::VirtualTimeOn time(s.clock);
        auto target = std::make_shared<MainChatAnswer>(
            s.clock, s.controllers->queryChat, s.controllers->users, s.controllers->queryThreads,
            MessagePlace{ThreadNo(no), ItemRefNo("a"), MessageRefNo("am")}, AIModel::gpt35);

        resetPeakMemory();
        const qint64 startKb = procField("status", "VmHWM:");
        const qint64 before = procField("io", "wchar:");
        chat.streamingStart();
        // The stream takes over the chat's pending text, so the answer goes in after.
        auto stream = AnswerStream::claim(s.clock, *s.controllers->newestAnswers, AnswerStream::Chat::main,
                                          std::move(target), AIModel::gpt35, AnswerStream::WhenSuperseded::revealsRest);
        chat.addMessageToFlow(text);
        bool done = false;
        runDetached([](QCoro::Task<> typing, bool& flag) -> QCoro::Task<> {
            co_await std::move(typing);
            flag = true;
        }(AnswerStream::type(std::move(stream)), done));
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
        settle<Thread>(VornHelper::threadBoxName(kUser));
        settle<vorn::Value>(AnswerPieces::boxName(kUser));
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

BENCHMARK(BM_AnswerBytesWritten)
    ->ArgsProduct({{2000, 20000, 200000}, {kRepeated, kProse, kRandom}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
