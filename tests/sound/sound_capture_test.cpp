// Sound capture: the WAVE file's 46-byte header, the samples mixed by the
// device's own kernel frame by frame, the stored volumes, and the device
// hearing nothing meanwhile.
#include <iterator>

#include "sound_fixture.h"

namespace sndtest {
namespace {

class SoundCapture : public SoundTest {
protected:
    // Capture mode is switched on before every test body runs.
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(SetSoundCaptureMode(1), 0);
    }

    // The samples of a capture file after its header.
    static Samples CapturedSamples(const std::string& path) {
        const std::string file = qvtest::ReadFile(path);
        // A file shorter than the 46-byte header yields no samples. Otherwise every byte after the
        // header is taken as 16-bit samples.
        if (file.size() < 46) return {};
        return ToSamples(Bytes(file.begin() + 46, file.end()));
    }
};

TEST_F(SoundCapture, TheFileStartsWithThe46ByteHeaderOfWhatWasMixed) {
    ASSERT_EQ(StartSoundCapture("cap.wav"), 0);
    ASSERT_EQ(MixSoundCaptureFrame(735), 0);
    ASSERT_EQ(MixSoundCaptureFrame(735), 0);
    EXPECT_FALSE(qvtest::FileExists("cap.wav"));  // written under another name until the end
    ASSERT_EQ(EndSoundCapture(), 0);
    const std::string file = qvtest::ReadFile("cap.wav");
    // Two frames of 735 make 1470 stereo 16-bit frames at 4 bytes each, so 5880 data bytes.
    const uint32_t data = 1470 * 4;
    Bytes expected;
    for (char c : std::string("RIFF")) expected.push_back(uint8_t(c));
    // The RIFF size excludes its first 8 bytes: 46 + 5880 - 8 = 5918.
    Put32(expected, 46 + data - 8);
    for (char c : std::string("WAVEfmt ")) expected.push_back(uint8_t(c));
    // An 18-byte format chunk, which makes 12 + 8 + 18 + 8 = 46 bytes of header.
    Put32(expected, 18);
    // 1 channel format code, 2 channels, 44100 Hz, 176400 = 44100 * 4 bytes a second, 4-byte
    // blocks, 16 bits.
    const Bytes format = FormatRecordEx(1, 2, 44100, 176400, 4, 16, {});
    expected.insert(expected.end(), format.begin(), format.end());
    for (char c : std::string("data")) expected.push_back(uint8_t(c));
    Put32(expected, data);
    ASSERT_EQ(expected.size(), 46u);
    ASSERT_EQ(file.size(), 46u + data);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 46), expected);
}

TEST_F(SoundCapture, SamplesAreMixedByTheStoredVolumesAndTheDeviceHearsNothing) {
    Samples stereo;
    for (int i = 0; i < 441; ++i) {
        stereo.push_back(int16_t(10000));
        stereo.push_back(int16_t(-8000));
    }
    // 441 frames of +10000 on the left and -8000 on the right: exactly one 441-frame mix per case.
    const int handle = LoadWave(Wave16(2, 44100, stereo));
    ASSERT_GE(handle, 0);
    // Stored volumes: -10000 is 0, 0 is 256, -299 is 128 (of 256).
    const struct {
        int raw;
        int left;
        int right;
    } cases[] = {{0, 0, 0}, {10000, 10000, -8000}, {9701, 10000 * 128 / 256, -8000 * 128 / 256}};
    ASSERT_EQ(StartSoundCapture("cap.wav"), 0);
    for (const auto& c : cases) {
        ASSERT_EQ(SetSoundVolumeRaw(c.raw, handle), 0);
        ASSERT_EQ(PlaySound(handle, 1, 1), 0);
        ASSERT_EQ(MixSoundCaptureFrame(441), 0);
    }
    // Advancing the device's clock 100 ms while capturing must leave everything the device mixed
    // at zero.
    qv::headless::AdvanceMilliseconds(100);
    ASSERT_EQ(EndSoundCapture(), 0);
    const Samples captured = CapturedSamples("cap.wav");
    ASSERT_EQ(captured.size(), 3u * 441 * 2);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t i = 0; i < 441; ++i) {
            ASSERT_EQ(captured[(c * 441 + i) * 2], cases[c].left) << c << " " << i;
            ASSERT_EQ(captured[(c * 441 + i) * 2 + 1], cases[c].right) << c << " " << i;
        }
    }
    for (int16_t v : qv::headless::MixedAudio()) ASSERT_EQ(v, 0);
}

TEST_F(SoundCapture, PanLowersTheOtherSideOnlyAndGrowsSteadilyTowardTheCentre) {
    // A constant mono 10000 feeds both sides. One frame is mixed per case, six frames in all.
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, 10000)));
    ASSERT_GE(handle, 0);
    const struct {
        int pan;
        int left;
        int right;
    } cases[] = {{-10000, 10000, 0}, {10000, 0, 10000}, {-299, 10000, 5000}, {299, 5000, 10000},
                 {-1, 10000, 9960}, {0, 10000, 10000}};
    ASSERT_EQ(StartSoundCapture("cap.wav"), 0);
    for (const auto& c : cases) {
        ASSERT_EQ(SetSoundPan(c.pan, handle), 0);
        ASSERT_EQ(PlaySound(handle, 1, 1), 0);
        ASSERT_EQ(MixSoundCaptureFrame(1), 0);
    }
    ASSERT_EQ(EndSoundCapture(), 0);
    const Samples captured = CapturedSamples("cap.wav");
    ASSERT_EQ(captured.size(), std::size(cases) * 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(captured[i * 2], cases[i].left) << cases[i].pan;
        EXPECT_EQ(captured[i * 2 + 1], cases[i].right) << cases[i].pan;
    }
}

