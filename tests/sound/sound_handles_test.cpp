// Sound handles on the headless device: loading, the round robin over a
// sound's buffers, volume, pan and frequency conversions, positions, the
// one-file calls, start and end, and what bad input gets.
#include <cstdio>

#include "sound_fixture.h"

namespace sndtest {
namespace {

// Every sample of every test sound has this one value, so any heard sample that is neither this
// value nor zero was changed on its way through the buffers and the mix.
class SoundHandles : public SoundTest {};

constexpr int16_t kMarker = 1000;

// Levels are clamped to 0…255. The expected values fit 1000·log10(level/255) truncated toward
// zero: 128 gives −299.3, kept as −299, and 1 gives −2406.5, kept as −2406. A level of 0 or less
// gives the floor of −10000.
TEST_F(SoundHandles, VolumeLevelsBecomeHundredthsOfADecibelAsATable) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, kMarker)));
    ASSERT_GE(handle, 0);
    const struct {
        int level;
        int mb;
    } cases[] = {{255, 0}, {128, -299}, {1, -2406}, {0, -10000}, {256, 0}, {1000, 0}, {-5, -10000}};
    for (const auto& c : cases) {
        ASSERT_EQ(SetSoundVolume(c.level, handle), 0);
        // The raw volume is the hundredths of a decibel plus 10000, so it runs from 0 to 10000,
        // and the same value must also reach the device buffer.
        EXPECT_EQ(GetSoundVolumeRaw(handle) - 10000, c.mb) << c.level;
        EXPECT_EQ(qv::GetAudioBufferVolume(Record(handle)->buffers[0]), c.mb) << c.level;
    }
    // Raw values map straight to raw minus 10000 within the same clamp: 9701 gives −299, 20000
    // stops at 0 and −1 stops at −10000.
    const struct {
        int raw;
        int mb;
    } raws[] = {{10000, 0}, {9701, -299}, {0, -10000}, {20000, 0}, {-1, -10000}};
    for (const auto& c : raws) {
        ASSERT_EQ(SetSoundVolumeRaw(c.raw, handle), 0);
        EXPECT_EQ(GetSoundVolumeRaw(handle) - 10000, c.mb) << c.raw;
    }
}

// Pan is clamped to −10000…10000 and written to each of the three buffers, not only the current
// one; an in-range value such as −300 passes unchanged.
TEST_F(SoundHandles, PanIsClampedAndReachesEveryBuffer) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, kMarker)), 3);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Record(handle)->bufferCount, 3);
    const int cases[][2] = {{20000, 10000}, {-20000, -10000}, {-300, -300}, {0, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(SetSoundPan(c[0], handle), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(qv::GetAudioBufferPan(Record(handle)->buffers[i]), c[1]) << c[0];
    }
}

TEST_F(SoundHandles, FourPlaysFromTheTopOnThreeBuffersRestartTheFirstPlaysBuffer) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(44100, 1, kMarker)), 3);
    ASSERT_GE(handle, 0);
    qv::SoundRecord* sound = Record(handle);
    for (int play = 0; play < 3; ++play) ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    // The rotation starts after buffer 0: the first play took buffer 1.
    EXPECT_EQ(sound->currentBuffer, 0);
    // 100 ms at 44100 Hz of mono 16-bit data is 4410 samples, or 8820 bytes. Normal sounds report
    // their positions in bytes.
    qv::headless::AdvanceMilliseconds(100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qv::GetAudioBufferPosition(sound->buffers[i]), 4410u * 2) << i;
    // The fourth play wraps around to buffer 1, the one the first play took, and restarts it at 0,
    // while buffers 2 and 0 keep playing at their own positions.
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    EXPECT_EQ(sound->currentBuffer, 1);
    EXPECT_EQ(qv::GetAudioBufferPosition(sound->buffers[1]), 0u);
    EXPECT_EQ(qv::GetAudioBufferPosition(sound->buffers[2]), 4410u * 2);
    EXPECT_EQ(qv::GetAudioBufferPosition(sound->buffers[0]), 4410u * 2);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(qv::IsAudioBufferPlaying(sound->buffers[i])) << i;
}

