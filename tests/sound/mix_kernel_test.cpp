// The mix kernel's exact output: copies, rate steps with interpolation,
// 8-bit widening, mono, gains from volume and pan, and clamping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio_fixture.h"
#include "sound/audio_buffer.h"

namespace {

using qvtest::BothSides;
using qvtest::MakeBuffer16;
using qvtest::MakeBuffer8;
using qvtest::Mix;

class MixKernel : public qvtest::AudioTest {};

TEST_F(MixKernel, StepOneCopiesSixteenBitStereoBitExactlyThenSilence) {
    std::vector<int16_t> samples;
    // i × 977 − 32768 wraps through the whole 16-bit range, and odd indices get 7 more, so the two
    // sides differ.
    for (int i = 0; i < 700; ++i) samples.push_back(int16_t(i * 977 - 32768 + (i % 2 ? 7 : 0)));
    samples[0] = -32768;
    samples[1] = 32767;
    qv::AudioBuffer* b = MakeBuffer16(2, 44100, samples);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);

    // 700 stereo samples are 350 frames; 500 frames are mixed over two calls, so 150 frames of
    // silence, 300 values, must follow.
    std::vector<int16_t> out = Mix(400);  // longer than one block of the kernel, shorter than the data
    std::vector<int16_t> rest = Mix(100);
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), samples.size() + 300);
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(out[i], samples[i]) << "sample " << i;
    for (size_t i = samples.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
}

TEST_F(MixKernel, HalfRateDoublesEachSampleWithTheMeanOfItsNeighbours) {
    qv::AudioBuffer* b = MakeBuffer16(1, 22050, {0, 100, -100, 1001});
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    // The last sample of a one-shot buffer leans on itself.
    EXPECT_EQ(Mix(9), BothSides({0, 50, 100, 0, -100, 450, 1001, 1001, 0}));
    EXPECT_FALSE(qv::IsAudioBufferPlaying(b));
}

TEST_F(MixKernel, HalfRateLoopingLeansTheLastSampleOnTheFirst) {
    qv::AudioBuffer* b = MakeBuffer16(1, 22050, {1000, 3000});
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, true);
    // The frame after 3000 interpolates toward the first sample: (3000 + 1000) / 2 = 2000.
    EXPECT_EQ(Mix(6), BothSides({1000, 2000, 3000, 2000, 1000, 2000}));
}

TEST_F(MixKernel, DoubleRateTakesEveryOtherSample) {
    qv::AudioBuffer* b = MakeBuffer16(1, 88200, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    // A step of two samples at 88200 Hz reaches 1, 3 and 5; past the end the one-shot gives
    // silence.
    EXPECT_EQ(Mix(4), BothSides({1, 3, 5, 0}));
}

TEST_F(MixKernel, RateSettingOverridesTheDataRateAndZeroRestoresIt) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {0, 100, 200, 300});
    ASSERT_NE(b, nullptr);
    qv::SetAudioBufferRate(b, 22050);
    qv::PlayAudioBuffer(b, true);
    // The override to 22050 halves the step: 0, 50, 100, 150, ending at index 2.
    EXPECT_EQ(Mix(4), BothSides({0, 50, 100, 150}));
    qv::SetAudioBufferRate(b, 0);
    // Back at the data rate the cursor runs 200, 300, then wraps, so the final 0 is the looped
    // first sample, not silence.
    EXPECT_EQ(Mix(3), BothSides({200, 300, 0}));
}

TEST_F(MixKernel, EightBitSamplesWidenAsTimes257Minus32768) {
    struct Case {
        uint8_t in;
        int16_t out;
    } cases[] = {{0, -32768}, {255, 32767}, {128, 128}, {127, -129}, {1, -32511}};
    std::vector<uint8_t> mono;
    std::vector<int16_t> expected;
    for (const Case& c : cases) {
        mono.push_back(c.in);
        expected.push_back(c.out);
    }
    qv::AudioBuffer* b = MakeBuffer8(1, 44100, mono);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    EXPECT_EQ(Mix(5), BothSides(expected));
}

