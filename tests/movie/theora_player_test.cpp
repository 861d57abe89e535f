// The Theora player on movies made in the test: the scan's counts, the
// numbered frames in order, seeks that give exactly the frames of a straight
// decode (keyframes spanning several pages among them), odd picture regions,
// and the refusal of damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "file/stream.h"
#include "movie/theora_player.h"
#include "movie_fixtures.h"

namespace movietest {
namespace {

// The player over a memory stream of the movie, closed with the test.
class PlayerTest : public qvtest::LoggedTest {
protected:
    // The movie is copied into bytes_ before the stream is opened, because the memory stream reads
    // that buffer for as long as the player lives.
    qv::TheoraPlayer* Open(const Bytes& data) {
        Close();
        bytes_ = data;
        stream_ = qv::OpenMemoryStream(bytes_.data(), bytes_.size());
        player_ = qv::OpenTheoraPlayer(GetMemoryStreamOps(), stream_);
        return player_;
    }
    void Close() {
        // The player is closed before the stream it reads from.
        if (player_) qv::CloseTheoraPlayer(player_);
        if (stream_) GetMemoryStreamOps()->close(stream_);
        player_ = nullptr;
        stream_ = nullptr;
    }
    void TearDown() override {
        Close();
        LoggedTest::TearDown();
    }

    // The frame image after the display frame has been brought up to date.
    std::vector<uint32_t> Frame() {
        // Masking with 0xFFFFFF drops the top byte, so frames compare equal to StraightDecode's
        // 0x00RRGGBB values. Rows are stepped by the pitch in bytes, and only the picture width is
        // copied from each row.
        EXPECT_TRUE(qv::ConvertTheoraFrame(player_));
        const BaseImage& image = player_->frameImage;
        std::vector<uint32_t> out;
        for (int y = 0; y < image.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.pixels + size_t(y) * image.pitch);
            for (int x = 0; x < image.width; ++x) out.push_back(row[x] & 0xFFFFFF);
        }
        return out;
    }