// Without from-top, a play on a buffer that is already playing neither restarts nor moves it, yet
// still returns success. The single-buffer sound stays at 8820 bytes, and buffer 1 of the
// three-buffer sound, which a from-top play would have restarted, keeps its 8820 bytes.
TEST_F(SoundHandles, APlayWithoutFromTopLeavesABusyBufferPlayingAndReturnsZero) {
    const int single = LoadWave(Wave16(1, 44100, Constant(44100, 1, kMarker)), 1);
    const int triple = LoadWave(Wave16(1, 44100, Constant(44100, 1, kMarker)), 3);
    ASSERT_GE(single, 0);
    ASSERT_GE(triple, 0);
    ASSERT_EQ(PlaySound(single, 1, 1), 0);
    for (int play = 0; play < 3; ++play) ASSERT_EQ(PlaySound(triple, 1, 1), 0);
    qv::headless::AdvanceMilliseconds(100);
    EXPECT_EQ(PlaySound(single, 1, 0), 0);
    EXPECT_EQ(GetSoundPosition(single), 4410 * 2);
    EXPECT_EQ(PlaySound(triple, 1, 0), 0);
    EXPECT_EQ(qv::GetAudioBufferPosition(Record(triple)->buffers[1]), 4410u * 2);
}

// StopSound keeps the position, so a later play without from-top resumes at 8820 bytes rather than
// at 0.
TEST_F(SoundHandles, AStoppedSoundPlaysOnFromWhereItStopped) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(44100, 1, kMarker)));
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    qv::headless::AdvanceMilliseconds(100);
    ASSERT_EQ(StopSound(handle), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    ASSERT_EQ(PlaySound(handle, 1, 0), 0);
    EXPECT_EQ(GetSoundPosition(handle), 4410 * 2);
    EXPECT_EQ(IsSoundPlaying(handle), 1);
}

// Only counts from 1 to 10 are accepted, and 10 itself is allowed.
TEST_F(SoundHandles, BufferCountsAboveTenOrBelowOneFail) {
    const Bytes wave = Wave16(1, 44100, Constant(100, 1, kMarker));
    EXPECT_EQ(LoadWave(wave, 11), -1);
    EXPECT_EQ(LoadWave(wave, 0), -1);
    const int handle = LoadWave(wave, 10);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(Record(handle)->bufferCount, 10);
}

// Play type 0 blocks until the sound ends. The headless clock must have moved by at least the
// sound's 100 ms (4410 samples at 44100 Hz), and the device must have heard exactly those 4410
// marker samples followed by nothing but silence.
TEST_F(SoundHandles, PlayTypeZeroReturnsOnceTheSoundHasEndedAndTheDeviceHeardIt) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(4410, 1, kMarker)));
    ASSERT_GE(handle, 0);
    const uint32_t before = GetMillisecondCount();
    ASSERT_EQ(PlaySound(handle, 0, 1), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    EXPECT_GE(GetMillisecondCount() - before, 100u);
    const std::vector<int16_t> left = HeardLeft();
    ASSERT_GE(left.size(), 4410u);
    for (size_t i = 0; i < 4410; ++i) ASSERT_EQ(left[i], kMarker) << i;
    for (size_t i = 4410; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
}

// This sound is 441 samples, or 10 ms. Played with type 3 it must still be playing after 100 ms,
// and its first 4410 heard samples must all be markers, so at least ten passes join with no gap.
TEST_F(SoundHandles, TheLoopTypePlaysOnPastTheEnd) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(441, 1, kMarker)));
    ASSERT_EQ(PlaySound(handle, 3, 1), 0);
    qv::headless::AdvanceMilliseconds(100);
    EXPECT_EQ(IsSoundPlaying(handle), 1);
    const std::vector<int16_t> left = HeardLeft();
    ASSERT_GE(left.size(), 4410u);
    for (size_t i = 0; i < 4410; ++i) ASSERT_EQ(left[i], kMarker) << i;
}