TEST_F(MixKernel, EightBitStereoKeepsItsSides) {
    qv::AudioBuffer* b = MakeBuffer8(2, 44100, {0, 255, 255, 0});
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(b, false);
    // Stereo data come out as they are, left then right, with no duplication of sides.
    EXPECT_EQ(Mix(2), (std::vector<int16_t>{-32768, 32767, 32767, -32768}));
}

TEST_F(MixKernel, VolumeScalesBothSidesByTwoHundredFiftySixthsOfTenToTheMbOverThousand) {
    struct Case {
        int volumeMb;
        int16_t from1000;  // 1000 × gain / 256, gain = trunc(256 × 10^(mB/1000))
        int16_t fromMinus1000;
    } cases[] = {
        {0, 1000, -1000},      {-299, 500, -500},  // gain 128
        {-601, 250, -250},                         // gain 64
        {-2406, 3, -4},                            // gain 1: the shift rounds down
        {-10000, 0, 0},        {-20000, 0, 0},     // clamped to silence
        {500, 1000, -1000},                        // clamped to full
    };
    for (const Case& c : cases) {
        // Each case starts with no buffers, so earlier buffers neither add to the mix nor take
        // slots.
        qv::ResetAudioBuffersForTests();
        qv::AudioBuffer* b = MakeBuffer16(2, 44100, {1000, -1000});
        ASSERT_NE(b, nullptr);
        qv::SetAudioBufferVolume(b, c.volumeMb);
        qv::PlayAudioBuffer(b, false);
        EXPECT_EQ(Mix(1), (std::vector<int16_t>{c.from1000, c.fromMinus1000})) << "volume " << c.volumeMb;
    }
}

TEST_F(MixKernel, PanLowersOnlyTheOtherSide) {
    struct Case {
        int panMb;
        int16_t left, right;
    } cases[] = {
        {0, 1000, 1000},      {-10000, 1000, 0}, {10000, 0, 1000}, {-299, 1000, 500},
        {299, 500, 1000},     {20000, 0, 1000},  {-1, 1000, 996},  // gain 255: the mapping stays monotonic
    };
    for (const Case& c : cases) {
        qv::ResetAudioBuffersForTests();
        qv::AudioBuffer* b = MakeBuffer16(1, 44100, {1000});
        ASSERT_NE(b, nullptr);
        qv::SetAudioBufferPan(b, c.panMb);
        qv::PlayAudioBuffer(b, false);
        EXPECT_EQ(Mix(1), (std::vector<int16_t>{c.left, c.right})) << "pan " << c.panMb;
    }
}

TEST_F(MixKernel, VolumeAndPanMultiply) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {1000});
    ASSERT_NE(b, nullptr);
    qv::SetAudioBufferVolume(b, -299);  // 128
    qv::SetAudioBufferPan(b, -299);     // right × 128 / 256
    qv::PlayAudioBuffer(b, false);
    // Left gets volume only: 1000 × 128 / 256 = 500; right gets volume times pan, 128 × 128 / 256
    // = 64, so 1000 × 64 / 256 = 250.
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{500, 250}));
}

TEST_F(MixKernel, BuffersAddAndTheSumIsClampedToSixteenBits) {
    qv::AudioBuffer* a = MakeBuffer16(2, 44100, {30000, -30000, 100, -32768});
    qv::AudioBuffer* b = MakeBuffer16(2, 44100, {30000, -30000, 200, -1});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    qv::PlayAudioBuffer(a, false);
    qv::PlayAudioBuffer(b, false);
    // 60000 clamps to 32767, −60000 to −32768, and −32768 + −1 to −32768.
    EXPECT_EQ(Mix(2), (std::vector<int16_t>{32767, -32768, 300, -32768}));
}

