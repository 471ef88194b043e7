// The tests' relay stand-in with a chat provider that never ends: valid gpt
// chunks of --chars characters each (1,000 unless told; 0 sends chunks with
// empty content), written as fast as the reader takes them, until the
// reader goes or --seconds pass. For measuring the real program
// against an endless answer (measure_endless_answer.py); prints
// "relay <base address>" and, when the stream ends, "provider sent <bytes>
// bytes, <characters> characters in <ms> ms".
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/relay_stand_in.h"

using namespace orvina::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 120;
    int chars = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::stoi(argv[i + 1]);
        if (std::string(argv[i]) == "--chars") chars = std::stoi(argv[i + 1]);
    }

    LoopbackServer provider;
    std::atomic<bool> ended{false};
    provider.server().Post("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_chunked_content_provider("text/event-stream", [&, seconds, chars](size_t, httplib::DataSink& sink) {
            const std::string text(std::size_t(chars), 'a');
            const std::string line = RelayStandIn::gptStream({text}).front() + "\n";
            const auto start = std::chrono::steady_clock::now();
            const auto until = start + std::chrono::seconds(seconds);
            long long bytes = 0;
            long long characters = 0;
            bool open = true;
            while (open && std::chrono::steady_clock::now() < until) {
                std::string batch;
                for (int i = 0; i < 64; ++i) batch += line;
                open = sink.write(batch.data(), batch.size());
                if (open) {
                    bytes += static_cast<long long>(batch.size());
                    characters += 64LL * chars;
                }
            }
            if (open) {
                const std::string done = "data: [DONE]\n";
                sink.write(done.data(), done.size());
                sink.done();
            }
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::printf("provider sent %lld bytes, %lld characters in %lld ms\n", bytes, characters,
                        static_cast<long long>(ms.count()));
            std::fflush(stdout);
            ended = true;
            return open;
        });
    });
    provider.start();

    RelayStandIn relay;
    relay.relayModel = "\"gpt35\"";
    relay.chatEndpoint = provider.baseUrl().toStdString() + "/endless";
    std::printf("relay %s\n", relay.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    // Runs until killed.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