TEST_F(SoundHandles, TimesArePositionsInWholeSamplesIn64Bits) {
    const int handle = LoadWave(Wave16(1, 22050, Constant(22050, 1, kMarker)));
    // A set time becomes a whole sample count and then bytes, at 2 bytes per mono sample. A get
    // divides back and truncates, so a round trip can lose a millisecond.
    ASSERT_EQ(SetSoundTime(10, handle), 0);
    EXPECT_EQ(GetSoundPosition(handle), 220 * 2);  // 220.5 samples: a whole one
    EXPECT_EQ(GetSoundTime(handle), 9);            // 220 samples are 9.97 ms
    EXPECT_EQ(GetSoundTotalSamples(handle), 22050);
    EXPECT_EQ(GetSoundTotalTime(handle), 1000);
    EXPECT_EQ(GetSoundFrequency(handle), 22050);

    // Thirty seconds of stereo: bytes × 1000 no longer fit 32 bits.
    const int longer = LoadWave(Wave16(2, 44100, Constant(44100 * 30, 2, kMarker)));
    ASSERT_GE(longer, 0);
    EXPECT_EQ(GetSoundTotalTime(longer), 30000);
    // 25000 ms of 44100 Hz stereo 16-bit data is 1,102,500 frames of 4 bytes each, 4,410,000
    // bytes. The whole sound is 5,292,000 bytes, and its total time of 30000 ms is computed from
    // that count times 1000.
    ASSERT_EQ(SetSoundTime(25000, longer), 0);
    EXPECT_EQ(GetSoundPosition(longer), 44100LL * 25 * 4);
    EXPECT_EQ(GetSoundTime(longer), 25000);
}

// SetSoundFrequency changes the rate of every buffer but not what GetSoundFrequency reports, which
// stays at the data's 44100. A value of −1 sets the buffer rate to 0, and any other negative value
// is refused.
TEST_F(SoundHandles, FrequencyMinusOneRestoresTheDataRate) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, kMarker)), 2);
    ASSERT_EQ(SetSoundFrequency(22050, handle), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(qv::GetAudioBufferRate(Record(handle)->buffers[i]), 22050);
    EXPECT_EQ(GetSoundFrequency(handle), 44100);
    ASSERT_EQ(SetSoundFrequency(-1, handle), 0);
    EXPECT_EQ(qv::GetAudioBufferRate(Record(handle)->buffers[0]), 0);
    EXPECT_EQ(SetSoundFrequency(-2, handle), -1);
}

// Declaring the data static keeps the registered bytes alive beyond the test body. Lookup matches
// both name and type regardless of case, and a name that was never registered gives −1.
TEST_F(SoundHandles, ResourcesAreFoundByNameAndTypeIgnoringCase) {
    static const Bytes wave = Wave16(1, 44100, Constant(100, 1, kMarker));
    ASSERT_EQ(RegisterSoundResource("JUMP", "WAVE", wave.data(), int(wave.size())), 0);
    const int handle = LoadSoundFromResource("jump", "wave", 1);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(GetSoundTotalSamples(handle), 100);
    EXPECT_EQ(LoadSoundFromResource("FALL", "WAVE", 1), -1);
}