// The rule frame by frame, written plainly: the kernel's runs must give the
// same output for any rate, format, loop and split into calls.
std::vector<int16_t> ReferenceMix(const std::vector<int32_t>& samples, int channels, int rate, bool loop,
                                  int frames) {
    const uint64_t length = samples.size() / size_t(channels);
    // The step is a 16.16 fixed-point advance per output frame at 44100 Hz: rate 100 gives 6553600
    // / 44100 = 148.
    const uint64_t step = (uint64_t(rate) << 16) / 44100;
    uint64_t cursor = 0;
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        // Past the last sample a one-shot stops and a loop wraps the cursor, keeping its fraction.
        if (cursor >= length << 16) {
            if (!loop) break;
            cursor %= length << 16;
        }
        const uint64_t index = cursor >> 16;
        // Interpolation leans toward the next sample, the first one when looping, and toward the
        // sample itself at the end of a one-shot.
        const uint64_t next = index + 1 < length ? index + 1 : loop ? 0 : index;
        const int64_t fraction = int64_t(cursor & 0xFFFF);
        for (int c = 0; c < 2; ++c) {
            // Mono data feed both output sides from the single channel.
            const int32_t a = samples[index * channels + (channels == 2 ? c : 0)];
            const int32_t b = samples[next * channels + (channels == 2 ? c : 0)];
            out.push_back(int16_t(a + int32_t(((b - a) * fraction) >> 16)));
        }
        cursor += step;
    }
    // Frames after a one-shot ends are filled with silence, as the kernel does.
    out.resize(size_t(frames) * 2, 0);
    return out;
}

TEST_F(MixKernel, AnyRateFormatAndSplitGivesTheFrameByFrameRule) {
    const int rates[] = {100, 8000, 11025, 30000, 44100, 48000, 88200, 100000};
    const int splits[] = {1, 7, 256, 1000};
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            for (bool loop : {false, true})
                for (int rate : rates) {
                    // 37 samples of a zigzag over the whole range.
                    std::vector<int32_t> widened;
                    std::vector<uint8_t> bytes8;
                    std::vector<int16_t> samples16;
                    for (int i = 0; i < 37 * channels; ++i) {
                        // v stays in 0–255; for 16 bits, v × 251 − 32000 spans −32000 to 32005,
                        // near the full range.
                        const int v = (i * 97 + (i % 3) * 50) % 256;
                        bytes8.push_back(uint8_t(v));
                        samples16.push_back(int16_t(v * 251 - 32000));
                        // The widened values follow the 8-bit rule checked above, so the reference
                        // sees what the kernel sees.
                        widened.push_back(bits == 8 ? v * 257 - 32768 : v * 251 - 32000);
                    }
                    const int frames = 1500;
                    const std::vector<int16_t> expected = ReferenceMix(widened, channels, rate, loop, frames);
                    for (int split : splits) {
                        qv::ResetAudioBuffersForTests();
                        qv::AudioBuffer* b = bits == 8 ? MakeBuffer8(channels, rate, bytes8)
                                                       : MakeBuffer16(channels, rate, samples16);
                        ASSERT_NE(b, nullptr);
                        qv::PlayAudioBuffer(b, loop);
                        std::vector<int16_t> out;
                        // 1500 is no multiple of 7, 256 or 1000, so the last call is shorter and
                        // block edges fall at uneven places.
                        for (int done = 0; done < frames; done += split) {
                            std::vector<int16_t> part = Mix(std::min(split, frames - done));
                            out.insert(out.end(), part.begin(), part.end());
                        }
                        ASSERT_EQ(out, expected) << bits << " bits, " << channels << " channels, rate " << rate
                                                 << (loop ? ", looping" : "") << ", calls of " << split;
                    }
                }
}

TEST_F(MixKernel, NothingPlayingGivesSilence) {
    qv::AudioBuffer* b = MakeBuffer16(1, 44100, {500, 500});
    ASSERT_NE(b, nullptr);
    // The buffer is made but never played, so nothing is mixed.
    EXPECT_EQ(Mix(3), std::vector<int16_t>(6, 0));
}

}  // namespace
