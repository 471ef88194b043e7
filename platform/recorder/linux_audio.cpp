#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/console.h"
#include "platform/recorder/aac_file_writer.h"
#include "platform/recorder/audio_recorder.h"

namespace orvina::platform {

namespace {

constexpr double kSilenceDb = -160.0;
constexpr qint64 kBufferUs = 50'000;

// Reads the default input as 16-bit PCM and hands it to the encoder as it
// arrives. Echo cancellation, noise suppression and gain control are never
// switched on: Qt's input applies none of them.
class LinuxAudioRecorder final : public AudioRecorder {
public:
    ~LinuxAudioRecorder() override { finishNow(); }

    bool hasPermission() override { return !QMediaDevices::audioInputs().isEmpty(); }

    QCoro::Task<> start(QString path, RecordingSettings settings) override {
        finishNow();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) throw RecorderError("no microphone is available");
        QAudioFormat format;
        format.setSampleRate(settings.sampleRate);
        format.setChannelCount(settings.channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            throw RecorderError("the microphone does not record 16-bit PCM at this rate");
        _writer.open(path, settings.sampleRate, settings.channels, settings.bitRate);
        _channels = settings.channels;
        _failed = false;
        _peak = 0;
        _source = std::make_unique<QAudioSource>(device, format);
        // A short buffer: what the sound server still holds when the
        // recording stops is lost, and the level follows the voice closely.
        _source->setBufferSize(format.bytesForDuration(kBufferUs));
        QIODevice* input = _source->start();
        if (!input || _source->error() != QAudio::NoError) {
            _source.reset();
            _writer.finish();
            throw RecorderError("the microphone could not be opened");
        }
        _input = input;
        QObject::connect(input, &QIODevice::readyRead, input, [this] { pull(); });
        QObject::connect(_source.get(), &QAudioSource::stateChanged, _source.get(), [this](QAudio::State) {
            if (_source && _source->error() != QAudio::NoError) _failed = true;
        });
        co_return;
    }

    QCoro::Task<> stop() override {
        finishNow();
        co_return;
    }

    bool isRecording() const override { return _source != nullptr; }

    std::optional<double> currentAmplitudeDb() override {
        if (_failed) return std::nullopt;
        if (!_source) return kSilenceDb;
        const int peak = std::exchange(_peak, 0);
        if (peak <= 0) return kSilenceDb;
        return std::max(kSilenceDb, 20.0 * std::log10(double(peak) / 32768.0));
    }

private:
    void pull() {
        if (!_input) return;
        const QByteArray bytes = _input->readAll();
        const std::size_t frames = std::size_t(bytes.size()) / (sizeof(std::int16_t) * std::size_t(_channels));
        if (frames == 0) return;
        const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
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
        if (_source) {
            pull();
            _source->stop();
            _source.reset();
        }
        _input = nullptr;
        try {
            _writer.finish();
        } catch (const RecorderError& e) {
            Console::print(QStringLiteral("Recording could not be finished: ") + QString::fromUtf8(e.what()));
        }
    }

    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _input;
    AacFileWriter _writer;
    int _channels = 2;
    int _peak = 0;
    bool _failed = false;
};

// Qt's media player is made at the first play: making its audio output can
// block while the sound server lacks what the media backend needs, and the
// recorder controller, which owns a player, is made at start-up.
class LinuxAudioPlayer final : public AudioPlayer {
public:
    void play(const QString& path, double volume) override {
        ensurePlayer();
        _output->setVolume(float(volume));
        _player->setSource(QUrl::fromLocalFile(path));
        if (_player->error() != QMediaPlayer::NoError) throw RecorderError("the sound cannot be played");
        _player->play();
    }
    void stop() override {
        if (_player) _player->stop();
    }
    PlayerState state() const override {
        if (!_player) return PlayerState::stopped;
        switch (_player->playbackState()) {
        case QMediaPlayer::PlayingState: return PlayerState::playing;
        case QMediaPlayer::PausedState: return PlayerState::paused;
        default: return PlayerState::stopped;
        }
    }
    qint64 positionMs() const override { return _player ? _player->position() : 0; }
    qint64 durationMs() const override { return _player ? _player->duration() : 0; }

private:
    void ensurePlayer() {
        if (_player) return;
        _output = std::make_unique<QAudioOutput>();
        _player = std::make_unique<QMediaPlayer>();
        _player->setAudioOutput(_output.get());
        connect(_player.get(), &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
        connect(_player.get(), &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
        connect(_player.get(), &QMediaPlayer::playbackStateChanged, this, [this] { emit stateChanged(state()); });
    }

    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QMediaPlayer> _player;
};

class LinuxAudioBackend final : public AudioBackend {
public:
    std::unique_ptr<AudioRecorder> makeRecorder() override { return std::make_unique<LinuxAudioRecorder>(); }
    std::unique_ptr<AudioPlayer> makePlayer() override { return std::make_unique<LinuxAudioPlayer>(); }
};

AudioBackend* gBackend = nullptr;

}  // namespace

AudioBackend& audioBackend() {
    if (gBackend) return *gBackend;
    static LinuxAudioBackend systemBackend;
    return systemBackend;
}

void setAudioBackend(AudioBackend* backend) { gBackend = backend; }

}  // namespace orvina::platform
