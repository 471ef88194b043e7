#include <gtest/gtest.h>

#include <QStandardPaths>

#include "src/model/recorder/recorder_controller.h"
#include "tests/support/fake_audio.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

class RecorderControllerTest : public ::testing::Test {
protected:
    RecorderControllerTest() { QStandardPaths::setTestModeEnabled(true); }
    VirtualClock time;
    ScopedFakeAudio audio;
    RecorderController recorder{time};
};

TEST_F(RecorderControllerTest, StandardizeMapsDecibelsWithoutClamping) {
    const std::pair<double, double> cases[] = {{-55, 0.0}, {0, 1.0}, {-27.5, 0.5}, {-60, -0.0909}, {-160, -1.9091}};
    for (auto [db, level] : cases) EXPECT_DOUBLE_EQ(RecorderController::standardize(db), level) << db;
}

TEST_F(RecorderControllerTest, StartRecordsAacSettingsIntoAnEpochNamedFileInTheDataDirectory) {
    const qint64 now = time.nowMs();
    const std::optional<QString> path = runTask(recorder.audioRecordStart());
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/" + QString::number(now) + ".m4a";
    EXPECT_EQ(path, expected);
    EXPECT_EQ(recorder.lastRecordingPath(), expected);
    ASSERT_EQ(audio.state().starts.size(), 1u);
    const platform::RecordingSettings s = audio.state().starts[0].second;
    EXPECT_EQ(audio.state().starts[0].first, expected);
    EXPECT_EQ(std::tuple(s.bitRate, s.sampleRate, s.channels, s.autoGain, s.echoCancel, s.noiseSuppress),
              std::tuple(128000, 44100, 2, false, false, false));
    runTask(recorder.audioRecordStop());
    runTask(recorder.audioRecordStop());  // a second stop has nothing to stop
    EXPECT_EQ(audio.state().stops, 1);
}

TEST_F(RecorderControllerTest, NoMicrophoneOrAFailedStartGivesNoneAndForgetsTheOldRecording) {
    ASSERT_TRUE(runTask(recorder.audioRecordStart()));
    runTask(recorder.audioRecordStop());

    audio.state().permission = false;
    EXPECT_EQ(runTask(recorder.audioRecordStart()), std::nullopt);
    EXPECT_EQ(audio.state().starts.size(), 1u);

    audio.state().permission = true;
    audio.state().failStart = true;
    EXPECT_EQ(runTask(recorder.audioRecordStart()), std::nullopt);
    // No later turn may carry the earlier recording as this one.
    EXPECT_EQ(recorder.lastRecordingPath(), QString());
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderControllerTest, LevelReportsEvery200msDriveTheWaveformUntilStopped) {
    audio.state().levels = {-55.0, 0.0, -27.5};
    int notified = 0;
    QObject ctx;
    recorder.listen(&ctx, [&] { ++notified; });
    recorder.onAmpChange();
    auto expectLevel = [&](double level, double amplitude) {
        EXPECT_DOUBLE_EQ(recorder.amplitudeLevel(), level);
        EXPECT_NEAR(recorder.waveformController().amplitude, amplitude, 1e-12);
        EXPECT_DOUBLE_EQ(recorder.waveformController().speed, 0.08);
    };
    time.advance(199ms);
    EXPECT_EQ(audio.state().levelReads, 0);
    time.advance(1ms);
    expectLevel(0.0, 0.0);
    time.advance(200ms);
    expectLevel(1.0, 1.3);
    time.advance(200ms);
    expectLevel(0.5, 0.65);
    EXPECT_EQ(notified, 3);
    recorder.onAmpChangeStop();
    EXPECT_EQ(recorder.amplitudeLevel(), 0.0);
    EXPECT_NEAR(recorder.waveformController().amplitude, 0.65, 1e-12);  // stays as it was
    const int reads = audio.state().levelReads;
    time.advance(2s);
    EXPECT_EQ(audio.state().levelReads, reads);
}

TEST_F(RecorderControllerTest, AFailedLevelReportEndsTheSubscription) {
    audio.state().levels = {-30.0, std::nullopt, -10.0};
    recorder.onAmpChange();
    time.advance(1s);
    EXPECT_EQ(audio.state().levelReads, 2);
    EXPECT_FALSE(recorder.isFollowingAmplitude());
    EXPECT_DOUBLE_EQ(recorder.amplitudeLevel(), RecorderController::standardize(-30.0));
}

TEST_F(RecorderControllerTest, PlaybackNeedsARecordingAndFollowsThePlayer) {
    runTask(recorder.onPlay());
    EXPECT_TRUE(audio.state().plays.empty());

    const QString path = *runTask(recorder.audioRecordStart());
    runTask(recorder.audioRecordStop());
    runTask(recorder.onPlay());
    ASSERT_EQ(audio.state().plays.size(), 1u);
    EXPECT_EQ(audio.state().plays[0].first, path);
    EXPECT_EQ(recorder.getAudioPlayerState(), platform::PlayerState::playing);
    audio.state().lastPlayer->moveTo(1500);
    EXPECT_EQ(recorder.playbackPosition(), 1500ms);
    runTask(recorder.onStop());
    EXPECT_EQ(recorder.getAudioPlayerState(), platform::PlayerState::stopped);
}

}  // namespace
