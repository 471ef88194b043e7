#pragma once

// A recorder and player that record what they are asked, for tests that
// must not touch a sound server. Install with ScopedFakeAudio before the
// RecorderController is made.

#include <QStandardPaths>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

#include "platform/recorder/audio_recorder.h"

namespace orvina::test {

struct FakeAudioState {
    bool permission = true;
    bool failStart = false;
    bool recording = false;
    std::vector<std::pair<QString, platform::RecordingSettings>> starts;
    int stops = 0;
    // Levels handed out one per report (the last one repeats); nullopt is a failure.
    std::deque<std::optional<double>> levels{-160.0};
    int levelReads = 0;
    // Every play call: path and volume.
    std::vector<std::pair<QString, double>> plays;
    // Every short sound played: its URL and volume.
    std::vector<std::pair<QString, double>> sounds;
    int playerStops = 0;
    platform::PlayerState playerState = platform::PlayerState::stopped;
    class FakePlayer* lastPlayer = nullptr;
};

class FakePlayer final : public platform::AudioPlayer {
public:
    explicit FakePlayer(FakeAudioState& s) : _s(s) { _s.lastPlayer = this; }
    ~FakePlayer() override {
        if (_s.lastPlayer == this) _s.lastPlayer = nullptr;
    }
    void play(const QString& path, double volume) override {
        _s.plays.emplace_back(path, volume);
        _s.playerState = platform::PlayerState::playing;
        emit stateChanged(_s.playerState);
    }
    void stop() override {
        ++_s.playerStops;
        _s.playerState = platform::PlayerState::stopped;
        emit stateChanged(_s.playerState);
    }
    platform::PlayerState state() const override { return _s.playerState; }
    qint64 positionMs() const override { return _position; }
    qint64 durationMs() const override { return 0; }
    // Moves the playback position as a playing file would.
    void moveTo(qint64 ms) {
        _position = ms;
        emit positionChanged(ms);
    }

private:
    FakeAudioState& _s;
    qint64 _position = 0;
};

class FakeRecorder final : public platform::AudioRecorder {
public:
    explicit FakeRecorder(FakeAudioState& s) : _s(s) {}
    bool hasPermission() override { return _s.permission; }
    QCoro::Task<> start(QString path, platform::RecordingSettings settings) override {
        if (_s.failStart) throw platform::RecorderError("the fake recorder refuses to start");
        _s.starts.emplace_back(path, settings);
        _s.recording = true;
        co_return;
    }
    QCoro::Task<> stop() override {
        ++_s.stops;
        _s.recording = false;
        co_return;
    }
    bool isRecording() const override { return _s.recording; }
    std::optional<double> currentAmplitudeDb() override {
        ++_s.levelReads;
        std::optional<double> level = _s.levels.front();
        if (_s.levels.size() > 1) _s.levels.pop_front();
        return level;
    }

private:
    FakeAudioState& _s;
};

class FakeAudioBackend final : public platform::AudioBackend {
public:
    std::unique_ptr<platform::AudioRecorder> makeRecorder() override { return std::make_unique<FakeRecorder>(state); }
    std::unique_ptr<platform::AudioPlayer> makePlayer() override { return std::make_unique<FakePlayer>(state); }
    void playSound(const QString& url, double volume) override { state.sounds.emplace_back(url, volume); }
    FakeAudioState state;
};

// Installs a fake audio backend for the lifetime of the object.
class ScopedFakeAudio {
public:
    ScopedFakeAudio() { platform::setAudioBackend(&backend); }
    ~ScopedFakeAudio() { platform::setAudioBackend(nullptr); }
    FakeAudioState& state() { return backend.state; }
    FakeAudioBackend backend;
};

// A first base for fixtures whose controllers are made in their own
// constructor: the fake microphone is in place before the recorder is made.
struct FakeAudioFirst {
    ScopedFakeAudio audio;
};

// The same, with the recordings in the test data directory (the standard
// paths in test mode, which also ignore the XDG variables).
struct FakeMicrophoneFirst : FakeAudioFirst {
    FakeMicrophoneFirst() { QStandardPaths::setTestModeEnabled(true); }
};

}  // namespace orvina::test
