#include "src/model/recorder/recorder_controller.h"

#include <QDir>
#include <QStandardPaths>

#include <cmath>

#include "platform/core/console.h"
#include "src/base/error_guard.h"

namespace orvina {

RecorderController::RecorderController(platform::Clock& clock)
    : _clock(clock),
      _audioRecorder(platform::audioBackend().makeRecorder()),
      _audioPlayer(platform::audioBackend().makePlayer()) {
    connect(_audioPlayer.get(), &platform::AudioPlayer::positionChanged, this, [this](qint64 ms) {
        _playbackPosition = std::chrono::milliseconds(ms);
        notify();
    });
    connect(_audioPlayer.get(), &platform::AudioPlayer::durationChanged, this, [this] { notify(); });
    connect(_audioPlayer.get(), &platform::AudioPlayer::stateChanged, this, [this] { notify(); });
}

RecorderController::~RecorderController() { _amplitudeSubscription.cancel(); }

bool RecorderController::hasMicrophone() const { return _audioRecorder->hasPermission(); }

bool RecorderController::isRecording() const { return _audioRecorder->isRecording(); }

QCoro::Task<std::optional<QString>> RecorderController::audioRecordStart() {
    if (!_audioRecorder->hasPermission()) co_return std::nullopt;
    try {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!QDir().mkpath(dir)) throw platform::RecorderError("the application data directory cannot be made");
        const QString path = dir + QLatin1Char('/') + QString::number(_clock.nowMs()) + QStringLiteral(".m4a");
        co_await _audioRecorder->start(path, platform::RecordingSettings{});
        _lastRecordingPath = path;
        notify();
        co_return path;
    } catch (...) {
        platform::Console::print(QStringLiteral("Recording did not start: ") + errorText(std::current_exception()));
        _lastRecordingPath.clear();
        notify();
        co_return std::nullopt;
    }
}

QCoro::Task<> RecorderController::audioRecordStop() {
    try {
        if (_audioRecorder->isRecording()) co_await _audioRecorder->stop();
    } catch (...) {
        // The recording is dropped either way; the console keeps why it did not stop cleanly.
        logFailure(QStringLiteral("stopping the recording"), std::current_exception());
    }
}

void RecorderController::recordAreaActivityCallBack(bool active) {
    _isRecordAreaActive = active;
    notify();
}

void RecorderController::onAmpChange() {
    _amplitudeSubscription.cancel();
    _amplitudeFollowing = true;
    scheduleLevel();
}

void RecorderController::scheduleLevel() {
    _amplitudeSubscription = _clock.after(kLevelInterval, this, [this] { takeLevel(); });
}

void RecorderController::takeLevel() {
    if (!_amplitudeFollowing) return;
    const std::optional<double> level = _audioRecorder->currentAmplitudeDb();
    if (!level) {
        // A failed input ends the subscription.
        _amplitudeFollowing = false;
        return;
    }
    _amplitudeLevel = standardize(*level);
    _waveform.amplitude = _amplitudeLevel * 1.3;
    _waveform.speed = 0.08;
    notify();
    scheduleLevel();
}

void RecorderController::onAmpChangeStop() {
    _amplitudeSubscription.cancel();
    _amplitudeFollowing = false;
    _amplitudeLevel = 0;
    notify();
}

double RecorderController::standardize(double levelDb) {
    return std::round((levelDb + 55.0) / 55.0 * 10000.0) / 10000.0;
}

QCoro::Task<> RecorderController::onPlay() {
    if (_lastRecordingPath.isEmpty()) co_return;
    try {
        _audioPlayer->play(_lastRecordingPath);
    } catch (...) {
        platform::Console::print(QStringLiteral("Playback did not start: ") + errorText(std::current_exception()));
    }
    notify();
}

QCoro::Task<> RecorderController::onStop() {
    _audioPlayer->stop();
    notify();
    co_return;
}

platform::PlayerState RecorderController::getAudioPlayerState() const { return _audioPlayer->state(); }

}  // namespace orvina