TEST_F(SoundCapture, EightBitMonoFeedsBothSidesWidenedAndTheSumIsClamped) {
    // Unsigned 8-bit samples 0, 255 and 128 are expected as -32768, 32767 and 128, which matches v
    // * 257 - 32768. Mono output goes to both sides.
    const int low = LoadWave(PcmWave(1, 44100, 8, Bytes{0, 255, 128}));
    const int high = LoadWave(Wave16(1, 44100, Samples{30000, 30000, 30000}));
    ASSERT_EQ(StartSoundCapture("cap.wav"), 0);
    ASSERT_EQ(PlaySound(low, 1, 1), 0);
    ASSERT_EQ(MixSoundCaptureFrame(3), 0);
    // The second mix adds 30000 to each: -32768 + 30000 = -2768, 32767 clamps to 32767, and 128 +
    // 30000 = 30128.
    ASSERT_EQ(PlaySound(low, 1, 1), 0);
    ASSERT_EQ(PlaySound(high, 1, 1), 0);
    ASSERT_EQ(MixSoundCaptureFrame(3), 0);
    ASSERT_EQ(EndSoundCapture(), 0);
    const Samples expected = {-32768, -32768, 32767, 32767, 128, 128,
                              -2768,  -2768,  32767, 32767, 30128, 30128};
    EXPECT_EQ(CapturedSamples("cap.wav"), expected);
}

TEST_F(SoundCapture, A22050HzSoundCarriesItsHalfSampleAcrossFrames) {
    Samples ramp;
    // The ramp steps by 7, so ramp[367] = 2569 and ramp[368] = 2576.
    for (int i = 0; i < 2000; ++i) ramp.push_back(int16_t(i * 7));
    const int handle = LoadWave(Wave16(1, 22050, ramp));
    // 735 output samples at 60 frames a second are 367.5 samples of the sound.
    ASSERT_EQ(StartSoundCapture("frames.wav"), 0);
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    for (int frame = 0; frame < 4; ++frame) ASSERT_EQ(MixSoundCaptureFrame(735), 0);
    ASSERT_EQ(EndSoundCapture(), 0);
    ASSERT_EQ(StartSoundCapture("whole.wav"), 0);
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    ASSERT_EQ(MixSoundCaptureFrame(4 * 735), 0);
    ASSERT_EQ(EndSoundCapture(), 0);
    const Samples frames = CapturedSamples("frames.wav");
    ASSERT_EQ(frames.size(), 4u * 735 * 2);
    // Four 735-frame mixes must equal one 2940-frame mix, so the half-sample position carries
    // across frame boundaries.
    EXPECT_EQ(frames, CapturedSamples("whole.wav"));
    // Doubled with interpolation: every other output sample lies between two.
    EXPECT_EQ(frames[2 * 735], ramp[367] + (ramp[368] - ramp[367]) / 2);
}

TEST_F(SoundCapture, PlayTypeZeroDoesNotWaitForFramesOnlyTheCaptureCanMix) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(4410, 1, 1000)));
    // With capture on, play type 0 returns at once while the sound still plays. Only mixing 4410
    // frames, its full length, ends it.
    ASSERT_EQ(PlaySound(handle, 0, 1), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 1);
    ASSERT_EQ(StartSoundCapture("cap.wav"), 0);
    ASSERT_EQ(MixSoundCaptureFrame(4410), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
}

TEST_F(SoundCapture, SwitchingTheModeDeletesEverySound) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, 1000)));
    ASSERT_GE(handle, 0);
    // Leaving capture mode deletes the loaded sound, so its handle reports -1.
    ASSERT_EQ(SetSoundCaptureMode(0), 0);
    EXPECT_EQ(IsSoundPlaying(handle), -1);
}

TEST_F(SoundCapture, AFileThatCannotBeCreatedIsLoggedAndEndingARunningCaptureWritesIt) {
    // A folder that does not exist makes the start fail and log. Mixing without a running capture
    // then returns -1.
    EXPECT_EQ(StartSoundCapture("no/such/folder/cap.wav"), -1);
    EXPECT_NE(Log().find("サウンドキャプチャ保存用のファイルが開けませんでした。"), std::string::npos);
    EXPECT_EQ(MixSoundCaptureFrame(10), -1);
    ASSERT_EQ(StartSoundCapture("cap.wav"), 0);
    ASSERT_EQ(MixSoundCaptureFrame(10), 0);
    // Ending the engine finishes the running capture: 10 frames * 4 bytes = 40 data bytes after
    // the 46-byte header.
    EndEngine();
    EXPECT_EQ(qvtest::ReadFile("cap.wav").size(), 46u + 40);
}

}  // namespace
}  // namespace sndtest
