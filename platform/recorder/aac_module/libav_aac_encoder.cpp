// The AAC encoder module: libavcodec and libavformat behind the small
// interface of aac_encoder.h, built as its own shared module so the program
// loads these libraries only when it records.
#include "platform/recorder/aac_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace orvina::platform {

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw Failure(std::string(what) + ": " + text);
}

template <class Fn>
std::string guarded(Fn&& fn) {
    try {
        fn();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

class LibavAacEncoder final : public AacEncoder {
public:
    ~LibavAacEncoder() override {
        guarded([this] { finishFile(); });
        close();
    }
    std::string open(const char* path, int sampleRate, int channels, int bitRate) override {
        return guarded([&] { openFile(path, sampleRate, channels, bitRate); });
    }
    std::string write(const std::int16_t* samples, std::size_t frames) override {
        return guarded([&] { writeSamples(samples, frames); });
    }
    std::string finish() override {
        return guarded([&] { finishFile(); });
    }
    bool isOpen() const override { return _format != nullptr; }

private:
    void openFile(const char* file, int sampleRate, int channels, int bitRate);
    void writeSamples(const std::int16_t* samples, std::size_t frames);
    void finishFile();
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

void LibavAacEncoder::openFile(const char* file, int sampleRate, int channels, int bitRate) {
    close();
    int rc = avformat_alloc_output_context2(&_format, nullptr, "ipod", file);
    if (rc < 0 || !_format) fail("cannot create the recording container", rc);
    try {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder) throw Failure("no AAC encoder is available");
        _codec = avcodec_alloc_context3(encoder);
        _codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        _codec->sample_rate = sampleRate;
        _codec->bit_rate = bitRate;
        _codec->profile = FF_PROFILE_AAC_LOW;
        _codec->time_base = AVRational{1, sampleRate};
        av_channel_layout_default(&_codec->ch_layout, channels);
        if (_format->oformat->flags & AVFMT_GLOBALHEADER) _codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((rc = avcodec_open2(_codec, encoder, nullptr)) < 0) fail("cannot open the AAC encoder", rc);

        _stream = avformat_new_stream(_format, nullptr);
        if (!_stream) throw Failure("cannot add the audio stream");
        _stream->time_base = _codec->time_base;
        if ((rc = avcodec_parameters_from_context(_stream->codecpar, _codec)) < 0) fail("cannot set the stream", rc);
        if ((rc = avio_open(&_format->pb, file, AVIO_FLAG_WRITE)) < 0) fail("cannot create the recording file", rc);
        if ((rc = avformat_write_header(_format, nullptr)) < 0) fail("cannot write the recording header", rc);

        _channels = channels;
        _frameSize = _codec->frame_size > 0 ? _codec->frame_size : 1024;
        _frame = av_frame_alloc();
        _frame->format = _codec->sample_fmt;
        _frame->nb_samples = _frameSize;
        _frame->sample_rate = sampleRate;
        av_channel_layout_copy(&_frame->ch_layout, &_codec->ch_layout);
        if ((rc = av_frame_get_buffer(_frame, 0)) < 0) fail("cannot allocate the audio frame", rc);
        _packet = av_packet_alloc();
        _nextPts = 0;
        _pending.clear();
    } catch (...) {
        close();
        throw;
    }
}

void LibavAacEncoder::writeSamples(const std::int16_t* samples, std::size_t frames) {
    if (!_format) return;
    const std::size_t count = frames * std::size_t(_channels);
    _pending.reserve(_pending.size() + count);
    for (std::size_t i = 0; i < count; ++i) _pending.push_back(float(samples[i]) / 32768.0f);
    while (_pending.size() >= std::size_t(_frameSize) * std::size_t(_channels)) encodeFrame(false);
}

void LibavAacEncoder::encodeFrame(bool flush) {
    if (!flush) {
        int rc = av_frame_make_writable(_frame);
        if (rc < 0) fail("cannot reuse the audio frame", rc);
        const std::size_t have = _pending.size() / std::size_t(_channels);
        const std::size_t take = std::min<std::size_t>(have, std::size_t(_frameSize));
        for (int c = 0; c < _channels; ++c) {
            auto* plane = reinterpret_cast<float*>(_frame->data[c]);
            for (std::size_t i = 0; i < std::size_t(_frameSize); ++i)
                plane[i] = i < take ? _pending[i * std::size_t(_channels) + std::size_t(c)] : 0.0f;
        }
        _pending.erase(_pending.begin(), _pending.begin() + std::ptrdiff_t(take * std::size_t(_channels)));
        _frame->nb_samples = _frameSize;
        _frame->pts = _nextPts;
        _nextPts += _frameSize;
        if ((rc = avcodec_send_frame(_codec, _frame)) < 0) fail("cannot encode the recording", rc);
    } else {
        avcodec_send_frame(_codec, nullptr);
    }
    drainPackets();
}

void LibavAacEncoder::drainPackets() {
    for (;;) {
        int rc = avcodec_receive_packet(_codec, _packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) fail("cannot encode the recording", rc);
        av_packet_rescale_ts(_packet, _codec->time_base, _stream->time_base);
        _packet->stream_index = _stream->index;
        rc = av_interleaved_write_frame(_format, _packet);
        if (rc < 0) fail("cannot write the recording", rc);
    }
}

void LibavAacEncoder::finishFile() {
    if (!_format) return;
    // The last partial frame goes out padded with silence.
    if (!_pending.empty()) encodeFrame(false);
    encodeFrame(true);
    const int rc = av_write_trailer(_format);
    close();
    if (rc < 0) fail("cannot finish the recording file", rc);
}

void LibavAacEncoder::close() {
    if (_packet) av_packet_free(&_packet);
    if (_frame) av_frame_free(&_frame);
    if (_codec) avcodec_free_context(&_codec);
    if (_format) {
        if (_format->pb) avio_closep(&_format->pb);
        avformat_free_context(_format);
        _format = nullptr;
    }
    _stream = nullptr;
}

}  // namespace

}  // namespace orvina::platform

extern "C" __attribute__((visibility("default"))) orvina::platform::AacEncoder* orvina_make_aac_encoder() {
    return new orvina::platform::LibavAacEncoder();
}
