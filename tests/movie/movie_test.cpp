// Movies through the public calls on a started headless engine, under its
// virtual clock: the table, playing with and without a sound track, looping
// and stopping at the end, jumps and steps, movie graphics, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "archive_writer.h"
#include "core/pump.h"
#include "graphics/graph_handles.h"
#include "movie/movie.h"
#include "movie_fixtures.h"
#include "render/pixel_format.h"

namespace movietest {
namespace {

// Twenty frames at 24 a second last about 833 ms, so the looping test sees a wrap at 834 ms (834 ×
// 24 / 1000 = 20, and 20 % 20 = 0).
constexpr int kFrames = 20;  // at 24 frames a second

// Each test starts its own headless engine and writes a fresh numbers.ogv with a keyframe every
// six frames, which OpenMovie then finds by name in the current folder.
class Movies : public qvtest::HeadlessEngineTest {
protected:
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        ASSERT_EQ(InitEngine(), 0);
        WriteFile("numbers.ogv", MakeMovie({.frames = kFrames, .keyframeInterval = 6}).data);
    }

    // The number the movie's current frame shows, once brought up to date.
    static int ShownNumber(int movie) {
        // Refresh with 0 brings the displayed frame up to the virtual clock before the pixels are
        // read. The pitch is divided by 4 to turn bytes into 32-bit pixels, and a movie without an
        // image gives -1.
        EXPECT_EQ(qv::RefreshMovieFrame(movie, 0), 0);
        const BaseImage* image = qv::MovieFrameImage(movie);
        if (!image) return -1;
        return ReadFrameNumber(reinterpret_cast<const uint32_t*>(image->pixels), int(image->pitch / 4));
    }

