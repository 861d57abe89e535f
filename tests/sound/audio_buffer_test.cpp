// Sound buffers: shared data, their own cursors, playing and stopping,
// locks over the end, whole-sample positions and the settings' ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_fixture.h"
#include "sound/audio_buffer.h"

namespace {

using qvtest::BothSides;
using qvtest::MakeBuffer16;
using qvtest::Mix;

// Mix(n) from the fixture returns n interleaved stereo frames, 2n values, as the vector of 10 for
// Mix(5) shows.
class AudioBuffers : public qvtest::AudioTest {};

TEST_F(AudioBuffers, BadFormatsAndSizesAreRefused) {
    // Refused: 0 or 3 channels, rates 99 and 100001, 12 and 0 bits, sizes of 0 bytes, 3 bytes (not
    // a whole 4-byte stereo 16-bit frame), 2^40 bytes, and 0x10000000 bytes mono.
    struct Case {
        qv::PcmFormat format;
        size_t bytes;
    } cases[] = {
        {{0, 44100, 16}, 400},   {{3, 44100, 16}, 400},  {{2, 99, 16}, 400},
        {{2, 100001, 16}, 400},  {{2, 44100, 12}, 400},  {{2, 44100, 0}, 400},
        {{2, 44100, 16}, 0},     {{2, 44100, 16}, 3},    {{2, 44100, 16}, size_t(1) << 40},
        {{1, 44100, 16}, 0x10000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::CreateAudioBuffer(c.format, c.bytes), nullptr)
            << c.format.channels << " " << c.format.rate << " " << c.format.bitsPerSample << " " << c.bytes;
    // One byte of mono 8-bit at 100 Hz is the smallest buffer accepted: a single frame at the
    // lowest rate.
    qv::AudioBuffer* smallest = qv::CreateAudioBuffer(qv::PcmFormat{1, 100, 8}, 1);
    ASSERT_NE(smallest, nullptr);
    EXPECT_EQ(qv::AudioBufferBytes(smallest), 1u);
}

TEST_F(AudioBuffers, NewBuffersHoldSilence) {
    qv::AudioBuffer* b8 = qv::CreateAudioBuffer(qv::PcmFormat{1, 44100, 8}, 3);
    qv::AudioBuffer* b16 = qv::CreateAudioBuffer(qv::PcmFormat{2, 44100, 16}, 8);
    ASSERT_NE(b8, nullptr);
    ASSERT_NE(b16, nullptr);
    // Both buffers loop, so Mix(5) outlasts their 3 and 2 frames. The 16-bit buffer adds 0 to the
    // 8-bit silence on both sides.
    qv::PlayAudioBuffer(b8, true);
    qv::PlayAudioBuffer(b16, true);
    EXPECT_EQ(Mix(5), std::vector<int16_t>(10, 128));  // 0x80 widens to the middle, 128
    // Two channels of two bytes each make four bytes a frame.
    EXPECT_EQ(qv::AudioBufferFormat(b16).BlockAlign(), 4);
}

TEST_F(AudioBuffers, DuplicatesShareDataButHaveTheirOwnCursorsAndSettings) {
    qv::AudioBuffer* original = MakeBuffer16(1, 44100, {10, 20, 30, 40});
    ASSERT_NE(original, nullptr);
    // Settings that differ from the defaults show that the duplicate copies them when it is made.
    qv::SetAudioBufferVolume(original, -299);
    qv::SetAudioBufferPan(original, 500);
    qv::SetAudioBufferRate(original, 22050);
    qv::AudioBuffer* copy = qv::DuplicateAudioBuffer(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(qv::GetAudioBufferVolume(copy), -299);
    EXPECT_EQ(qv::GetAudioBufferPan(copy), 500);
    EXPECT_EQ(qv::GetAudioBufferRate(copy), 22050);
    EXPECT_EQ(qv::AudioBufferBytes(copy), 8u);

    // Written through the copy, heard through the original.
    qv::AudioRegions regions{};
    // Locks bytes 0 to 2 through the copy, which is the first mono 16-bit sample.
    ASSERT_TRUE(qv::LockAudioBuffer(copy, 0, 2, &regions));
    const int16_t loud = 1000;
    std::memcpy(regions.first, &loud, 2);
    qv::UnlockAudioBuffer(copy, regions);
    // With rate, volume and pan at 0 on the original, the mixed values equal the stored samples on
    // both sides.
    qv::SetAudioBufferRate(original, 0);
    qv::SetAudioBufferVolume(original, 0);
    qv::SetAudioBufferPan(original, 0);
    qv::PlayAudioBuffer(original, false);
    EXPECT_EQ(Mix(2), BothSides({1000, 20}));
    // Two mono 16-bit frames are 4 bytes; the copy's cursor did not move.
    EXPECT_EQ(qv::GetAudioBufferPosition(original), 4u);
    EXPECT_EQ(qv::GetAudioBufferPosition(copy), 0u);
    EXPECT_FALSE(qv::IsAudioBufferPlaying(copy));
    // The copy keeps its own settings.
    EXPECT_EQ(qv::GetAudioBufferVolume(copy), -299);

    // The data outlive the buffer they were made with.
    qv::ReleaseAudioBuffer(original);
    qv::PlayAudioBuffer(copy, false);
    qv::SetAudioBufferVolume(copy, 0);
    qv::SetAudioBufferPan(copy, 0);
    qv::SetAudioBufferRate(copy, 0);
    EXPECT_EQ(Mix(4), BothSides({1000, 20, 30, 40}));
}

TEST_F(AudioBuffers, AOneShotBufferStopsAtItsEndWithPositionZero) {
    // 200 stereo samples are 100 frames, 400 bytes, so 60 frames in the position is 240 bytes.
    qv::AudioBuffer* b = MakeBuffer16(2, 44100, std::vector<int16_t>(200, 7));
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    EXPECT_TRUE(qv::IsAudioBufferPlaying(b));
    EXPECT_FALSE(qv::IsAudioBufferLooping(b));
    Mix(60);
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 240u);
    Mix(40);  // exactly to the end
    EXPECT_FALSE(qv::IsAudioBufferPlaying(b));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 0u);
    // Played again, it starts from the top.
    qv::PlayAudioBuffer(b, false);
    // 101 frames reach one frame past the data. Values 0 to 199 are the 100 frames, and index 200
    // is silence after the stop.
    std::vector<int16_t> out = Mix(101);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[199], 7);
    EXPECT_EQ(out[200], 0);
}

