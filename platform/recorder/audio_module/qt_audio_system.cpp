// The audio module (liborvina_audio.so): the system's audio through Qt
// Multimedia, behind the plain interface of audio_system.h.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <set>

#include "platform/recorder/audio_system.h"

namespace orvina::platform {

namespace {

// How long a short sound's player is kept before it is let go.
constexpr int kSoundLifetimeMs = 2000;

// Qt's audio objects must go while the application still stands: Qt
// Multimedia's connection to the sound server is process-wide state that
// goes after main returns, before the program's root (which owns the
// recorders and players, and goes last) would end them. Every live stream
// and player is kept here and ended from the application's destructor;
// ending one twice does nothing. Used on the main thread only.
class LiveAudio {
public:
    virtual void endAudio() = 0;

protected:
    LiveAudio() {
        static const bool routineAdded = [] {
            qAddPostRoutine(&LiveAudio::endAll);
            return true;
        }();
        (void)routineAdded;
        live().insert(this);
    }
    ~LiveAudio() { live().erase(this); }

private:
    // Never destroyed: a stream held past main still leaves it as it goes.
    static std::set<LiveAudio*>& live() {
        static auto* const objects = new std::set<LiveAudio*>;
        return *objects;
    }
    static void endAll() {
        for (LiveAudio* object : std::set<LiveAudio*>(live())) object->endAudio();
        // The short sounds still playing (children of the application).
        if (QCoreApplication* app = QCoreApplication::instance())
            qDeleteAll(app->findChildren<QSoundEffect*>(Qt::FindDirectChildrenOnly));
    }
};

class QtInputStream final : public AudioInputStream, LiveAudio {
public:
    ~QtInputStream() override { stop(); }
    void endAudio() override { stop(); }

    std::string start(int sampleRate, int channels, std::int64_t bufferUs, Samples samples,
                      std::function<void()> failed) override {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return "no microphone is available";
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) return "the microphone does not record 16-bit PCM at this rate";
        _samples = std::move(samples);
        _source = std::make_unique<QAudioSource>(device, format);
        _source->setBufferSize(format.bytesForDuration(bufferUs));
        QIODevice* input = _source->start();
        if (!input || _source->error() != QAudio::NoError) {
            _source.reset();
            return "the microphone could not be opened";
        }
        _input = input;
        QObject::connect(input, &QIODevice::readyRead, input, [this] { pull(); });
        QObject::connect(_source.get(), &QAudioSource::stateChanged, _source.get(),
                         [this, failed = std::move(failed)](QAudio::State) {
                             if (_source && _source->error() != QAudio::NoError && failed) failed();
                         });
        return {};
    }

    void stop() override {
        if (!_source) return;
        pull();
        _source->stop();
        _source.reset();
        _input = nullptr;
    }

private:
    void pull() {
        if (!_input || !_samples) return;
        const QByteArray bytes = _input->readAll();
        const std::size_t count = std::size_t(bytes.size()) / sizeof(std::int16_t);
        if (count > 0) _samples(reinterpret_cast<const std::int16_t*>(bytes.constData()), count);
    }

    std::unique_ptr<QAudioSource> _source;
    QPointer<QIODevice> _input;
    Samples _samples;
};

// Qt's media player is made at the first play: making its audio output can
// block while the sound server lacks what the media backend needs.
class QtFilePlayer final : public AudioFilePlayer, LiveAudio {
public:
    explicit QtFilePlayer(Listener listener) : _listener(std::move(listener)) {}
    ~QtFilePlayer() override { endAudio(); }
    void endAudio() override {
        _player.reset();
        _output.reset();
    }

    std::string play(const QString& path, double volume) override {
        ensurePlayer();
        _output->setVolume(float(volume));
        _player->setSource(QUrl::fromLocalFile(path));
        if (_player->error() != QMediaPlayer::NoError) return "the sound cannot be played";
        _player->play();
        return {};
    }
    void stop() override {
        if (_player) _player->stop();
    }
    State state() const override {
        if (!_player) return State::stopped;
        switch (_player->playbackState()) {
        case QMediaPlayer::PlayingState: return State::playing;
        case QMediaPlayer::PausedState: return State::paused;
        default: return State::stopped;
        }
    }
    std::int64_t positionMs() const override { return _player ? _player->position() : 0; }
    std::int64_t durationMs() const override { return _player ? _player->duration() : 0; }

private:
    static void tell(const std::function<void()>& f) {
        if (f) f();
    }
    void ensurePlayer() {
        if (_player) return;
        _output = std::make_unique<QAudioOutput>();
        _player = std::make_unique<QMediaPlayer>();
        _player->setAudioOutput(_output.get());
        QObject::connect(_player.get(), &QMediaPlayer::positionChanged, _player.get(),
                         [this] { tell(_listener.positionChanged); });
        QObject::connect(_player.get(), &QMediaPlayer::durationChanged, _player.get(),
                         [this] { tell(_listener.durationChanged); });
        QObject::connect(_player.get(), &QMediaPlayer::playbackStateChanged, _player.get(),
                         [this] { tell(_listener.stateChanged); });
    }

    Listener _listener;
    std::unique_ptr<QAudioOutput> _output;
    std::unique_ptr<QMediaPlayer> _player;
};

class QtAudioSystem final : public AudioSystem {
public:
    bool hasInput() override { return !QMediaDevices::audioInputs().isEmpty(); }
    std::unique_ptr<AudioInputStream> makeInput() override { return std::make_unique<QtInputStream>(); }
    std::unique_ptr<AudioFilePlayer> makePlayer(AudioFilePlayer::Listener listener) override {
        return std::make_unique<QtFilePlayer>(std::move(listener));
    }
    void playSound(const QString& url, double volume) override {
        auto* sound = new QSoundEffect(QCoreApplication::instance());
        sound->setSource(QUrl(url));
        sound->setVolume(volume);
        sound->play();
        QTimer::singleShot(kSoundLifetimeMs, sound, &QObject::deleteLater);
    }
};

}  // namespace

}  // namespace orvina::platform

extern "C" __attribute__((visibility("default"))) orvina::platform::AudioSystem* orvina_audio_system() {
    static orvina::platform::QtAudioSystem system;
    return &system;
}
