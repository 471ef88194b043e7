#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvina::platform {

// The AAC-LC encoder behind AacFileWriter. It lives in its own module,
// liborvina_aac.so beside the program's library, loaded at the first
// recording: libavcodec and libavformat bring some ninety libraries with
// them, and loading those at every start would cost tens of milliseconds.
// Errors cross the module boundary as texts, never as exceptions.
class AacEncoder {
public:
    virtual ~AacEncoder() = default;
    // Each returns an empty text on success, else what failed.
    virtual std::string open(const char* path, int sampleRate, int channels, int bitRate) = 0;
    virtual std::string write(const std::int16_t* samples, std::size_t frames) = 0;
    // Flushes the encoder and writes the file's index; safe to call twice.
    virtual std::string finish() = 0;
    virtual bool isOpen() const = 0;
};

// The module's one entry: a new encoder, owned by the caller.
using MakeAacEncoder = AacEncoder* (*)();
inline constexpr const char kMakeAacEncoderSymbol[] = "orvina_make_aac_encoder";
inline constexpr const char kAacModuleFile[] = "liborvina_aac.so";

}  // namespace orvina::platform
