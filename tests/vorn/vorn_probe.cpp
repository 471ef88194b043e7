// A second process for the store tests.
//   vorn_probe <home> hold   opens box "probe", prints "open", then obeys
//                            "put N" (answers "ack N") and "quit" on stdin.
//   vorn_probe <home> loop   opens box "probe" and puts keys 0, 1, 2, ... for
//                            ever, printing "ack N" once each is written.
//   vorn_probe <home> reveal opens box "probe", fills it with 20 threads
//                            (keys "base0".."base19") if they are missing,
//                            then reveals answers into key "t" for ever, one
//                            character more per put (revealText(N) for put
//                            N); after put N with N % 7 == 3 it also puts
//                            key "gone", after N % 7 == 4 removes it again;
//                            then prints "ack N", or "ack N held" while the
//                            process still holds the data file a compaction
//                            has just replaced. Compactions run behind these
//                            writes.
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/run_task.h"
#include "tests/vorn/open_files.h"
#include "tests/vorn/probe_text.h"
#include "vorn/vorn_impl.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 64;
    vorn::VornImpl engine;
    engine.init(QString::fromLocal8Bit(argv[1]));
    std::shared_ptr<vorn::Box<vorn::Value>> box;
    try {
        box = orvina::test::runTask(engine.openBox<vorn::Value>("probe"));
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        std::fflush(stdout);
        return 2;
    }
    const std::string mode = argv[2];
    const QString payload(200, QLatin1Char('p'));
    if (mode == "loop") {
        for (std::int64_t i = 0;; ++i) {
            orvina::test::runTask(box->put(i, payload + QString::number(i)));
            std::printf("ack %lld\n", static_cast<long long>(i));
            std::fflush(stdout);
        }
    }
    if (mode == "reveal") {
        if (!box->get(QStringLiteral("base0"))) {
            std::vector<std::pair<vorn::Key, vorn::Value>> base;
            for (int i = 0; i < 20; ++i) base.emplace_back(QStringLiteral("base%1").arg(i), vorn::test::baseThread(i));
            orvina::test::runTask(box->putAllValues(std::move(base)));
        }
        for (std::int64_t i = 0;; ++i) {
            orvina::test::runTask(box->put(QStringLiteral("t"), vorn::test::revealText(i)));
            if (i % 7 == 3) orvina::test::runTask(box->put(QStringLiteral("gone"), vorn::Value(i)));
            if (i % 7 == 4) orvina::test::runTask(box->deleteKey(QStringLiteral("gone")));
            std::printf("ack %lld%s\n", static_cast<long long>(i),
                        vorn::test::holdsReplacedFile("probe.vorn") ? " held" : "");
            std::fflush(stdout);
        }
    }
    std::printf("open\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("put ", 0) == 0) {
            const long long n = std::stoll(line.substr(4));
            orvina::test::runTask(box->put(static_cast<std::int64_t>(n), payload + QString::number(n)));
            std::printf("ack %lld\n", n);
            std::fflush(stdout);
        } else if (line == "quit") {
            break;
        }
    }
    orvina::test::runTask(box->close());
    return 0;
}
