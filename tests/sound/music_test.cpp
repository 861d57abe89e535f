// Music on the headless device: MIDI pieces made in the test, synthesized
// into the mix and heard in what the device mixed; the end of play and
// looping in both device modes; the current music's fall-back to a sound;
// the mode-1 master volume; data that are no MIDI file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>

#include <unistd.h>

#include "midi_fixtures.h"
#include "sound/music.h"
#include "sound_encoders.h"
#include "sound_fixture.h"

namespace sndtest {
namespace {

constexpr size_t kFramesPerMs = 441;  // per ten milliseconds: 441 frames
// Far above the synthesizer's dither, far below a note.
constexpr int kAudible = 300;

class Music : public SoundTest {};

// Runs each TEST_P once per device mode. SetUp asserts that the mode switch succeeded, so no test
// body runs in a mode it did not ask for.
class MusicInMode : public SoundTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(SetSoundDeviceMode(GetParam()), 0);
    }
};

// Gives each MusicInMode test two instances, one for device mode 0 and one for mode 1.
INSTANTIATE_TEST_SUITE_P(DeviceModes, MusicInMode, ::testing::Values(0, 1));

// Frames the device has mixed so far, after mixing up to the clock.
size_t MixedFrames() {
    // CatchUp first mixes everything due up to the clock, so the count includes the frames just
    // played. The mixed audio is interleaved stereo with two samples a frame, hence the halving.
    qv::GetPlatform().audio->CatchUp();
    return qv::headless::MixedAudio().size() / 2;
}

// Converts milliseconds to frames at 44100 a second with integer division. For example, Ms(490) =
// 490 * 441 / 10 = 21609, and Ms(5) truncates to 220.
size_t Ms(size_t ms) { return ms * kFramesPerMs / 10; }

// The loudest sample of either side in frames [from, to).
int Peak(size_t from, size_t to) {
    // The frame bounds are doubled because the samples are interleaved. The loop also stops at the
    // end of what was mixed, so a range past the end counts only the existing samples, and an
    // empty range gives 0.
    const std::vector<int16_t>& mixed = qv::headless::MixedAudio();
    int peak = 0;
    // Each sample is widened to int before std::abs, so -32768 becomes 32768 instead of
    // overflowing int16_t.
    for (size_t i = 2 * from; i < 2 * to && i < mixed.size(); ++i) peak = std::max(peak, std::abs(int(mixed[i])));
    return peak;
}

// Every ten milliseconds of [from, to) holds sound.
void ExpectSoundThroughout(size_t from, size_t to) {
    // Each ten-millisecond window must peak above kAudible. A trailing window shorter than ten
    // milliseconds is not checked, and the streamed frame index names the window that failed.
    for (size_t at = from; at + Ms(10) <= to; at += Ms(10)) ASSERT_GT(Peak(at, at + Ms(10)), kAudible) << at;
}

// Mode "wb" truncates any earlier file of the same name, and the ASSERT returns from this helper
// if the file cannot be created.
void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name, "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST_P(MusicInMode, APieceSoundsForItsLengthAndThenFallsSilent) {
    // The piece is one beat long, so it sounds for 500 ms. At 400 ms it still plays; at 550 ms it
    // is over.
    const MidiBytes piece = OneNote(kTicksPerBeat);  // half a second
    ASSERT_EQ(PlayMusicFromMemory(piece.data(), piece.size(), 1), 0);
    // The start frame is taken after the play call, so the frame windows below are measured from
    // the piece's start.
    const size_t start = MixedFrames();
    PlayFor(400);
    EXPECT_EQ(IsMusicPlaying(), 1);
    PlayFor(150);
    EXPECT_EQ(IsMusicPlaying(), 0);
    PlayFor(2000);
    const size_t end = MixedFrames();
    // Ten-millisecond margins at each end keep the note's onset and release out of the check of
    // the 480 ms in between.
    ExpectSoundThroughout(start + Ms(10), start + Ms(490));
    // The last second of the 2550 ms played is far past the 500 ms piece and must be exactly zero.
    EXPECT_EQ(Peak(end - Ms(1000), end), 0);
}