// Stopping when nothing is playing still returns 0. A second PlaySoundFile, with the name in
// capitals and after a raw volume of 9701, still leaves a sound file playing. Once that sound is
// stopped, a missing file fails and leaves none playing.
TEST_F(SoundHandles, PlaySoundFileReplacesTheSoundItPlayedBefore) {
    const Bytes wave = Wave16(1, 44100, Constant(44100, 1, kMarker));
    FILE* f = std::fopen("a.wav", "wb");
    ASSERT_TRUE(f);
    std::fwrite(wave.data(), 1, wave.size(), f);
    std::fclose(f);
    EXPECT_EQ(IsSoundFilePlaying(), 0);
    EXPECT_EQ(StopSoundFile(), 0);
    ASSERT_EQ(PlaySoundFile("a.wav", 1), 0);
    EXPECT_EQ(IsSoundFilePlaying(), 1);
    ASSERT_EQ(SetSoundFileVolumeRaw(9701), 0);
    ASSERT_EQ(PlaySoundFile("A.WAV", 1), 0);
    EXPECT_EQ(IsSoundFilePlaying(), 1);
    ASSERT_EQ(StopSoundFile(), 0);
    EXPECT_EQ(IsSoundFilePlaying(), 0);
    EXPECT_EQ(PlaySoundFile("missing.wav", 1), -1);
    EXPECT_EQ(IsSoundFilePlaying(), 0);
}

// A deleted handle fails every call, including a second delete. DeleteAllSounds invalidates b as
// well, and −1 and the largest int are turned down the same way, with each call returning −1.
TEST_F(SoundHandles, DeletedSoundsAreInvalidEverywhere) {
    const Bytes wave = Wave16(1, 44100, Constant(100, 1, kMarker));
    const int a = LoadWave(wave);
    const int b = LoadWave(wave);
    ASSERT_EQ(DeleteSound(a), 0);
    EXPECT_EQ(IsSoundPlaying(a), -1);
    EXPECT_EQ(DeleteSound(a), -1);
    ASSERT_EQ(DeleteAllSounds(), 0);
    const int invalid[] = {a, b, -1, 0x7FFFFFFF};
    for (int h : invalid) {
        EXPECT_EQ(PlaySound(h, 1, 1), -1);
        EXPECT_EQ(StopSound(h), -1);
        EXPECT_EQ(IsSoundPlaying(h), -1);
        EXPECT_EQ(SetSoundVolume(100, h), -1);
        EXPECT_EQ(SetSoundPan(0, h), -1);
        EXPECT_EQ(SetSoundFrequency(-1, h), -1);
        EXPECT_EQ(GetSoundPosition(h), -1);
        EXPECT_EQ(GetSoundTotalTime(h), -1);
    }
}