TEST_F(AudioBuffers, ALoopingBufferWrapsAndKeepsPlaying) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {1, 2, 3, 4});
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, true);
    EXPECT_TRUE(qv::IsAudioBufferLooping(b));
    // Ten frames over four samples wrap twice and stop two frames in, so the position is 4 bytes.
    EXPECT_EQ(Mix(10), BothSides({1, 2, 3, 4, 1, 2, 3, 4, 1, 2}));
    EXPECT_TRUE(qv::IsAudioBufferPlaying(b));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 4u);
    // Playing it again without the loop lets it end.
    qv::PlayAudioBuffer(b, false);
    // From 4 bytes in, the play without looping gives 3 and 4, then silence as the buffer ends.
    EXPECT_EQ(Mix(3), BothSides({3, 4, 0}));
    EXPECT_FALSE(qv::IsAudioBufferPlaying(b));
}

TEST_F(AudioBuffers, StopKeepsThePositionAndPlayGoesOnFromThere) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {1, 2, 3, 4, 5});
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    Mix(2);
    qv::StopAudioBuffer(b);
    EXPECT_FALSE(qv::IsAudioBufferPlaying(b));
    // Two mono 16-bit frames were played, which is 4 bytes; the stop keeps that position.
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 4u);
    EXPECT_EQ(Mix(1), BothSides({0}));
    qv::PlayAudioBuffer(b, false);
    EXPECT_EQ(Mix(2), BothSides({3, 4}));
}

TEST_F(AudioBuffers, LocksWrapAtTheEndIntoASecondRegion) {
    qv::AudioBuffer* b = qv::CreateAudioBuffer(qv::PcmFormat{2, 44100, 16}, 100);
    ASSERT_NE(b, nullptr);
    qv::AudioRegions r{};
    // From offset 92, 8 bytes reach the end of the 100; the other 12 wrap round to offset 0.
    ASSERT_TRUE(qv::LockAudioBuffer(b, 92, 20, &r));
    EXPECT_EQ(r.firstBytes, 8u);
    EXPECT_EQ(r.secondBytes, 12u);
    std::memset(r.first, 0x11, r.firstBytes);
    std::memset(r.second, 0x22, r.secondBytes);
    qv::UnlockAudioBuffer(b, r);
    ASSERT_TRUE(qv::LockAudioBuffer(b, 0, 100, &r));
    EXPECT_EQ(r.firstBytes, 100u);
    EXPECT_EQ(r.secondBytes, 0u);
    // Bytes 0 to 11 hold the wrapped 0x22 and bytes 92 to 99 hold the 0x11. The untouched middle
    // keeps the new buffer's 0.
    EXPECT_EQ(r.first[11], 0x22);
    EXPECT_EQ(r.first[12], 0);
    EXPECT_EQ(r.first[91], 0);
    EXPECT_EQ(r.first[92], 0x11);
    EXPECT_EQ(r.first[99], 0x11);
    qv::UnlockAudioBuffer(b, r);

    ASSERT_TRUE(qv::LockAudioBuffer(b, 40, 20, &r));
    EXPECT_EQ(r.firstBytes, 20u);
    EXPECT_EQ(r.secondBytes, 0u);
    qv::UnlockAudioBuffer(b, r);
    // An offset equal to the size is refused, and so is a length above the size.
    EXPECT_FALSE(qv::LockAudioBuffer(b, 100, 4, &r));
    EXPECT_FALSE(qv::LockAudioBuffer(b, 0, 101, &r));
}