TEST_P(MusicInMode, PlayTypeZeroReturnsAfterTheEnd) {
    const MidiBytes piece = OneNote(kTicksPerBeat);
    const int music = LoadMusicFromMemory(piece.data(), piece.size());
    ASSERT_GE(music, 0);
    // With play type 0, PlayMusicHandle returns only after the piece ends. The clock difference is
    // therefore how long it blocked: at least the 500 ms length, with less than 100 ms over.
    const uint32_t before = qv::GetPlatform().clock->Milliseconds();
    ASSERT_EQ(PlayMusicHandle(music, 0), 0);
    const uint32_t waited = qv::GetPlatform().clock->Milliseconds() - before;
    EXPECT_GE(waited, 500u);
    EXPECT_LT(waited, 600u);
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
}

TEST_P(MusicInMode, ALoopingPieceStartsAgainUntilItIsStopped) {
    // A quarter of a second of sound, a quarter of rest.
    const MidiBytes piece = MidiFile({NoteTrack({{0, 69, 0, kTicksPerBeat / 2}}, 80, kTicksPerBeat)});
    const int music = LoadMusicFromMemory(piece.data(), piece.size());
    ASSERT_GE(music, 0);
    // Play type 3 makes the piece loop, so it is still playing at 1700 ms although one pass lasts
    // 500 ms.
    ASSERT_EQ(PlayMusicHandle(music, 3), 0);
    const size_t start = MixedFrames();
    PlayFor(1700);
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    for (size_t pass = 1; pass <= 3; ++pass) {
        // Passes 1 to 3 start at 500, 1000 and 1500 ms. Each is checked from 50 to 200 ms into the
        // pass, inside its quarter second of sound, so every restart is seen.
        const size_t at = start + Ms(500 * pass);
        ExpectSoundThroughout(at + Ms(50), at + Ms(200));
    }
    ASSERT_EQ(StopMusicHandle(music), 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    // After the stop, a full second of mixing must stay silent, so the loop does not restart.
    const size_t stopped = MixedFrames();
    PlayFor(1000);
    EXPECT_EQ(Peak(stopped, MixedFrames()), 0);
}

TEST_P(MusicInMode, ThePlayTimeCountsFromTheStart) {
    // Four beats last two seconds, so the piece is still playing when the time is read. After 304
    // ms the reported time may trail the clock by up to 4 ms but may not lead it.
    const MidiBytes piece = OneNote(4 * kTicksPerBeat);
    ASSERT_EQ(PlayMusicFromMemory(piece.data(), piece.size(), 1), 0);
    PlayFor(304);
    EXPECT_GE(GetMusicPlayTime(), 300);
    EXPECT_LE(GetMusicPlayTime(), 304);
}

TEST_F(Music, ModeOneListsTheSynthesizerAsTheOutputPort) {
    ASSERT_EQ(SetSoundDeviceMode(1), 0);
    const std::string log = Log();
    // The port line is searched only after the mode-1 initialization header, so a matching line
    // logged earlier cannot satisfy the test.
    const size_t start = log.find("DirectSound8 の初期化を行います\r\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(log.find(":出力ポート  Device0:FluidSynth \r\n", start), std::string::npos);
}

TEST_F(Music, AnRmidFileIsUnwrapped) {
    // Rmid wraps the bare piece in a RIFF container. It must sound just like the bare piece for
    // its first 400 ms.
    const MidiBytes file = Rmid(OneNote(kTicksPerBeat));
    ASSERT_EQ(PlayMusicFromMemory(file.data(), file.size(), 1), 0);
    const size_t start = MixedFrames();
    PlayFor(400);
    EXPECT_EQ(IsMusicPlaying(), 1);
    ExpectSoundThroughout(start + Ms(10), start + Ms(390));
}

TEST_F(Music, StoppingSilencesEveryVoiceAtOnce) {
    // Three notes at once that would sound for four seconds.
    const MidiBytes piece = MidiFile(
        {NoteTrack({{0, 60, 0, 8 * kTicksPerBeat}, {1, 64, 0, 8 * kTicksPerBeat}, {2, 67, 0, 8 * kTicksPerBeat}}, 48,
                   8 * kTicksPerBeat)});
    // The three notes sit on channels 0, 1 and 2. Stopping after 200 ms must leave no tail from
    // any of them in the next 100 ms.
    ASSERT_EQ(PlayMusicFromMemory(piece.data(), piece.size(), 1), 0);
    PlayFor(200);
    // Taking the peak from frame 0 covers everything mixed in this test.
    ASSERT_GT(Peak(0, MixedFrames()), kAudible);
    ASSERT_EQ(StopMusic(), 0);
    EXPECT_EQ(IsMusicPlaying(), 0);
    const size_t stopped = MixedFrames();
    PlayFor(100);
    EXPECT_EQ(Peak(stopped, MixedFrames()), 0);
}

TEST_F(Music, SoundCaptureRecordsTheMusic) {
    // In capture mode the music is mixed into the capture file. 44100 / 4 = 11025 frames is a
    // quarter second of the half-second piece.
    ASSERT_EQ(SetSoundCaptureMode(1), 0);
    const MidiBytes piece = OneNote(kTicksPerBeat);
    ASSERT_EQ(PlayMusicFromMemory(piece.data(), piece.size(), 1), 0);
    ASSERT_EQ(StartSoundCapture("music.wav"), 0);
    ASSERT_EQ(MixSoundCaptureFrame(44100 / 4), 0);
    ASSERT_EQ(EndSoundCapture(), 0);
    FILE* f = std::fopen("music.wav", "rb");
    ASSERT_TRUE(f);
    std::vector<int16_t> samples(44100 / 4 * 2);
    // Skips the 46-byte WAVE header of the capture file.
    std::fseek(f, 46, SEEK_SET);
    // Reads 11025 frames of 4 bytes each, one 16-bit left and one 16-bit right sample per frame.
    ASSERT_EQ(std::fread(samples.data(), 4, 44100 / 4, f), size_t(44100 / 4));
    std::fclose(f);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, kAudible);
}

// One fall-back case: the file name to write and play, and whether the file is Ogg Vorbis rather
// than WAVE.
struct FallBack {
    const char* name;
    bool ogg;
};

// Lets gtest print the parameter by its file name.
void PrintTo(const FallBack& f, std::ostream* os) { *os << f.name; }

class MusicFallsBack : public SoundTest, public ::testing::WithParamInterface<FallBack> {};

// The name generator makes the test instances end in "Ogg" and "Wave".
INSTANTIATE_TEST_SUITE_P(Formats, MusicFallsBack, ::testing::Values(FallBack{"m.wav", false}, FallBack{"m.ogg", true}),
                         [](const auto& info) { return std::string(info.param.ogg ? "Ogg" : "Wave"); });

TEST_P(MusicFallsBack, AFileThatIsNoMidiPlaysAsAStreamSound) {
    // Half a second of mono signal (22050 frames at 44100 Hz, seed 3). It is long enough to still
    // play at 300 ms and over by 1000 ms.
    const Samples half = Signal(22050, 1, 3);
    WriteFile(GetParam().name, GetParam().ogg ? EncodeVorbis(half, 1, 44100) : Wave16(1, 44100, half));
    ASSERT_EQ(PlayMusic(GetParam().name, 1), 0);
    EXPECT_EQ(IsMusicPlaying(), 1);
    const size_t start = MixedFrames();
    PlayFor(300);
    EXPECT_EQ(IsMusicPlaying(), 1);
    EXPECT_GT(Peak(start, MixedFrames()), kAudible);
    EXPECT_GT(GetMusicPlayTime(), 0);
    PlayFor(700);
    EXPECT_EQ(IsMusicPlaying(), 0);
}

// The cases pin both ends (255 gives 0, 0 gives -10000), clamping above 255 and below 0, and four
// points in between.
TEST(MusicVolume, ModeOneGivesTheMasterVolumeByTheFormula) {
    const struct {
        int volume;
        int masterVolume;
    } cases[] = {{255, 0}, {254, -78}, {128, -5000}, {64, -7500}, {1, -9960}, {0, -10000}, {300, 0}, {-5, -10000}};
    for (const auto& c : cases) EXPECT_EQ(qv::MusicMasterVolume(c.volume), c.masterVolume) << c.volume;
}

TEST_P(MusicInMode, VolumeZeroSilencesThePieceInModeOneOnly) {
    // A four-beat piece lasts two seconds, so it plays across both the silent and the loud checks.
    const MidiBytes piece = OneNote(4 * kTicksPerBeat);
    ASSERT_EQ(PlayMusicFromMemory(piece.data(), piece.size(), 1), 0);
    ASSERT_EQ(SetMusicVolume(0), 0);
    const size_t start = MixedFrames();
    PlayFor(300);
    // In mode 1 volume 0 mutes the piece completely. In mode 0 the same call returns 0 but the
    // piece stays audible.
    if (GetParam() == 1) EXPECT_EQ(Peak(start, MixedFrames()), 0);
    else EXPECT_GT(Peak(start, MixedFrames()), kAudible);
    // Restoring volume 255 must bring the sound back within 100 ms in both modes.
    ASSERT_EQ(SetMusicVolume(255), 0);
    const size_t loud = MixedFrames();
    PlayFor(100);
    EXPECT_GT(Peak(loud, MixedFrames()), kAudible);
}

// Takes the bytes by value and resizes them. A size larger than the data would pad with zero
// bytes.
MidiBytes Cut(MidiBytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites bytes starting at offset at. The caller must keep at plus the number of new bytes
// within the data.
MidiBytes Patched(MidiBytes bytes, size_t at, std::initializer_list<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + at);
    return bytes;
}

struct BadCase {
    const char* name;
    MidiBytes data;
};

std::vector<BadCase> BadData() {
    // Every broken case is derived from this one-beat piece. Its first 14 bytes are the standard
    // MIDI header chunk: "MThd", a 4-byte length, then format, track count and division at offsets
    // 8, 10 and 12.
    const MidiBytes good = OneNote(kTicksPerBeat);
    const MidiBytes track = {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    // Keeps the 14-byte header and appends one "MTrk" chunk holding the given events, with a
    // big-endian length equal to their count.
    auto withTrack = [&](MidiBytes events) {
        MidiBytes file = Cut(good, 14);
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        PutBig32(file, uint32_t(events.size()));
        file.insert(file.end(), events.begin(), events.end());
        return file;
    };
    // 64 bytes of 'x', with no chunk structure at all.
    MidiBytes text(64, 'x');
    return {
        {"text", text},
        {"header only", Cut(good, 14)},
        {"cut inside the track", Cut(good, good.size() - 3)},
        {"header of eight bytes", Patched(good, 4, {0, 0, 0, 8})},
        {"SMPTE time", Patched(good, 12, {0xE7, 0x28})},
        {"no tracks", Patched(good, 10, {0, 0})},
        {"more tracks than there are", Patched(good, 10, {0, 2})},
        {"running status with nothing before", withTrack({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00})},
        {"running status after a meta event", withTrack({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x10, 62, 100})},
        {"a data byte with the top bit", withTrack({0x00, 0x90, 0xBC, 100, 0x00, 0xFF, 0x2F, 0x00})},
        {"five bytes of delta time", withTrack({0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100})},
        {"escaped system exclusive", withTrack({0x00, 0xF7, 0x01, 0xF8, 0x00, 0xFF, 0x2F, 0x00})},
        {"a tempo of two bytes", withTrack({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00})},
        {"a meta event past the track", withTrack({0x00, 0xFF, 0x01, 0x40, 'a'})},
        {"RMID without data", Cut(Rmid(good), 20)},
        {"RIFF of another kind", Patched(Rmid(good), 8, {'W', 'A', 'V', 'E'})},
    };
}

TEST_F(Music, DataThatAreNoMidiFileAreRefusedWithALogLine) {
    // Each case is tried in both modes. Mode 0 loads a handle but refuses to play it. Mode 1
    // refuses at load time. Both modes leave a log line.
    for (const BadCase& c : BadData()) {
        SCOPED_TRACE(c.name);
        // The mode is reset to 0 on every pass because the previous pass ended in mode 1.
        ASSERT_EQ(SetSoundDeviceMode(0), 0);
        const int music = LoadMusicFromMemory(c.data.data(), c.data.size());
        ASSERT_GE(music, 0);  // the sequencer device only refuses to open on them
        EXPECT_EQ(PlayMusicHandle(music, 1), -1);
        EXPECT_EQ(IsMusicHandlePlaying(music), 0);
        // The log length is taken before the call, so only lines written by this call can match.
        size_t logged = Log().size();
        EXPECT_EQ(PlayMusicFromMemory(c.data.data(), c.data.size(), 1), -1);
        EXPECT_EQ(IsMusicPlaying(), 0);
        EXPECT_NE(Log().find("音声ファイルのＰＣＭへの変換に失敗しました", logged), std::string::npos);
        ASSERT_EQ(SetSoundDeviceMode(1), 0);
        logged = Log().size();
        EXPECT_EQ(LoadMusicFromMemory(c.data.data(), c.data.size()), -1);
        EXPECT_NE(Log().find("ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました\r\n", logged),
                  std::string::npos);
    }
    // The good piece the cases were cut from plays.
    const MidiBytes good = OneNote(kTicksPerBeat);
    // This runs in mode 1, left by the last pass. The intact piece loading here shows the refusals
    // came from the damage in each case.
    EXPECT_GE(LoadMusicFromMemory(good.data(), good.size()), 0);
}

TEST_F(Music, LoadingAFileThatCannotBeReadLogsIt) {
    // A missing file returns -1, and the log names both the file and the function.
    EXPECT_EQ(LoadMusicMem("missing.mid"), -1);
    EXPECT_NE(Log().find("ミュージックファイル missing.mid の読み込みに失敗しました in LoadMusicMem"), std::string::npos);
    const MidiBytes piece = OneNote(kTicksPerBeat);
    WriteFile("piece.mid", piece);
    const int music = LoadMusicMem("piece.mid");
    ASSERT_GE(music, 0);
    ASSERT_EQ(PlayMusicHandle(music, 1), 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    // Deleting a playing handle stops it. A second delete of the same handle returns -1.
    EXPECT_EQ(DeleteMusic(music), 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    EXPECT_EQ(DeleteMusic(music), -1);
}

TEST_F(Music, AResourceLoadsAndPlays) {
    // Static storage keeps the registered bytes alive after the test body returns.
    static const MidiBytes piece = OneNote(kTicksPerBeat);
    ASSERT_EQ(RegisterSoundResource("TUNE", "MIDI", piece.data(), int(piece.size())), 0);
    // The resource was registered under upper-case names, so loading it by lower-case names shows
    // that the lookup ignores case.
    const int music = LoadMusicFromResource("tune", "midi");
    ASSERT_GE(music, 0);
    // An unknown resource name returns -1.
    EXPECT_EQ(LoadMusicFromResource("OTHER", "MIDI"), -1);
    ASSERT_EQ(PlayMusicFromResource("TUNE", "MIDI", 1), 0);
    EXPECT_EQ(IsMusicPlaying(), 1);
}

TEST_F(Music, EndingTheEngineStopsTheCurrentMusic) {
    const MidiBytes piece = OneNote(8 * kTicksPerBeat);
    // Play type 3 loops, so the music would still be playing when the engine ends.
    ASSERT_EQ(PlayMusicFromMemory(piece.data(), piece.size(), 3), 0);
    PlayFor(100);
    ASSERT_EQ(EndEngine(), 0);
    EXPECT_EQ(IsMusicPlaying(), 0);
    // After the engine ends, deleting all music still succeeds.
    EXPECT_EQ(DeleteAllMusic(), 0);
}

// On a device with a thread of its own, the synthesizer is rendered there,
// under the mixer's lock that the engine's thread takes to start and stop
// pieces (SDL's dummy driver, where it has one).
bool RenderThroughTheService(int16_t* out, int frames) { return qv::FluidSynthMidi().Render(out, frames); }

// Uses SDL's dummy driver and skips when the mixer cannot start. Every call into the synthesizer
// takes MixerLock, because the device's thread renders it at the same time.
TEST(MusicOnADeviceThread, TheDevicesThreadRendersThePiece) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv::InstallPlatform(&qv::SdlPlatform());
    qv::ResetEngineForTests();
    if (!qv::StartMixer()) GTEST_SKIP() << "no dummy audio driver";
    qv::MidiSynthService& synth = qv::FluidSynthMidi();
    ASSERT_TRUE(synth.Start());
    qv::SetMixSource(RenderThroughTheService);
    const MidiBytes piece = OneNote(kTicksPerBeat);
    {
        qv::MixerLock lock;
        ASSERT_TRUE(synth.Play(piece.data(), piece.size(), true));
    }
    uint64_t frames = 0;
    // Polls every 2 ms for up to about five seconds, until the device's thread has rendered at
    // least 4096 frames of the piece.
    for (int waited = 0; waited < 5000 && frames < 4096; waited += 2) {
        usleep(2000);
        qv::MixerLock lock;
        frames = synth.FramesPlayed();
    }
    EXPECT_GE(frames, 4096u);
    {
        qv::MixerLock lock;
        EXPECT_TRUE(synth.Playing());
        synth.Stop(true);
        EXPECT_FALSE(synth.Playing());
    }
    // The mix source is cleared before synth.End, so the device's thread stops calling Render on
    // the service before it ends.
    qv::SetMixSource(nullptr);
    synth.End();
    qv::ResetEngineForTests();
    qv::InstallPlatform(nullptr);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace sndtest
