#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/console.h"
#include "platform/core/module_loader.h"
#include "platform/recorder/aac_file_writer.h"
#include "platform/recorder/audio_recorder.h"
#include "platform/recorder/audio_system.h"

namespace orvina::platform {

namespace {

constexpr double kSilenceDb = -160.0;
constexpr qint64 kBufferUs = 50'000;

// The audio system, or the failure that says why there is none.
AudioSystem& system() {
    AudioSystem* found = audioSystem();
    if (!found) throw RecorderError("the audio module could not be loaded");
    return *found;
}

// Reads the default input as 16-bit PCM and hands it to the encoder as it
// arrives. Echo cancellation, noise suppression and gain control are never
// switched on: Qt's input applies none of them.
class LinuxAudioRecorder final : public AudioRecorder {
public:
    ~LinuxAudioRecorder() override { finishNow(); }

    bool hasPermission() override {
        AudioSystem* found = audioSystem();
        return found && found->hasInput();
    }

    QCoro::Task<> start(QString path, RecordingSettings settings) override {
        finishNow();
        std::unique_ptr<AudioInputStream> input = system().makeInput();
        _channels = settings.channels;
        _failed = false;
        _peak = 0;
        // A short buffer: what the sound server still holds when the
        // recording stops is lost, and the level follows the voice closely.
        const std::string error = input->start(
            settings.sampleRate, settings.channels, kBufferUs,
            [this](const std::int16_t* samples, std::size_t count) { take(samples, count); },
            [this] { _failed = true; });
        if (!error.empty()) throw RecorderError(error);
        // Opened once the input is there: a recording that cannot start
        // leaves no file. Samples come on the event loop, after this.
        try {
            _writer.open(path, settings.sampleRate, settings.channels, settings.bitRate);
        } catch (...) {
            input.reset();
            throw;
        }
        _writing = true;
        _input = std::move(input);
        co_return;
    }

    QCoro::Task<> stop() override {
        finishNow();
        co_return;
    }

    bool isRecording() const override { return _input != nullptr; }

    std::optional<double> currentAmplitudeDb() override {
        if (_failed) return std::nullopt;
        if (!_input) return kSilenceDb;
        const int peak = std::exchange(_peak, 0);
        if (peak <= 0) return kSilenceDb;
        return std::max(kSilenceDb, 20.0 * std::log10(double(peak) / 32768.0));
    }

private:
    void take(const std::int16_t* samples, std::size_t count) {
        if (!_writing) return;
        const std::size_t frames = count / std::size_t(_channels);
        if (frames == 0) return;
        for (std::size_t i = 0; i < frames * std::size_t(_channels); ++i)
            _peak = std::max(_peak, std::abs(int(samples[i])));
        try {
            _writer.write(samples, frames);
        } catch (const RecorderError& e) {
            Console::print(QStringLiteral("Recording failed: ") + QString::fromUtf8(e.what()));
            _failed = true;
            finishNow();
        }
    }

    void finishNow() {
        // Taken out first: the input hands on what it still holds while it stops.
        if (_input) {
            _input->stop();
            _input.reset();
        }
        _writing = false;
        try {
            _writer.finish();
        } catch (const RecorderError& e) {
            Console::print(QStringLiteral("Recording could not be finished: ") + QString::fromUtf8(e.what()));
        }
    }

    std::unique_ptr<AudioInputStream> _input;
    AacFileWriter _writer;
    bool _writing = false;  // the writer is open for the running input
    int _channels = 2;
    int _peak = 0;
    bool _failed = false;
};

// The module's player is made at the first play: making it can block while
// the sound server lacks what the media backend needs, and the recorder
// controller, which owns a player, is made at start-up.
class LinuxAudioPlayer final : public AudioPlayer {
public:
    void play(const QString& path, double volume) override {
        ensurePlayer();
        const std::string error = _player->play(path, volume);
        if (!error.empty()) throw RecorderError(error);
    }
    void stop() override {
        if (_player) _player->stop();
    }
    PlayerState state() const override {
        if (!_player) return PlayerState::stopped;
        switch (_player->state()) {
        case AudioFilePlayer::State::playing: return PlayerState::playing;
        case AudioFilePlayer::State::paused: return PlayerState::paused;
        default: return PlayerState::stopped;
        }
    }
    qint64 positionMs() const override { return _player ? _player->positionMs() : 0; }
    qint64 durationMs() const override { return _player ? _player->durationMs() : 0; }

private:
    void ensurePlayer() {
        if (_player) return;
        QPointer<LinuxAudioPlayer> self(this);
        _player = system().makePlayer({[self] {
                                           if (self) emit self->positionChanged(self->positionMs());
                                       },
                                       [self] {
                                           if (self) emit self->durationChanged(self->durationMs());
                                       },
                                       [self] {
                                           if (self) emit self->stateChanged(self->state());
                                       }});
    }

    std::unique_ptr<AudioFilePlayer> _player;
};

class LinuxAudioBackend final : public AudioBackend {
public:
    std::unique_ptr<AudioRecorder> makeRecorder() override { return std::make_unique<LinuxAudioRecorder>(); }
    std::unique_ptr<AudioPlayer> makePlayer() override { return std::make_unique<LinuxAudioPlayer>(); }
    void playSound(const QString& url, double volume) override {
        if (AudioSystem* found = audioSystem()) found->playSound(url, volume);
    }
};

AudioBackend* gBackend = nullptr;

}  // namespace

AudioBackend& audioBackend() {
    if (gBackend) return *gBackend;
    static LinuxAudioBackend systemBackend;
    return systemBackend;
}

void setAudioBackend(AudioBackend* backend) { gBackend = backend; }

AudioSystem* audioSystem() {
    static AudioSystem* const loaded = [] {
        std::string why;
        auto get = reinterpret_cast<GetAudioSystem>(moduleSymbol(kAudioModuleFile, kAudioSystemSymbol, &why));
        if (!get) Console::print(QStringLiteral("The audio module could not be loaded: ") + QString::fromStdString(why));
        return get ? get() : nullptr;
    }();
    return loaded;
}

}  // namespace orvina::platform