TEST_F(AudioBuffers, PositionsAreWholeSamplesAndBeyondTheEndIsRefused) {
    qv::AudioBuffer* b = MakeBuffer16(2, 44100, std::vector<int16_t>(20, 0));  // 40 bytes, 10 samples
    ASSERT_NE(b, nullptr);
    // Stereo 16-bit frames are 4 bytes, so 7 rounds down to 4 and 39 to 36. 40, the end, is
    // accepted; 41 is refused and the position stays at 40.
    struct Case {
        size_t set;
        bool taken;
        size_t read;
    } cases[] = {{0, true, 0}, {7, true, 4}, {8, true, 8}, {39, true, 36}, {40, true, 40}, {41, false, 40}};
    for (const Case& c : cases) {
        EXPECT_EQ(qv::SetAudioBufferPosition(b, c.set), c.taken) << c.set;
        EXPECT_EQ(qv::GetAudioBufferPosition(b), c.read) << c.set;
    }
    // Played from its very end, a one-shot buffer stops at once.
    qv::PlayAudioBuffer(b, false);
    EXPECT_EQ(Mix(1), BothSides({0}));
    EXPECT_FALSE(qv::IsAudioBufferPlaying(b));
    EXPECT_EQ(qv::GetAudioBufferPosition(b), 0u);
}

TEST_F(AudioBuffers, PositionsStayWholeSamplesAtFractionalSteps) {
    qv::AudioBuffer* b = MakeBuffer16(2, 44100, std::vector<int16_t>(200, 0));
    ASSERT_NE(b, nullptr);
    // A rate other than the output's moves the cursor in fractional frames. The reported position
    // must still land on a whole 4-byte frame.
    qv::SetAudioBufferRate(b, 30000);
    qv::PlayAudioBuffer(b, true);
    for (int i = 0; i < 7; ++i) {
        Mix(13);
        EXPECT_EQ(qv::GetAudioBufferPosition(b) % 4, 0u);
    }
}

TEST_F(AudioBuffers, SettingsAreClampedToTheirRanges) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {0});
    ASSERT_NE(b, nullptr);
    // Volume clamps to [-10000, 0] and pan to [-10000, 10000]. For rate, a negative value becomes
    // 0, 1 to 99 become 100, and anything above 100000 becomes 100000, as -1, 5, 50 and 200000
    // show.
    struct Case {
        int set, volume, pan, rate;
    } cases[] = {
        {5, 0, 5, 100},          {-20000, -10000, -10000, 0}, {200000, 0, 10000, 100000},
        {-1, -1, -1, 0},         {50, 0, 50, 100},            {22050, 0, 10000, 22050},
    };
    for (const Case& c : cases) {
        qv::SetAudioBufferVolume(b, c.set);
        qv::SetAudioBufferPan(b, c.set);
        qv::SetAudioBufferRate(b, c.set);
        EXPECT_EQ(qv::GetAudioBufferVolume(b), c.volume) << c.set;
        EXPECT_EQ(qv::GetAudioBufferPan(b), c.pan) << c.set;
        EXPECT_EQ(qv::GetAudioBufferRate(b), c.rate) << c.set;
    }
}

TEST_F(AudioBuffers, ReleasingAPlayingBufferTakesItOutOfTheMix) {
    qv::AudioBuffer* a = MakeBuffer16(1, 44100, {100, 100, 100});
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {5, 5, 5});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(a, true);
    qv::PlayAudioBuffer(b, true);
    // Both looping mono buffers are summed: 100 + 5 = 105.
    EXPECT_EQ(Mix(1), BothSides({105}));
    // Releasing a buffer while it plays takes it out of the very next mix, leaving only the 5.
    qv::ReleaseAudioBuffer(a);
    EXPECT_EQ(Mix(1), BothSides({5}));
    qv::ReleaseAudioBuffer(b);
    EXPECT_EQ(Mix(1), BothSides({0}));
}

}  // namespace
