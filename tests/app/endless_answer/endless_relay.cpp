// The tests' relay stand-in with a chat provider that never ends: valid gpt
// chunks of --chars characters each (1,000 unless told; 0 sends chunks with
// empty content), written as fast as the reader takes them, until the
// reader goes or --seconds pass. With --emphasis N it sends instead one
// answer of N characters, '*' times N / 2, an 'a' and '_' for the rest (an
// emphasis nobody closes), in chunks of --chars each --delay-ms apart (0:
// all at once), and ends it; with --prose N or --table N the same, of N
// characters of prose or of one long table (tests/support/long_answers.h).
// For measuring the real program
// against an endless answer (measure_endless_answer.py); prints
// "relay <base address>" and, when the stream ends, "provider sent <bytes>
// bytes, <characters> characters in <ms> ms".
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/long_answers.h"
#include "tests/support/relay_stand_in.h"

using namespace orvina::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 120;
    int chars = 1000;
    long long emphasis = 0;
    int delayMs = 0;
    std::optional<AnswerShape> shaped;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::stoi(argv[i + 1]);
        if (std::string(argv[i]) == "--chars") chars = std::stoi(argv[i + 1]);
        if (std::string(argv[i]) == "--emphasis") emphasis = std::stoll(argv[i + 1]);
        if (std::string(argv[i]) == "--delay-ms") delayMs = std::stoi(argv[i + 1]);
        if (std::string(argv[i]) == "--prose" || std::string(argv[i]) == "--table") {
            emphasis = std::stoll(argv[i + 1]);
            shaped = std::string(argv[i]) == "--prose" ? AnswerShape::prose : AnswerShape::table;
        }
    }

    LoopbackServer provider;
    std::atomic<bool> ended{false};
    provider.server().Post("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_chunked_content_provider(
            "text/event-stream", [&, seconds, chars, emphasis, delayMs, shaped](size_t, httplib::DataSink& sink) {
                if (emphasis > 0) {
                    std::string answer;
                    if (shaped) {
                        answer = longAnswer(int(emphasis), *shaped).toStdString();
                    } else {
                        answer = std::string(std::size_t(emphasis / 2), '*');
                        answer += 'a';
                        answer += std::string(std::size_t(emphasis - emphasis / 2 - 1), '_');
                    }
                    std::string body;
                    std::size_t bytes = 0;
                    bool sent = true;
                    for (std::size_t at = 0; sent && at < answer.size(); at += std::size_t(chars)) {
                        body += RelayStandIn::gptStream({answer.substr(at, std::size_t(chars))}).front() + "\n";
                        if (delayMs == 0) continue;
                        sent = sink.write(body.data(), body.size());
                        bytes += body.size();
                        body.clear();
                        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    }
                    body += "data: [DONE]\n";
                    sent = sent && sink.write(body.data(), body.size());
                    bytes += body.size();
                    if (sent) sink.done();
                    std::printf("provider sent %zu bytes, %zu characters\n", bytes, answer.size());
                    std::fflush(stdout);
                    return sent;
                }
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