    // Owns the bytes the memory stream reads; it is replaced only after Close.
    Bytes bytes_;
    void* stream_ = nullptr;
    qv::TheoraPlayer* player_ = nullptr;
};

TEST_F(PlayerTest, TheScanCountsFramesAndKeyframes) {
    const Movie movie = MakeMovie({.frames = 30, .keyframeInterval = 8});
    ASSERT_NE(Open(movie.data), nullptr);
    EXPECT_EQ(qv::TheoraFrameCount(player_), 30);
    // An interval of 8 in 30 frames gives at least frames 0, 8, 16 and 24 as keyframes.
    EXPECT_GE(movie.keyframes.size(), 4u);
    EXPECT_EQ(qv::CountKeyframes(player_->scan), int(movie.keyframes.size()));
    for (int frame = 0; frame < 30; ++frame) {
        const bool key = std::count(movie.keyframes.begin(), movie.keyframes.end(), frame) > 0;
        // The scan holds one flag per frame: 1 for a keyframe and 0 for any other frame.
        EXPECT_EQ(player_->scan.keyframes[frame], key ? 1 : 0) << frame;
    }
    EXPECT_EQ(qv::TheoraWidth(player_), 64);
    EXPECT_EQ(qv::TheoraHeight(player_), 48);
}

TEST_F(PlayerTest, PlayingForwardShowsEveryNumberedFrameInTurnAndWrapsAtTheEnd) {
    const Movie movie = MakeMovie({.frames = 20, .keyframeInterval = 6});
    ASSERT_NE(Open(movie.data), nullptr);
    for (int step = 0; step < 45; ++step) {
        const std::vector<uint32_t> frame = Frame();
        // 45 steps wrap the 20-frame movie twice, so step 44 must show frame 4.
        ASSERT_EQ(ReadFrameNumber(frame.data(), 64), step % 20) << step;
        qv::AdvanceTheoraDisplay(player_, 1);
    }
}

TEST_F(PlayerTest, MovingSeveralFramesAtOnceSkipsStraightToTheFrame) {
    const Movie movie = MakeMovie({.frames = 40, .keyframeInterval = 10});
    const auto straight = StraightDecode(movie.data);
    ASSERT_EQ(straight.size(), 40u);
    ASSERT_NE(Open(movie.data), nullptr);
    int display = 0;
    for (int step : {3, 9, 14, 1, 25, 7}) {
        qv::AdvanceTheoraDisplay(player_, step);
        // The display frames visited are 3, 12, 26, 27, 52 % 40 = 12 and 19.
        display = (display + step) % 40;
        ASSERT_EQ(Frame(), straight[size_t(display)]) << display;
    }
}

// Every frame, reached by a seek from somewhere else, equals the straight decode's.
void CheckSeeks(const Movie& movie, int frames, const std::function<std::vector<uint32_t>()>& frame,
                qv::TheoraPlayer* player) {
    const auto straight = StraightDecode(movie.data);
    ASSERT_EQ(straight.size(), size_t(frames));
    // Every frame is a target once, in a shuffled order with a fixed seed so that failures repeat.
    std::vector<int> targets(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) targets[size_t(i)] = i;
    std::shuffle(targets.begin(), targets.end(), std::mt19937(7));
    for (int target : targets) {
        ASSERT_EQ(qv::SeekTheoraPlayer(player, target), 0);
        // The seek must land the display frame exactly on the target.
        ASSERT_EQ(player->displayFrame.load(), target);
        ASSERT_EQ(frame(), straight[size_t(target)]) << "frame " << target;
    }
}

TEST_F(PlayerTest, EverySeekGivesTheFrameOfAStraightDecode) {
    const Movie movie = MakeMovie({.frames = 50, .keyframeInterval = 12});
    ASSERT_NE(Open(movie.data), nullptr);
    CheckSeeks(movie, 50, [&] { return Frame(); }, player_);
}

TEST_F(PlayerTest, SeeksAreExactWhenKeyframesSpanSeveralPages) {
    // Pictures of noise make packets larger than the largest page.
    const Movie movie = MakeMovie({.frames = 12, .width = 256, .height = 192, .keyframeInterval = 4, .noise = true,
                                   .pagePerPacket = true});
    ASSERT_NE(Open(movie.data), nullptr);
    int spanning = 0;
    // Counts keyframe pages followed by a page on which no frame ends, meaning the keyframe's
    // packet runs on to the next page.
    for (int i = 0; i + 1 < player_->scan.pageCount; ++i)
        if (player_->scan.pages[i].keyframe && player_->scan.pages[i + 1].frameCount == 0) ++spanning;
    EXPECT_GE(spanning, 3);
    CheckSeeks(movie, 12, [&] { return Frame(); }, player_);
}

TEST_F(PlayerTest, AMovieWithASoundTrackScansOnlyItsVideo) {
    const Movie movie = MakeMovie({.frames = 24, .keyframeInterval = 8, .sound = true});
    ASSERT_NE(Open(movie.data), nullptr);
    // Vorbis packets must not be counted as frames.
    EXPECT_EQ(qv::TheoraFrameCount(player_), 24);
    CheckSeeks(movie, 24, [&] { return Frame(); }, player_);
}

TEST_F(PlayerTest, AnOddPictureRegionGivesAnImageOfItsOwnSize) {
    const Movie movie = MakeMovie({.frames = 6, .width = 67, .height = 51, .picX = 3, .picY = 5, .keyframeInterval = 4});
    ASSERT_NE(Open(movie.data), nullptr);
    // The frame image takes the picture's size, not the coded frame's size rounded up to 16.
    EXPECT_EQ(player_->frameImage.width, 67);
    EXPECT_EQ(player_->frameImage.height, 51);
    CheckSeeks(movie, 6, [&] { return Frame(); }, player_);
}

TEST_F(PlayerTest, ASeekBeyondTheLastFrameShowsTheLastFrame) {
    const Movie movie = MakeMovie({.frames = 12});
    ASSERT_NE(Open(movie.data), nullptr);
    ASSERT_EQ(qv::SeekTheoraPlayer(player_, 12), 0);
    // Frame 12 is one past the last, so the seek stops on frame 11.
    EXPECT_EQ(player_->displayFrame.load(), 11);
    EXPECT_EQ(ReadFrameNumber(Frame().data(), 64), 11);
    // A negative target is clamped to frame 0.
    ASSERT_EQ(qv::SeekTheoraPlayer(player_, -5), 0);
    EXPECT_EQ(ReadFrameNumber(Frame().data(), 64), 0);
}

// The headers of a movie with no frames: everything before the first data page.
Bytes HeadersOnly() {
    const Movie movie = MakeMovie({.frames = 1});
    // The single frame's packet sits on the last page: drop that page.
    size_t lastPage = 0;
    // Every byte is scanned for the "OggS" capture pattern, and the last match found is the start
    // of the final page.
    for (size_t at = 0; at + 4 <= movie.data.size(); ++at)
        if (std::equal(movie.data.begin() + long(at), movie.data.begin() + long(at) + 4, "OggS")) lastPage = at;
    return Bytes(movie.data.begin(), movie.data.begin() + long(lastPage));
}

TEST_F(PlayerTest, DamagedFilesAreRefused) {
    const Bytes good = MakeMovie({.frames = 8}).data;
    const uint8_t zero[4] = {0, 0, 0, 0};
    // 0xFFFF blocks of 16 pixels make a frame width the player must refuse.
    const uint8_t huge[4] = {0xFF, 0xFF, 0, 0};
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"no OggS", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}},
        {"empty", Bytes{}},
        {"no frames", HeadersOnly()},
        {"frame rate 0", PatchIdHeader(good, kIdFrameRateNumerator, zero, 4)},
        {"huge frame", PatchIdHeader(good, kIdFrameWidthInBlocks, huge, 2)},
        {"cut in the headers", Bytes(good.begin(), good.begin() + 200)},
        {"first page only", Bytes(good.begin(), good.begin() + 58)},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(c.data), nullptr) << c.what;
}

TEST_F(PlayerTest, AFileCutAnywhereIsRefusedOrPlaysTheFramesItHolds) {
    const Movie movie = MakeMovie({.frames = 16, .keyframeInterval = 5});
    // Cuts every 97 bytes, starting with an empty file.
    for (size_t cut = 0; cut < movie.data.size(); cut += 97) {
        // A refused file is acceptable, but an accepted one must decode every frame it claims.
        if (!Open(Bytes(movie.data.begin(), movie.data.begin() + long(cut)))) continue;
        const int frames = qv::TheoraFrameCount(player_);
        ASSERT_GT(frames, 0);
        ASSERT_LE(frames, 16);
        // Seeking from the last frame down to 0 makes each seek go backwards, so every seek must
        // go back to a keyframe.
        for (int f = frames - 1; f >= 0; --f) {
            ASSERT_EQ(qv::SeekTheoraPlayer(player_, f), 0);
            ASSERT_TRUE(qv::ConvertTheoraFrame(player_)) << cut << " " << f;
        }
    }
}

}  // namespace
}  // namespace movietest
