#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// The microphone recorder and the sound player the library uses, behind
// interfaces so that tests run on fakes. The Linux layer records PCM through
// Qt Multimedia's audio input and encodes it to AAC-LC in an MPEG-4 (.m4a)
// file as it arrives; playback goes through QMediaPlayer.
namespace orvina::platform {

class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a recording is made.
struct RecordingSettings {
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 2;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

// Records the default input device into a file.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // True when there is a microphone the program may use. On Linux there is
    // no per-program grant: this is whether an input device exists.
    virtual bool hasPermission() = 0;
    // Starts recording into path; throws RecorderError when it cannot.
    virtual QCoro::Task<> start(QString path, RecordingSettings settings) = 0;
    // Stops a running recording; the file is complete when this returns.
    virtual QCoro::Task<> stop() = 0;
    virtual bool isRecording() const = 0;
    // The level of the input since the last call, in dBFS (-160 for
    // silence or while not recording); none when the input has failed.
    virtual std::optional<double> currentAmplitudeDb() = 0;
};

enum class PlayerState { stopped, playing, paused };

// Plays one sound file at a time. Signals arrive on the event loop.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts playing the file at volume (0..1); throws RecorderError when it cannot.
    virtual void play(const QString& path, double volume = 1.0) = 0;
    virtual void stop() = 0;
    virtual PlayerState state() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;

signals:
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void stateChanged(orvina::platform::PlayerState state);
};

// Makes the recorder and players; tests install a fake.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::unique_ptr<AudioRecorder> makeRecorder() = 0;
    virtual std::unique_ptr<AudioPlayer> makePlayer() = 0;
    // Plays a short sound (a resource URL) once, without waiting for it.
    virtual void playSound(const QString& url, double volume) = 0;
};

// The backend in use; the Linux one unless a test installed another.
AudioBackend& audioBackend();
// Installs a backend (not owned); nullptr restores the Linux one.
void setAudioBackend(AudioBackend* backend);

}  // namespace orvina::platform
