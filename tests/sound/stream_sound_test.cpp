// Stream sounds on the headless device with marker samples: intro and loop
// parts, the end with silence, positions across loop restarts, shared rings,
// refills and underruns, and the refusals with their log lines.
#include "sound_fixture.h"

namespace sndtest {
namespace {

class StreamSound : public SoundTest {};

// Intro and loop samples carry different values, so each heard sample shows which part it came
// from.
constexpr int16_t kIntro = 1000;
constexpr int16_t kLoop = 2000;
constexpr size_t kIntroFrames = 22050;  // half a second
constexpr size_t kLoopFrames = 11025;   // a quarter

// The wave is built once on the first call and kept for the whole run, so every test gets the same
// bytes.
const Bytes& IntroWave() {
    static const Bytes wave = Wave16(1, 44100, Constant(kIntroFrames, 1, kIntro));
    return wave;
}
const Bytes& LoopWave() {
    static const Bytes wave = Wave16(1, 44100, Constant(kLoopFrames, 1, kLoop));
    return wave;
}

int LoadIntroAndLoop() {
    return LoadSoundWithLoopPartFromMemory(IntroWave().data(), IntroWave().size(), LoopWave().data(),
                                           LoopWave().size());
}

// A stream sound made of nothing yet, for adding entries by hand.
int EmptySound() { return qv::AddSoundData(-1); }

// The total is 22050 + 11025 = 33075 samples. After 8000 ms at least seven seconds must have been
// heard: the 22050 intro samples first, then nothing but loop samples.
TEST_F(StreamSound, TheIntroPlaysOnceThenTheLoopPartRepeats) {
    const int handle = LoadIntroAndLoop();
    ASSERT_GE(handle, 0);
    EXPECT_EQ(GetSoundTotalSamples(handle), static_cast<long long>(kIntroFrames + kLoopFrames));
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    PlayFor(8000);  // beyond the six seconds of the ring
    EXPECT_EQ(IsSoundPlaying(handle), 1);
    const std::vector<int16_t> left = HeardLeft();
    ASSERT_GE(left.size(), 44100u * 7);
    for (size_t i = 0; i < kIntroFrames; ++i) ASSERT_EQ(left[i], kIntro) << i;
    for (size_t i = kIntroFrames; i < left.size(); ++i) ASSERT_EQ(left[i], kLoop) << i;
}

// Plays an intro and a loop part of the given lengths, first for a while
// without asking, then asking for the position after every few frames.
void CheckPositionsAcrossLoops(size_t introFrames, size_t loopFrames, int quietMs) {
    const Bytes intro = Wave16(1, 44100, Constant(introFrames, 1, kIntro));
    const Bytes loop = Wave16(1, 44100, Constant(loopFrames, 1, kLoop));
    const int handle = LoadSoundWithLoopPartFromMemory(intro.data(), intro.size(), loop.data(), loop.size());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    // The device mixes in stereo, so half the mixed size is the number of frames heard.
    // Subtracting what was there before this play leaves only this sound's frames; stream
    // positions count samples, not bytes.
    const size_t before = qv::headless::MixedAudio().size() / 2;
    PlayFor(quietMs);
    // Sixty checks taken 48 ms apart cover 2880 ms of playing.
    for (int step = 0; step < 60; ++step) {
        PlayFor(48);
        const long long played = static_cast<long long>(qv::headless::MixedAudio().size() / 2 - before);
        const long long introLength = static_cast<long long>(introFrames);
        const long long loopLength = static_cast<long long>(loopFrames);
        // Until the intro ends, the position equals the frames played; after that it wraps within
        // the loop. With a 4410-sample intro and a 100-sample loop, 5000 played frames give 4410 +
        // 590 % 100 = 4500.
        const long long expected = played < introLength ? played : introLength + (played - introLength) % loopLength;
        ASSERT_EQ(GetSoundPosition(handle), expected) << played;
        // The time truncates: 4500 samples give 4500·1000/44100 = 102 ms.
        ASSERT_EQ(GetSoundTime(handle), expected * 1000 / 44100) << played;
    }
}

TEST_F(StreamSound, ThePositionFollowsTheCursorAcrossLoopRestarts) {
    CheckPositionsAcrossLoops(kIntroFrames, kLoopFrames, 0);
}

// 5000 ms without a query is 220500 frames; after the 4410-frame intro that is 98 restarts of the
// 2205-sample loop before the first position query.
TEST_F(StreamSound, ThePositionStaysRightAfterManyShortLoopsNobodyAskedAbout) {
    CheckPositionsAcrossLoops(4410, 2205, 5000);
}

// 3000 ms is 132300 frames; after the 4410-frame intro that is 1278 passes of the 100-sample loop
// before the first query.
TEST_F(StreamSound, ThePositionStaysRightForALoopOfAHundredSamples) {
    CheckPositionsAcrossLoops(4410, 100, 3000);
}

// A stream loaded with type 2 plays once. After 4000 ms of a three-second sound it has stopped,
// its position is back at 0, and the device heard the 132300 marker samples followed by silence
// only.
TEST_F(StreamSound, ANonLoopingStreamEndsAfterItsDataWithSilence) {
    ASSERT_EQ(SetCreateSoundType(2), 0);
    // Three seconds: the silence after the end must not overtake data still to be heard.
    const size_t frames = 44100 * 3;
    const int handle = LoadWave(Wave16(1, 44100, Constant(frames, 1, kIntro)));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    PlayFor(4000);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    EXPECT_EQ(GetSoundPosition(handle), 0);
    const std::vector<int16_t> left = HeardLeft();
    ASSERT_GE(left.size(), frames);
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(left[i], kIntro) << i;
    for (size_t i = frames; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
    // Played again, it starts over.
    qv::headless::ClearMixedAudio();
    ASSERT_EQ(PlaySound(handle, 1, 0), 0);
    PlayFor(100);
    EXPECT_EQ(HeardLeft().front(), kIntro);
}

// Play type 0 returns only after the 22050-sample wave has played, which is 500 ms on the headless
// clock.
TEST_F(StreamSound, PlayTypeZeroReturnsAtTheEndOfAStream) {
    ASSERT_EQ(SetCreateSoundType(3), 0);  // from memory: kept encoded
    const int handle = LoadWave(IntroWave());
    ASSERT_GE(handle, 0);
    const uint32_t before = GetMillisecondCount();
    ASSERT_EQ(PlaySound(handle, 0, 1), 0);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    EXPECT_GE(GetMillisecondCount() - before, 500u);
}

TEST_F(StreamSound, ALoopThatYieldsNothingEndsWithSilenceInsteadOfSpinning) {
    const int handle = LoadWave(Wave16(1, 44100, Constant(100, 1, kIntro)));
    // One sample before the end: the decoder's small-seek shortcut keeps it at
    // the end, so every pass of the loop delivers nothing.
    ASSERT_EQ(SetSoundLoopPosition(99, handle), 0);
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    PlayFor(500);
    // Within 500 ms the sound must stop on its own, with its 100 samples heard once and silence
    // after them, rather than go on looping over nothing.
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    const std::vector<int16_t> left = HeardLeft();
    ASSERT_GE(left.size(), 100u);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(left[i], kIntro) << i;
    for (size_t i = 100; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
}

TEST_F(StreamSound, ALoopPositionTurnsANormalSoundIntoAStreamUnderTheSameHandle) {
    Samples ramp;
    // Sample i holds i + 1, so every heard value shows the position it came from.
    for (int i = 0; i < 4410; ++i) ramp.push_back(int16_t(i + 1));
    const int handle = LoadWave(Wave16(1, 44100, ramp));
    ASSERT_EQ(SetSoundVolumeRaw(9701, handle), 0);
    // The conversion keeps the handle and the raw volume. A loop position of 4410, equal to the
    // sample count, is then refused.
    ASSERT_EQ(SetSoundLoopPosition(2205, handle), 0);
    EXPECT_EQ(Record(handle)->kind, qv::kSoundStream);
    EXPECT_EQ(GetSoundVolumeRaw(handle), 9701);
    EXPECT_EQ(SetSoundLoopPosition(4410, handle), -1);  // not before the end
    ASSERT_EQ(SetSoundVolumeRaw(10000, handle), 0);
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    PlayFor(500);
    const std::vector<int16_t> left = HeardLeft();
    ASSERT_GE(left.size(), 4410u + 2205 * 4);
    for (size_t i = 0; i < 4410; ++i) ASSERT_EQ(left[i], int16_t(i + 1)) << i;
    // After the first full pass, heard sample i comes from position 2205 + (i − 4410) % 2205,
    // whose value is one more: i = 4410 gives 2206, and i = 6615 gives 2206 again.
    for (size_t i = 4410; i < left.size(); ++i) ASSERT_EQ(left[i], int16_t(2206 + (i - 4410) % 2205)) << i;
}

// The sharer gets its data with the owner's handle as the last argument, so it plays on the
// owner's ring. PrepareStreamSound readies it without starting it. Playing the sharer stops the
// owner, and once the mix is cleared every heard sample is loop data.
TEST_F(StreamSound, ASharerStopsTheOwnersPlayerAndPlaysOnItsRing) {
    ASSERT_EQ(SetCreateSoundType(2), 0);
    const int owner = LoadWave(Wave16(1, 44100, Constant(44100 * 3, 1, kIntro)));
    const int sharer = EmptySound();
    ASSERT_EQ(AddStreamSoundMemory(LoopWave().data(), LoopWave().size(), -1, sharer, 2, owner), 0);
    ASSERT_EQ(PrepareStreamSound(sharer), 0);
    EXPECT_EQ(IsSoundPlaying(sharer), 0);
    ASSERT_EQ(PlaySound(owner, 1, 1), 0);
    PlayFor(200);
    ASSERT_EQ(PlaySound(sharer, 1, 1), 0);
    EXPECT_EQ(IsSoundPlaying(owner), 0);
    EXPECT_EQ(IsSoundPlaying(sharer), 1);
    qv::headless::ClearMixedAudio();
    PlayFor(1000);
    for (int16_t v : HeardLeft()) ASSERT_EQ(v, kLoop);
    // Deleting the owner keeps its ring for the sharer until the sharer goes.
    ASSERT_EQ(DeleteSound(owner), 0);
    EXPECT_EQ(IsSoundPlaying(owner), -1);
    EXPECT_EQ(IsSoundPlaying(sharer), 1);
    ASSERT_EQ(DeleteSound(sharer), 0);
    // Once the sharer is deleted too, the owner's record is gone.
    EXPECT_EQ(qv::GetSoundRecord(owner), nullptr);
}

// A stream sound holds at most three entries, and a fourth is refused with the full-table log
// line. All entries of one sound must share a format, so a 22050 Hz wave added after a 44100 Hz
// one is refused.
TEST_F(StreamSound, EntriesAreLimitedToThreeOfOneFormat) {
    const int handle = EmptySound();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AddStreamSoundMemory(IntroWave().data(), IntroWave().size(), 0, handle, 2, -1), 0) << i;
    EXPECT_EQ(AddStreamSoundMemory(IntroWave().data(), IntroWave().size(), 0, handle, 2, -1), -1);
    EXPECT_NE(Log().find("ストリーム風サウンドの制御データ領域がいっぱいです\r\n"), std::string::npos);

    const int other = EmptySound();
    ASSERT_EQ(AddStreamSoundMemory(IntroWave().data(), IntroWave().size(), 0, other, 0, -1), 0);
    const Bytes slower = Wave16(1, 22050, Constant(100, 1, kIntro));
    EXPECT_EQ(AddStreamSoundMemory(slower.data(), slower.size(), 0, other, 0, -1), -1);
    EXPECT_NE(Log().find("フォーマットの違う音声データは同時に使うことは出来ません"), std::string::npos);
}

// Each refusal returns −1, most with their own log line: data that does not open, stream type 1, a
// missing file, the handle of a normal sound, a stream already playing, and a loop position on a
// handle built from two files.
TEST_F(StreamSound, RefusalsGiveMinusOneWithTheirLogLines) {
    const Bytes junk(64, 0x5A);
    EXPECT_EQ(AddStreamSoundMemory(junk.data(), junk.size(), 0, EmptySound(), 2, -1), -1);
    EXPECT_NE(Log().find("音声データのオープンに失敗しました"), std::string::npos);
    EXPECT_NE(Log().find("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n"), std::string::npos);
    EXPECT_EQ(AddStreamSoundMemory(IntroWave().data(), IntroWave().size(), 0, EmptySound(), 1, -1), -1);
    EXPECT_EQ(AddStreamSoundFile("missing.ogg", 0, EmptySound(), 3, -1), -1);
    EXPECT_NE(Log().find("右記のＷＡＶファイルのロードに失敗しました：missing.ogg \r\n"), std::string::npos);

    const int normal = LoadWave(IntroWave());
    EXPECT_EQ(AddStreamSoundMemory(IntroWave().data(), IntroWave().size(), 0, normal, 2, -1), -1);
    EXPECT_NE(Log().find("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\r\n"),
              std::string::npos);

    const int playing = LoadIntroAndLoop();
    ASSERT_EQ(PlaySound(playing, 1, 1), 0);
    EXPECT_EQ(AddStreamSoundMemory(IntroWave().data(), IntroWave().size(), 0, playing, 2, -1), -1);
    EXPECT_NE(Log().find("既に再生中のストリームサウンドデータにデータを追加しようとしました\r\n"), std::string::npos);
    EXPECT_EQ(SetSoundLoopPosition(10, playing), -1);
    EXPECT_NE(Log().find("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません"),
              std::string::npos);
}

TEST_F(StreamSound, AnOggVorbisStreamIsHeardAsItsDecoderDeliversIt) {
    const Bytes ogg = EncodeVorbis(Signal(44100, 1, 7), 1, 44100);
    MemoryDecoder straight(ogg);
    ASSERT_EQ(straight.result(), 0);
    // Decoding the Vorbis data straight through MemoryDecoder gives the samples that the stream
    // must reproduce exactly.
    const Samples expected = ToSamples(straight.ReadAll());
    ASSERT_GT(expected.size(), 40000u);
    ASSERT_EQ(SetCreateSoundType(2), 0);
    const int handle = LoadSoundFromMemory(ogg.data(), ogg.size(), 1);
    ASSERT_GE(handle, 0);
    qv::headless::ClearMixedAudio();
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    PlayFor(1500);
    EXPECT_EQ(IsSoundPlaying(handle), 0);
    // The mix is read from its start rather than through HeardLeft, which would drop any leading
    // zero samples the decoded signal may have. The mono data lands in every even index, and
    // silence follows the end.
    const std::vector<int16_t>& mixed = qv::headless::MixedAudio();
    ASSERT_GE(mixed.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(mixed[i * 2], expected[i]) << i;
    for (size_t i = expected.size() * 2; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0) << i;
}

// A 24-bit wave is refused by both the normal and the stream path, each with its own buffer log
// line. 4-bit and three-channel waves are refused too, and the engine stays initialised.
TEST_F(StreamSound, AFormatNoBufferTakesIsRefusedNotFatal) {
    const Bytes wave = PcmWave(1, 44100, 24, Bytes(300, 0x10));
    EXPECT_EQ(LoadWave(wave), -1);
    EXPECT_NE(Log().find("DirectSoundBuffer の作成に失敗しました\r\n"), std::string::npos);
    EXPECT_EQ(AddStreamSoundMemory(wave.data(), wave.size(), 0, EmptySound(), 2, -1), -1);
    EXPECT_NE(Log().find("ストリーム風サウンドバッファの作成に失敗しました\r\n"), std::string::npos);
    // Samples of no whole byte, three channels: refused somewhere, never a crash.
    const Bytes odd[] = {PcmWave(1, 44100, 4, Bytes(300, 0x10)), PcmWave(3, 44100, 16, Bytes(300, 0x10))};
    for (const Bytes& wave : odd) {
        EXPECT_EQ(LoadWave(wave), -1);
        EXPECT_EQ(AddStreamSoundMemory(wave.data(), wave.size(), 0, EmptySound(), 2, -1), -1);
    }
    EXPECT_TRUE(qv::IsEngineInitialised());
}

TEST_F(StreamSound, RefillsKeepTheDataAheadAndACursorPastThemIsReported) {
    const int handle = LoadIntroAndLoop();
    ASSERT_EQ(PlaySound(handle, 1, 1), 0);
    // UpdateStreamSound is called by hand every 16 ms for 1.6 s, keeping data written ahead of the
    // cursor.
    for (int step = 0; step < 100; ++step) {
        qv::headless::AdvanceMilliseconds(16);
        UpdateStreamSound(handle);
    }
    // No refill for longer than the data written ahead: the cursor overtook them.
    qv::headless::AdvanceMilliseconds(4500);
    // After 4500 ms without a refill the update reports −1, and an invalid handle gives −1 as
    // well.
    EXPECT_EQ(UpdateStreamSound(handle), -1);
    EXPECT_EQ(UpdateStreamSound(-1), -1);
}

TEST_F(StreamSound, FilesAreStreamedByNameAndAStreamPositionCanBeSet) {
    FILE* f = std::fopen("intro.wav", "wb");
    ASSERT_TRUE(f);
    std::fwrite(IntroWave().data(), 1, IntroWave().size(), f);
    std::fclose(f);
    f = std::fopen("loop.wav", "wb");
    ASSERT_TRUE(f);
    std::fwrite(LoopWave().data(), 1, LoopWave().size(), f);
    std::fclose(f);
    const int handle = LoadSoundWithLoopPart("intro.wav", "loop.wav");
    ASSERT_GE(handle, 0);
    // The position is set in samples, 441 before the intro ends. A play without from-top starts
    // there, so 441 intro samples are heard and then only loop samples.
    ASSERT_EQ(SetSoundPosition(kIntroFrames - 441, handle), 0);
    EXPECT_EQ(GetSoundPosition(handle), static_cast<long long>(kIntroFrames - 441));
    ASSERT_EQ(PlaySound(handle, 1, 0), 0);
    PlayFor(100);
    const std::vector<int16_t> left = HeardLeft();
    for (size_t i = 0; i < 441; ++i) ASSERT_EQ(left[i], kIntro) << i;
    for (size_t i = 441; i < left.size(); ++i) ASSERT_EQ(left[i], kLoop) << i;
    // The name in capitals still opens the file written as loop.wav, making a single-file stream
    // of 11025 samples.
    const int single = LoadSoundAsStream("LOOP.WAV");
    ASSERT_GE(single, 0);
    EXPECT_EQ(GetSoundTotalSamples(single), static_cast<long long>(kLoopFrames));
}

}  // namespace
}  // namespace sndtest