// Each failure writes its own log line. Junk bytes fail at the PCM conversion, a missing file logs
// the suffix _1, and a file full of junk logs _2. An empty wave fails when its buffer is created,
// and the engine stays initialised through all of these.
TEST_F(SoundHandles, BadFilesGiveMinusOneWithTheirLogLines) {
    const Bytes junk(64, 0x5A);
    EXPECT_EQ(LoadSoundFromMemory(junk.data(), junk.size(), 1), -1);
    EXPECT_NE(Log().find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
    EXPECT_EQ(LoadSound("missing.wav", 1), -1);
    EXPECT_NE(Log().find("右記の音声ファイルのロードに失敗しました_1：missing.wav"), std::string::npos);
    FILE* f = std::fopen("junk.wav", "wb");
    ASSERT_TRUE(f);
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
    EXPECT_EQ(LoadSound("junk.wav", 1), -1);
    EXPECT_NE(Log().find("右記の音声ファイルのロードに失敗しました_2：junk.wav"), std::string::npos);
    // A sound without a single sample makes no buffer: refused, not fatal.
    EXPECT_EQ(LoadWave(Wave16(1, 44100, {})), -1);
    EXPECT_NE(Log().find("DirectSoundBuffer の作成に失敗しました\r\n"), std::string::npos);
    EXPECT_EQ(qv::IsEngineInitialised(), true);
}

// Types outside 0…3 are refused and leave the type at its start value of 0. Type 2 makes stream
// sounds and type 0 makes normal ones.
TEST_F(SoundHandles, TheCreateTypeTakesZeroToThreeAndMakesStreamSounds) {
    EXPECT_EQ(SetCreateSoundType(4), -1);
    EXPECT_EQ(SetCreateSoundType(-1), -1);
    EXPECT_EQ(GetCreateSoundType(), 0);
    const Bytes wave = Wave16(1, 44100, Constant(100, 1, kMarker));
    ASSERT_EQ(SetCreateSoundType(2), 0);
    const int stream = LoadWave(wave);
    ASSERT_GE(stream, 0);
    EXPECT_EQ(Record(stream)->kind, qv::kSoundStream);
    ASSERT_EQ(SetCreateSoundType(1), 0);
    EXPECT_EQ(LoadWave(wave), -1);  // no stream entry reads type 1
    ASSERT_EQ(SetCreateSoundType(0), 0);
    EXPECT_EQ(Record(LoadWave(wave))->kind, qv::kSoundNormal);
}

// Adjacent string literals join, so lines holds three entries: the start block up to the driver
// description (whose text is left free), the rest of the start block, and the end line. Each
// search begins where the previous entry was found, so the entries must appear in this order.
TEST_F(SoundHandles, StartAndEndWriteTheDeviceLines) {
    EndEngine();
    const std::string log = qvtest::MaskTimeStamps(Log());
    const char* lines[] = {
        "T:DirectSound の初期化を行います\r\n"
        "T:DirectSound インターフェースの取得を行います....  成功\r\n"
        "T:引き続きインターフェースの初期化処理...  成功\r\n"
        "T:\tDirectSound デバイスを列挙します\r\n"
        "T:\t\tモジュール名:       headless  ドライバ記述:",
        "T:\t\t最大サンプリングレート:100.00KHz 最小サンプリングレート:0.10KHz 総サウンドメモリ領域:0.00KB "
        "空きサウンドメモリ領域:0.00KB \r\n"
        "T:\t\t利用可能サンプリング精度\r\n"
        "T:\t\t プライマリ １６bit = OK  ８bit = OK  セカンダリ １６bit = OK  ８bit = OK \r\n"
        "T:\t\t利用可能チャンネル\r\n"
        "T:\t\t プライマリ MONO = OK  STEREO = OK  セカンダリ MONO = OK  STEREO = OK \r\n"
        "T:DirectSound の初期化は正常に終了しました\r\n",
        "T:DirectSound の終了処理は正常に終了しました\r\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n--- in ---\n" << log;
        at = found;
    }
}

// Device mode 1 ends the sound device and starts it again, logging the end before the new start.
// Sounds loaded before the switch become invalid, new loads work, and mode 2 is refused.
TEST_F(SoundHandles, DeviceModeOneRestartsSoundAndDropsEverySound) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, kMarker)));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(SetSoundDeviceMode(1), 0);
    EXPECT_EQ(IsSoundPlaying(handle), -1);
    const std::string log = Log();
    const size_t end = log.find("DirectSound の終了処理は正常に終了しました");
    const size_t restart = log.find("DirectSound8 の初期化を行います");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(restart, std::string::npos);
    EXPECT_LT(end, restart);
    EXPECT_GE(LoadWave(Wave16(1, 44100, Constant(100, 1, kMarker))), 0);
    EXPECT_EQ(SetSoundDeviceMode(2), -1);
}

// This fixture derives from HeadlessEngineTest rather than SoundTest, so the test can switch the
// audio off before it starts the engine itself.
class SoundWithoutDevice : public qvtest::HeadlessEngineTest {};

// Without audio, InitEngine still succeeds and logs the failed interface setup. Loading a sound
// and playing a file both fail, and ending the engine writes no sound end line.
TEST_F(SoundWithoutDevice, TheEngineGoesOnSilentAndSoundCallsFail) {
    qv::headless::SetAudioAvailable(false);
    SetNoWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_NE(Log().find("引き続きインターフェースの初期化処理...  初期化に失敗しました\r\n"), std::string::npos);
    const Bytes wave = Wave16(1, 44100, Constant(100, 1, kMarker));
    EXPECT_EQ(LoadWave(wave), -1);
    EXPECT_EQ(PlaySoundFile("a.wav", 1), -1);
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_EQ(Log().find("DirectSound の終了処理"), std::string::npos);
}

}  // namespace
}  // namespace sndtest
