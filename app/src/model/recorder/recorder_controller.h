#pragma once

#include <QColor>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"
#include "platform/recorder/audio_recorder.h"
#include "src/base/notifier.h"

namespace orvina {

// Settings of the listening window's voice waveform.
struct VoiceWaveformSettings {
    double amplitude = 1.0;
    double speed = 0.2;
    double frequency = 6;
    QColor color = Qt::white;
};

// The one controller of recording: start and stop of a recording into a
// file in the application-data directory, the live microphone level that
// drives the listening window's waveform, and playback of the last
// recording. The recorder and player come from the platform's audio backend
// at construction.
class RecorderController : public Notifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLevelInterval{200};

    // clock names the recordings and paces the level reports; it must
    // outlive the controller.
    explicit RecorderController(platform::Clock& clock);
    ~RecorderController() override;

    const QString& lastRecordingPath() const { return _lastRecordingPath; }
    double amplitudeLevel() const { return _amplitudeLevel; }
    VoiceWaveformSettings& waveformController() { return _waveform; }
    std::chrono::milliseconds playbackPosition() const { return _playbackPosition; }
    bool isRecordAreaActive() const { return _isRecordAreaActive; }
    // True while level reports are followed (the listening window is up).
    bool isFollowingAmplitude() const { return _amplitudeFollowing; }
    // Whether there is a microphone to record from at all.
    bool hasMicrophone() const;
    bool isRecording() const;

    // The path of the new recording, or none without a microphone or when
    // the recorder fails to start; a failure also clears lastRecordingPath,
    // so that no later turn carries an old recording as this one.
    QCoro::Task<std::optional<QString>> audioRecordStart();
    // Stops a running recording; failures are ignored.
    QCoro::Task<> audioRecordStop();
    void recordAreaActivityCallBack(bool active);
    // Follows the microphone level every 200 ms on the clock.
    void onAmpChange();
    // Stops following it; the level becomes 0.
    void onAmpChangeStop();
    // (x + 55) / 55, rounded to 4 decimals.
    static double standardize(double levelDb);
    // Plays the last recording (nothing without one) / stops playback.
    QCoro::Task<> onPlay();
    QCoro::Task<> onStop();
    platform::PlayerState getAudioPlayerState() const;

private:
    void scheduleLevel();
    void takeLevel();

    platform::Clock& _clock;
    std::unique_ptr<platform::AudioRecorder> _audioRecorder;
    std::unique_ptr<platform::AudioPlayer> _audioPlayer;
    QString _lastRecordingPath;
    double _amplitudeLevel = 0.0;
    VoiceWaveformSettings _waveform;
    platform::TimerHandle _amplitudeSubscription;
    bool _amplitudeFollowing = false;
    std::chrono::milliseconds _playbackPosition{0};
    bool _isRecordAreaActive = false;
};

}  // namespace orvina
