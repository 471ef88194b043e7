#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvina::platform {

// The system's audio through Qt Multimedia: the sound server's inputs, a
// recording stream, a player and short sounds. It lives in a module of its
// own, liborvina_audio.so beside the program's library, loaded at its first
// use: Qt Multimedia and the sound server's client bring a dozen libraries
// with them, which nothing before the first window needs. Nothing but Qt's
// own types and plain values crosses the module boundary; errors cross it
// as texts, never as exceptions.

// 16-bit samples from the default input, as they arrive.
class AudioInputStream {
public:
    // A block of interleaved samples (count samples, all channels).
    using Samples = std::function<void(const std::int16_t* samples, std::size_t count)>;
    virtual ~AudioInputStream() = default;
    // Starts reading; an empty text on success, else what failed. samples
    // gets every block on the event loop; failed is told when the device
    // fails after the start.
    virtual std::string start(int sampleRate, int channels, std::int64_t bufferUs, Samples samples,
                              std::function<void()> failed) = 0;
    // Hands on what the input still holds, then stops; safe to call twice.
    virtual void stop() = 0;
};

// Plays one sound file at a time.
class AudioFilePlayer {
public:
    enum class State { stopped, playing, paused };
    struct Listener {
        std::function<void()> positionChanged;
        std::function<void()> durationChanged;
        std::function<void()> stateChanged;
    };
    virtual ~AudioFilePlayer() = default;
    // An empty text once playing starts, else what failed.
    virtual std::string play(const QString& path, double volume) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    virtual std::int64_t positionMs() const = 0;
    virtual std::int64_t durationMs() const = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Whether the sound server offers any input.
    virtual bool hasInput() = 0;
    virtual std::unique_ptr<AudioInputStream> makeInput() = 0;
    // The listener is told of the player's changes until the player goes.
    virtual std::unique_ptr<AudioFilePlayer> makePlayer(AudioFilePlayer::Listener listener) = 0;
    // Plays a short sound (a file or resource address) once and lets it go.
    virtual void playSound(const QString& url, double volume) = 0;
};

// The module's one entry: its system, which lives as long as the process.
using GetAudioSystem = AudioSystem* (*)();
inline constexpr const char kAudioSystemSymbol[] = "orvina_audio_system";
inline constexpr const char kAudioModuleFile[] = "liborvina_audio.so";

// The module's system, loaded at the first call; null when the module cannot
// be loaded (said once on the console).
AudioSystem* audioSystem();

}  // namespace orvina::platform
