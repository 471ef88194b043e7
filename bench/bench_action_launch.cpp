// "Orvina --action=NAME" handing its action to the running program, against
// the least any second launch costs.
//
// A SingleInstance listener in this process stands for the running program
// (its socket in a temporary runtime folder); the action counts as done when
// the listener has the launch's arguments. "OrvinaAction" starts the real
// Orvina entry point with --action=quick-chat (it hands the action over
// before Qt is loaded: it sends its arguments and waits for the running
// program's answer) and times from the start to the action taken and the
// program gone. "BareClient" starts this benchmark again as a bare
// QCoreApplication that connects to the same socket and exits, timed from
// the start to the program gone. Both sides start a process from the same
// folder with the same environment, timed the same way on this event loop.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/single_instance/single_instance.h"
#include "tests/support/qt_wait.h"

#ifndef ORVINA_PROGRAM
#define ORVINA_PROGRAM "Orvina"
#endif

using orvina::test::waitUntil;

namespace {

std::map<std::string, std::vector<double>> gMs;
QTemporaryDir* gRuntime = nullptr;
orvina::platform::SingleInstance* gRunning = nullptr;
int gActions = 0;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void launch(benchmark::State& state, const std::string& name, const QString& program, const QStringList& arguments,
            bool countsAction) {
    for (auto _ : state) {
        const int before = gActions;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), gRuntime->path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(program, arguments);
        const bool done =
            waitUntil([&] { return p.state() == QProcess::NotRunning && (!countsAction || gActions > before); }, 10000);
        const double ms = t.nsecsElapsed() / 1e6;
        if (!done || p.exitCode() != 0) {
            state.SkipWithError("the launch did not finish");
            return;
        }
        gMs[name].push_back(ms);
    }
}

void BM_OrvinaAction(benchmark::State& state) {
    launch(state, "OrvinaAction", QStringLiteral(ORVINA_PROGRAM), {QStringLiteral("--action=quick-chat")}, true);
}

void BM_BareClient(benchmark::State& state) {
    launch(state, "BareClient", QCoreApplication::applicationFilePath(),
           {QStringLiteral("--bare-client"), gRunning->socketPath()}, false);
}

// The peer: a QCoreApplication that connects to the socket and exits.
int bareClient(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[2]));
    return socket.waitForConnected(1000) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--bare-client") == 0) return bareClient(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    gRuntime = &runtime;
    orvina::platform::SingleInstance running(runtime.path() + QStringLiteral("/orvina.instance"));
    if (!running.listen()) {
        std::printf("bench_action_launch: cannot listen at %s\n", qPrintable(running.socketPath()));
        return 1;
    }
    gRunning = &running;
    QObject::connect(&running, &orvina::platform::SingleInstance::activated, [](const QStringList& arguments) {
        if (arguments.contains(QStringLiteral("--action=quick-chat"))) ++gActions;
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ActionLaunch/OrvinaAction", BM_OrvinaAction)
        ->Iterations(25)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ActionLaunch/BareClient", BM_BareClient)
        ->Iterations(25)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double orvina = median(gMs["OrvinaAction"]), bare = median(gMs["BareClient"]);
    std::printf(
        "\nLaunch to action done, median of 25: Orvina --action %.1f ms (target <= 150 ms), bare "
        "QCoreApplication client %.1f ms: %.2fx (target <= 2x)\n",
        orvina, bare, bare > 0 ? orvina / bare : 0.0);
    return 0;
}
