#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace orvina::platform {

class AacEncoder;

// Encodes interleaved 16-bit PCM to AAC-LC in an MPEG-4 audio file (.m4a)
// with libavcodec and libavformat, through the encoder module loaded at the
// first open. Not copyable; one file per writer.
class AacFileWriter {
public:
    AacFileWriter();
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Creates the file; throws RecorderError on failure (nothing is left open),
    // also when the encoder module cannot be loaded.
    void open(const QString& path, int sampleRate, int channels, int bitRate);
    // Encodes frames of interleaved samples (channels values per frame).
    void write(const std::int16_t* samples, std::size_t frames);
    // Flushes the encoder and writes the file's index. Safe to call twice.
    void finish();

private:
    std::unique_ptr<AacEncoder> _encoder;
};

}  // namespace orvina::platform
