// A program that is still recording when it ends, as Orvina is when it is
// quit with the microphone on: its stream is held by an object made before
// the application and destroyed after main returns, as the program's root
// is. Prints "recording" once samples have come and then ends through its
// event loop; its exit code is 0 unless the teardown fails (3: no input).
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "platform/recorder/audio_system.h"

namespace {

// Made before main, so it goes after everything made later (Qt Multimedia's
// process-wide state among them).
std::unique_ptr<orvina::platform::AudioInputStream> gHeld;
std::size_t gSamples = 0;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    orvina::platform::AudioSystem* audio = orvina::platform::audioSystem();
    if (!audio || !audio->hasInput()) return 3;
    gHeld = audio->makeInput();
    const std::string error =
        gHeld->start(44100, 2, 50'000, [](const std::int16_t*, std::size_t count) { gSamples += count; }, {});
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (gSamples == 0) return;
        std::puts("recording");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll.start(20);
    QTimer::singleShot(10'000, &app, [] { QCoreApplication::exit(4); });
    return app.exec();
}