    // Moves the virtual clock, pumping messages every frame of the screen.
    static void PlayFor(int ms) {
        // The clock moves in whole 16 ms steps, so the total is rounded up: PlayFor(500) advances
        // 512 ms, and PlayFor(0) runs no step at all.
        for (int t = 0; t < ms; t += 16) {
            qv::headless::AdvanceMilliseconds(16);
            PumpMessages();
        }
    }
};

TEST_F(Movies, OpeningGivesAMovieHandleWithTheFilesSizeAndFrames) {
    int width = 0, height = 0;
    const int movie = OpenMovie("numbers.ogv", &width, &height, 0);
    ASSERT_NE(movie, -1);
    // The top bits carry the movie type tag 3, and the eleven bits from bit 16 carry the check
    // number.
    EXPECT_EQ(movie >> 27, 3);
    EXPECT_EQ((movie >> 16) & 0x7FF, 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(CountMovieFrames(movie), kFrames);
    // One frame lasts 1,000,000 / 24 = 41666.67 microseconds, truncated to 41666.
    EXPECT_EQ(GetMovieFrameDuration(movie), 41666);
    EXPECT_EQ(IsMoviePlaying(movie), 0);
    // A movie that has not been started shows its first frame.
    EXPECT_EQ(ShownNumber(movie), 0);
    // Handles take the first empty slot with the next check number.
    const int second = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    EXPECT_EQ(second & 0xFFFF, 1);
    ASSERT_EQ(DiscardMovie(movie), 0);
    EXPECT_EQ(CountMovieFrames(movie), -1);
    const int third = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    // Slot 0 is reused, but the check number has moved on to 2, so the stale first handle no
    // longer matches it.
    EXPECT_EQ(third & 0xFFFF, 0);
    EXPECT_EQ((third >> 16) & 0x7FF, 2);
}

TEST_F(Movies, ALoopingMovieFollowsTheClockAndWrapsToItsStart) {
    const int movie = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    // Mode 3 loops, as the wrap at 834 ms shows.
    ASSERT_EQ(StartMovie(movie, 3, 0), 0);
    EXPECT_EQ(IsMoviePlaying(movie), 1);
    // Frame f is due at f / 24 s; checked at times that are whole milliseconds past it.
    int elapsed = 0;
    // Worked values: 250 ms gives frame 6, 1000 ms gives 24 % 20 = 4, and 1667 and 2500 ms give 40
    // and 60, both wrapping to 0. Times are 834 rather than 833 because frame 20 is due at 833.33
    // ms.
    for (int ms : {0, 250, 500, 834, 1000, 1250, 1667, 2500}) {
        PlayFor(0);
        // The clock moves by the difference from the previous checkpoint, so the checkpoints stay
        // in absolute time from the start.
        qv::headless::AdvanceMilliseconds(uint32_t(ms - elapsed));
        elapsed = ms;
        EXPECT_EQ(ShownNumber(movie), (ms * 24 / 1000) % kFrames) << ms;
    }
    EXPECT_EQ(IsMoviePlaying(movie), 1);
}

TEST_F(Movies, AMovieThatDoesNotLoopStopsOnItsLastFrame) {
    const int movie = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(StartMovie(movie, 0, 0), 0);  // 0 is taken as background play
    qv::headless::AdvanceMilliseconds(500);
    // 500 × 24 / 1000 = 12.
    EXPECT_EQ(ShownNumber(movie), 12);
    qv::headless::AdvanceMilliseconds(2000);
    EXPECT_EQ(ShownNumber(movie), kFrames - 1);
    // A second refresh at the end must leave the movie on its last frame instead of wrapping.
    EXPECT_EQ(ShownNumber(movie), kFrames - 1);
    EXPECT_EQ(IsMoviePlaying(movie), 0);
    qv::headless::AdvanceMilliseconds(2000);
    EXPECT_EQ(ShownNumber(movie), kFrames - 1);
}

TEST_F(Movies, HaltingKeepsTheFrameAndStartingGoesOnFromIt) {
    const int movie = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(StartMovie(movie, 3, 0), 0);
    qv::headless::AdvanceMilliseconds(250);  // frame 6
    ASSERT_EQ(HaltMovie(movie, 1), 0);
    EXPECT_EQ(IsMoviePlaying(movie), 0);
    // The clock moves while the movie is halted, but the frame must not.
    qv::headless::AdvanceMilliseconds(1000);
    EXPECT_EQ(ShownNumber(movie), 6);
    // With the resume flag only a movie halted with the keep flag starts again.
    ASSERT_EQ(StartMovie(movie, -1, 1), 0);
    EXPECT_EQ(IsMoviePlaying(movie), 1);
    // 125 × 24 / 1000 = 3.
    qv::headless::AdvanceMilliseconds(125);  // three frames on
    EXPECT_EQ(ShownNumber(movie), 9);
    // Halting without the keep flag makes the resume start below refused quietly: it still returns
    // 0, but the movie does not play.
    ASSERT_EQ(HaltMovie(movie, 0), 0);
    ASSERT_EQ(StartMovie(movie, -1, 1), 0);
    EXPECT_EQ(IsMoviePlaying(movie), 0);
}

TEST_F(Movies, JumpsAndStepsMoveTheFrameAndStepsAreRefusedWhilePlaying) {
    const int movie = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(JumpMovieToFrame(movie, 13), 0);
    EXPECT_EQ(ShownNumber(movie), 13);
    ASSERT_EQ(StepMovieFrames(movie, 4), 0);
    EXPECT_EQ(ShownNumber(movie), 17);
    // 17 + 5 = 22 wraps to 22 - 20 = 2.
    ASSERT_EQ(StepMovieFrames(movie, 5), 0);  // past the end: round to the start
    EXPECT_EQ(ShownNumber(movie), 2);
    // A jump past the end is clamped to frame 19.
    ASSERT_EQ(JumpMovieToFrame(movie, 500), 0);
    EXPECT_EQ(ShownNumber(movie), kFrames - 1);
    ASSERT_EQ(StartMovie(movie, 3, 0), 0);
    EXPECT_EQ(StepMovieFrames(movie, 1), -1);
    // A jump while playing restarts the clock at the frame.
    ASSERT_EQ(JumpMovieToFrame(movie, 4), 0);
    // 84 × 24 / 1000 = 2.016, so two frames after frame 4.
    qv::headless::AdvanceMilliseconds(84);
    EXPECT_EQ(ShownNumber(movie), 6);
}

TEST_F(Movies, AMovieWithASoundTrackFollowsTheSoundAndEndsWithIt) {
    // 24 frames at 24 a second make one second of movie and sound.
    WriteFile("sound.ogv", MakeMovie({.frames = 24, .keyframeInterval = 8, .sound = true}).data);
    const int movie = OpenMovie("sound.ogv", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1);
    // Audio mixed before the start is dropped, so heard counts only what was mixed while the movie
    // played.
    qv::headless::ClearMixedAudio();
    ASSERT_EQ(StartMovie(movie, 1, 0), 0);
    size_t heard = 0;  // samples the device has played
    for (int step = 0; step < 5; ++step) {
        PlayFor(160);
        heard += qv::headless::MixedAudio().size() / 2;
        qv::headless::ClearMixedAudio();
        const int frame = ShownNumber(movie);
        EXPECT_GT(frame, 0);
        // The frame follows the sound, not the clock. For example, 7056 samples heard give 7056 ×
        // 24 / 44100 = 3.84, truncated to 3, and a difference of one frame is allowed.
        EXPECT_NEAR(frame, int(heard * 24 / 44100), 1) << heard;
    }
    // 5 × 160 ms = 800 ms is still short of the one-second movie.
    EXPECT_EQ(IsMoviePlaying(movie), 1);
    ASSERT_EQ(HaltMovie(movie, 1), 0);
    const int halted = ShownNumber(movie);
    PlayFor(500);
    EXPECT_EQ(ShownNumber(movie), halted);
    ASSERT_EQ(StartMovie(movie, -1, 1), 0);
    // 1500 ms more is past the end, and mode 1 does not loop, so the movie stops on frame 23.
    PlayFor(1500);
    EXPECT_EQ(IsMoviePlaying(movie), 0);
    EXPECT_EQ(ShownNumber(movie), 23);
}

TEST_F(Movies, AFileThatIsNoOggTheoraGoesToThePlatformPlayerWhichRefusesIt) {
    // A RIFF AVI header with no Ogg capture pattern, so the file goes to the other player.
    WriteFile("clip.avi", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    EXPECT_EQ(OpenMovie("clip.avi", nullptr, nullptr, 0), -1);
    EXPECT_EQ(OpenMovie("missing.ogv", nullptr, nullptr, 0), -1);
    const std::string log = Log();
    // Each refused name gets its own log line, plus the general movie-open error line.
    EXPECT_NE(log.find("ファイル:clip.avi が開けませんでした\r\n"), std::string::npos);
    EXPECT_NE(log.find("ファイル:missing.ogv が開けませんでした\r\n"), std::string::npos);
    EXPECT_NE(log.find("ムービーファイルオープン処理時にエラーが発生しました\r\n"), std::string::npos);
}

TEST_F(Movies, DamagedMoviesAreRefusedWithTheLogLine) {
    const Bytes good = MakeMovie({.frames = 4}).data;
    const uint8_t zero[4] = {0, 0, 0, 0};
    // A zero frame-rate numerator, with the page checksum corrected so that only the value itself
    // is wrong.
    WriteFile("rate.ogv", PatchIdHeader(good, kIdFrameRateNumerator, zero, 4));
    // Only the first 100 bytes, which end inside the headers.
    WriteFile("cut.ogv", Bytes(good.begin(), good.begin() + 100));
    for (const char* name : {"rate.ogv", "cut.ogv"}) {
        EXPECT_EQ(OpenMovie(name, nullptr, nullptr, 0), -1) << name;
        // The line is searched without its line ending, since only the name part is checked.
        EXPECT_NE(Log().find(std::string("ファイル:") + name + " が開けませんでした"), std::string::npos) << name;
    }
}

TEST_F(Movies, InvalidHandlesGiveMinusOne) {
    // Type tag 3 with slot 5, which no test here opens.
    const int bad = (3 << 27) | 5;
    EXPECT_EQ(StartMovie(bad, 1, 0), -1);
    EXPECT_EQ(HaltMovie(bad, 0), -1);
    EXPECT_EQ(IsMoviePlaying(bad), -1);
    EXPECT_EQ(JumpMovieToFrame(bad, 1), -1);
    EXPECT_EQ(StepMovieFrames(bad, 1), -1);
    EXPECT_EQ(CountMovieFrames(bad), -1);
    EXPECT_EQ(DiscardMovie(bad), -1);
    EXPECT_EQ(SetMovieDefaultFlag(1), 1);
}

// The number shown by a graphic, read through a pixel lock.
int GraphNumber(int graph) {
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    // A graphic that cannot be locked gives -1, like ShownNumber.
    if (LockGraph(graph, &pitch, &pixels, &format) != 0) return -1;
    int number = 0;
    for (int bit = 0; bit < 12; ++bit) {
        // The centre of each 16 × 16 block: bit 5, for example, is read at (24, 24).
        const int x = (bit % 4) * 16 + 8, y = (bit / 4) * 16 + 8;
        uint32_t value = 0;
        // Copies bytesPerPixel bytes into a 32-bit word, so any pixel format from the lock can be
        // read.
        std::memcpy(&value, static_cast<uint8_t*>(pixels) + y * pitch + x * format->bytesPerPixel,
                    format->bytesPerPixel);
        int r = 0, g = 0, b = 0;
        qv::UnpackColor(*format, value, &r, &g, &b, nullptr);
        // White blocks have full green and black blocks have none, so 128 divides them.
        if (g > 128) number |= 1 << bit;
    }
    // Every successful lock is paired with this unlock.
    UnlockGraph(graph);
    return number;
}

TEST_F(Movies, AGraphicLoadedFromAMovieShowsItsFrameWhenDrawn) {
    const int graph = LoadGraphFromFile("numbers.ogv", 0);
    ASSERT_NE(graph, -1);
    int width = 0, height = 0;
    ASSERT_EQ(GetGraphSize(graph, &width, &height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(CountGraphMovieFrames(graph), kFrames);
    // A freshly loaded movie graphic already holds frame 0.
    EXPECT_EQ(GraphNumber(graph), 0);
    ASSERT_EQ(JumpGraphMovieToFrame(graph, 7), 0);
    // The jump shows in the graphic's pixels only once it is drawn.
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GraphNumber(graph), 7);
    ASSERT_EQ(StartGraphMovie(graph, 3, 0), 0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
    // 500 ms is 12 frames, so 7 + 12 = 19, still short of the end.
    qv::headless::AdvanceMilliseconds(500);  // 7 + 12
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GraphNumber(graph), 19);
    ASSERT_EQ(HaltGraphMovie(graph, 0), 0);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    // Deleting the graphic closes its movie.
    const int movie = qv::Graph(graph)->movie;
    ASSERT_EQ(DeleteGraph(graph), 0);
    EXPECT_EQ(CountMovieFrames(movie), -1);
}

TEST_F(Movies, LeavingTheWindowPausesMoviesAndComingBackResumesTheMovieGraphics) {
    const int graph = LoadGraphFromFile("numbers.ogv", 0);
    const int movie = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(StartGraphMovie(graph, 3, 0), 0);
    ASSERT_EQ(StartMovie(movie, 3, 0), 0);
    // Straight to the window procedure: a pump would wait for the window to come back.
    qv::WindowProcedure(qv::Message{qv::MessageKind::kActivate, 0});
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    EXPECT_EQ(IsMoviePlaying(movie), 0);
    qv::WindowProcedure(qv::Message{qv::MessageKind::kActivate, 1});
    EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
    EXPECT_EQ(IsMoviePlaying(movie), 0);  // not shown by a graphic
}

TEST_F(Movies, GraphicFormsGiveZeroForAGraphicWithoutAMovie) {
    const int plain = CreateBlankGraph(8, 8, 0);
    ASSERT_NE(plain, -1);
    // The graphic forms return 0 for a graphic that has no movie, while an invalid handle gives
    // -1.
    EXPECT_EQ(StartGraphMovie(plain, 1, 0), 0);
    EXPECT_EQ(CountGraphMovieFrames(plain), 0);
    EXPECT_EQ(GetGraphMovieFrameDuration(plain), 0);
    EXPECT_EQ(CountGraphMovieFrames(-1), -1);
}

TEST_F(Movies, AMovieInsideAnArchivePlaysFromACopyInMemory) {
    // The folder node is the archive root; the archive's file name data.twa supplies the "data"
    // folder in the path.
    qvarc::Node data;
    data.folder = true;
    qvarc::Node member;
    member.name = "intro.ogv";
    member.data = MakeMovie({.frames = kFrames, .keyframeInterval = 6}).data;
    data.children = {member};
    std::vector<uint8_t> archive;
    std::string error;
    qvarc::WriteOptions options;
    // The key string must match the one given to SetArchiveKeyString below, or the archive cannot
    // be read.
    options.keyString = "twa";
    ASSERT_TRUE(qvarc::WriteArchive(data, options, archive, error)) << error;
    WriteFile("data.twa", archive);
    SetArchiveUse(1);
    SetArchiveExtension("twa");
    SetArchiveKeyString("twa");
    const int movie = OpenMovie("data\\intro.ogv", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(CountMovieFrames(movie), kFrames);
    // Jumps out of order make the player seek both back and forth within the in-memory copy.
    for (int frame : {9, 2, 17}) {
        ASSERT_EQ(JumpMovieToFrame(movie, frame), 0);
        EXPECT_EQ(ShownNumber(movie), frame);
    }
}

TEST_F(Movies, EngineEndDiscardsEveryMovieAndItsThread) {
    const int movie = OpenMovie("numbers.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(StartMovie(movie, 3, 0), 0);
    // The engine is ended while the movie's playback is still running.
    ASSERT_EQ(EndEngine(), 0);
    EXPECT_EQ(CountMovieFrames(movie), -1);
    // Neither name may appear in the log after the engine ends.
    EXPECT_EQ(Log().find("QvUseCLibOgg"), std::string::npos);
    EXPECT_EQ(Log().find("QvMovie"), std::string::npos);
}

}  // namespace
}  // namespace movietest
