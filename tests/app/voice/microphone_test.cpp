// A real recording: the microphone is PulseAudio's null sink seen through a
// remapped monitor source (scripts/test sets it up), espeak-ng speaks into
// the sink, and the recorder's file is decoded back and uploaded.

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "src/model/recorder/recorder_controller.h"
#include "src/services/ai/orvina_dictation_services.h"
#include "tests/app/voice/speech_provider.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"
#include "tests/support/relay_stand_in.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

const char* const kSentence = "The quick brown fox jumps over the lazy dog, twice in a row.";

struct Decoded {
    bool aac = false;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;
    double rms = 0;
};

// Plays the file back into memory with libavcodec: its format, length and loudness.
Decoded decode(const QString& path) {
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) return d;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return d;
    }
    const AVCodecParameters* par = format->streams[index]->codecpar;
    d.aac = par->codec_id == AV_CODEC_ID_AAC && par->profile == FF_PROFILE_AAC_LOW;
    d.sampleRate = par->sample_rate;
    d.channels = par->ch_layout.nb_channels;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, par);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    qint64 samples = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                const auto* data = reinterpret_cast<const float*>(frame->extended_data[c]);
                for (int i = 0; i < frame->nb_samples; ++i) sum += double(data[i]) * data[i];
            }
            samples += qint64(frame->nb_samples) * frame->ch_layout.nb_channels;
            d.seconds += double(frame->nb_samples) / frame->sample_rate;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) == 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    d.rms = samples ? std::sqrt(sum / double(samples)) : 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return d;
}

TEST(MicrophoneTest, SpeechIntoTheMicrophoneIsRecordedAsAudibleAacAndUploaded) {
    if (QMediaDevices::audioInputs().isEmpty()) {
        if (qEnvironmentVariableIsSet("ORVINA_REQUIRE_MICROPHONE")) FAIL() << "no audio input although one was set up";
        GTEST_SKIP() << "no audio input on this machine";
    }
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString speech = dir.path() + "/say.wav";
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", speech, kSentence}), 0);
    // espeak-ng writes 16-bit mono at 22050 Hz after a 44-byte header.
    const double spokenSeconds = double(QFile(speech).size() - 44) / (2 * 22050);
    ASSERT_GT(spokenSeconds, 1.5);

    platform::SystemClock clock;
    RecorderController recorder(clock);
    ASSERT_TRUE(recorder.hasMicrophone());
    QElapsedTimer wall;
    wall.start();
    const std::optional<QString> path = runTask(recorder.audioRecordStart());
    ASSERT_TRUE(path);
    recorder.onAmpChange();
    double loudest = -10;
    QObject watcher;
    recorder.listen(&watcher, [&] { loudest = std::max(loudest, recorder.amplitudeLevel()); });

    QTest::qWait(300);
    QProcess player;
    player.start("paplay", {"--device=mic_sink", speech});
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    QTest::qWait(300);
    runTask(recorder.audioRecordStop());
    const double recordedSeconds = wall.elapsed() / 1000.0;
    recorder.onAmpChangeStop();

    const Decoded d = decode(*path);
    EXPECT_TRUE(d.aac);
    EXPECT_EQ(d.sampleRate, 44100);
    EXPECT_EQ(d.channels, 2);
    // The file holds the whole sentence and is never longer than the
    // recording ran (how much of the quiet around the sentence the null
    // sink's monitor delivers depends on how busy the sound server is).
    EXPECT_GE(d.seconds, spokenSeconds);
    EXPECT_LE(d.seconds, recordedSeconds);
    EXPECT_GT(d.rms, 0.005) << "the recording is silent";
    // The level seen while speaking: well above -55 dBFS (0 on the waveform).
    EXPECT_GT(loudest, 0.3);

    // The real file goes to the speech service through the dictation relay.
    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
    SpeechProvider service;
    relay.dictationAnswer = service.relayAnswer("whisper");
    EXPECT_EQ(runTask(OrvinaDictationServices::orvinaDictationRequest(wallClock, *path, "A1")), QString("hello there"));
    ASSERT_EQ(service.uploadCount(), 1u);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(service.uploads()[0].body.find(file.readAll().toStdString()), std::string::npos);
    QFile::remove(*path);
}

// A program quit while it records ends cleanly: the audio module ends its
// stream while the application stands, before Qt Multimedia's process-wide
// state goes after main (it crashed in that teardown before).
TEST(MicrophoneTest, AProgramQuitWhileRecordingEndsCleanly) {
    if (QMediaDevices::audioInputs().isEmpty()) {
        if (qEnvironmentVariableIsSet("ORVINA_REQUIRE_MICROPHONE")) FAIL() << "no audio input although one was set up";
        GTEST_SKIP() << "no audio input on this machine";
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QProcess peer;
        peer.start(QStringLiteral(RECORDING_AT_EXIT_PEER), {});
        ASSERT_TRUE(peer.waitForFinished(30000));
        EXPECT_EQ(peer.readAllStandardOutput(), QByteArray("recording\n"));
        EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }
}

}  // namespace
