#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace orvina::platform {

// Encodes interleaved 16-bit PCM to AAC-LC in an MPEG-4 audio file (.m4a)
// with libavcodec and libavformat. Not copyable; one file per writer.
class AacFileWriter {
public:
    AacFileWriter() = default;
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Creates the file; throws RecorderError on failure (nothing is left open).
    void open(const QString& path, int sampleRate, int channels, int bitRate);
    // Encodes frames of interleaved samples (channels values per frame).
    void write(const std::int16_t* samples, std::size_t frames);
    // Flushes the encoder and writes the file's index. Safe to call twice.
    void finish();
    bool isOpen() const { return _format != nullptr; }

private:
    void encodeFrame(bool flush);
    void drainPackets();
    void close();

    AVFormatContext* _format = nullptr;
    AVCodecContext* _codec = nullptr;
    AVStream* _stream = nullptr;
    AVFrame* _frame = nullptr;
    AVPacket* _packet = nullptr;
    int _channels = 0;
    int _frameSize = 0;
    std::int64_t _nextPts = 0;
    std::vector<float> _pending;  // interleaved samples not yet encoded
};

}  // namespace orvina::platform
