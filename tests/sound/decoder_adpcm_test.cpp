// IMA and MS ADPCM WAVE files through the sound decoder: hand-worked blocks
// for the code order, files from the tests' encoders (whole and short last
// blocks, mono and stereo), seeking, and unusable layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "decoder_fixtures.h"

namespace {

using namespace sndtest;

using AdpcmDecoderTest = DecoderTest;

Bytes MsExtra(int count = 7) {
    Bytes extra;
    Put16(extra, 0);  // samples per block: derived from the block align
    Put16(extra, uint16_t(count));
    for (int i = 0; i < count && i < 7; ++i) {
        Put16(extra, uint16_t(kMsCoefficients[i][0]));
        Put16(extra, uint16_t(kMsCoefficients[i][1]));
    }
    return extra;
}

Bytes AdpcmFile(uint16_t tag, int channels, size_t align, const Bytes& data, const Bytes& extra) {
    return Riff({{"fmt ", FormatRecordEx(tag, uint16_t(channels), 8000, 4000, uint16_t(align), 4, extra)},
                 {"data", data}});
}

TEST_F(AdpcmDecoderTest, ImaBlockStartsWithItsHeaderSampleAndTakesLowNibblesFirst) {
    // Header: sample 0, step index 0; then the codes 7, 0, 0, 7.
    const Bytes block = {0, 0, 0, 0, 0x07, 0x70};
    Bytes extra;
    Put16(extra, 5);
    MemoryDecoder d(AdpcmFile(0x11, 1, block.size(), block, extra));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(ToSamples(d.ReadAll()), (Samples{0, 11, 13, 14, 37}));
}

TEST_F(AdpcmDecoderTest, MsBlockStartsWithTheOlderSampleAndTakesHighNibblesFirst) {
    // Mono: predictor 0, delta 16, sample1 100, sample2 50, codes 1 then 2.
    const Bytes mono = {0, 16, 0, 100, 0, 50, 0, 0x12};
    MemoryDecoder d(AdpcmFile(0x02, 1, mono.size(), mono, MsExtra()));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(ToSamples(d.ReadAll()), (Samples{50, 100, 116, 148}));

    // Stereo: predictors 0 and 1, deltas 16 and 32; one byte holds the
    // left code (1, high nibble) and the right code (-1, low nibble).
    const Bytes stereo = {0, 1, 16, 0, 32, 0, 100, 0, 0x9C, 0xFF, 50, 0, 0xCE, 0xFF, 0x1F};
    MemoryDecoder s(AdpcmFile(0x02, 2, stereo.size(), stereo, MsExtra()));
    ASSERT_EQ(s.result(), 0);
    EXPECT_EQ(ToSamples(s.ReadAll()), (Samples{50, -50, 100, -100, 116, -182}));
}

struct AdpcmCase {
    const char* name;
    uint16_t tag;
    int channels;
    size_t align;
    size_t frames;  // not a whole number of blocks: the last is short
};
const AdpcmCase kCases[] = {
    {"IMA mono", 0x11, 1, 256, 5000},   {"IMA stereo", 0x11, 2, 512, 7003},
    {"MS mono", 0x02, 1, 256, 5001},    {"MS stereo", 0x02, 2, 512, 6999},
};

Encoded EncodeCase(const AdpcmCase& c, const Samples& input) {
    return c.tag == 0x11 ? EncodeImaAdpcm(input, c.channels, c.align) : EncodeMsAdpcm(input, c.channels, c.align);
}
Bytes WaveCase(const AdpcmCase& c, const Encoded& e) {
    return c.tag == 0x11 ? ImaAdpcmWave(e, c.channels, 44100, c.align) : MsAdpcmWave(e, c.channels, 44100, c.align);
}

TEST_F(AdpcmDecoderTest, DecodesWhatTheEncoderReconstructedIncludingTheShortLastBlock) {
    for (const AdpcmCase& c : kCases) {
        const Samples input = Signal(c.frames, c.channels);
        const Encoded e = EncodeCase(c, input);
        ASSERT_NE(e.data.size() % c.align, 0u) << c.name;  // the last block is short
        MemoryDecoder d(WaveCase(c, e));
        ASSERT_EQ(d.result(), 0) << c.name;
        EXPECT_EQ(d.get()->kind, qv::kConvertedDecoder);
        const qv::SoundFormat& f = qv::GetSoundDecoderFormat(d.get());
        EXPECT_EQ(f, (qv::SoundFormat{1, uint16_t(c.channels), 44100, 44100u * 2 * c.channels,
                                      uint16_t(2 * c.channels), 16, 0}))
            << c.name;
        EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), e.decoded.size() * 2) << c.name;
        const Samples out = ToSamples(d.ReadAll(3333 * 2 * size_t(c.channels)));
        EXPECT_EQ(out, e.decoded) << c.name;
        // And the encoder was worth testing against: the sound is kept.
        double error = 0;
        for (size_t i = 0; i < input.size(); ++i) error += std::abs(out[i] - input[i]);
        EXPECT_LT(error / double(input.size()), 400) << c.name;
    }
}

TEST_F(AdpcmDecoderTest, SeekThenReadEqualsAStraightRead) {
    for (const AdpcmCase& c : kCases) {
        const Encoded e = EncodeCase(c, Signal(c.frames, c.channels, 7));
        const Bytes file = WaveCase(c, e);
        const Bytes all = ToBytes(e.decoded);
        const size_t frameBytes = 2 * size_t(c.channels);
        const int64_t last = int64_t(all.size() / frameBytes) - 3;
        MemoryDecoder d(file);
        ASSERT_EQ(d.result(), 0) << c.name;
        // Each seek lies far from where the read before it ended: a move of
        // under 16 bytes would not be a seek.
        for (int64_t sample : {int64_t(3000), int64_t(1), last, int64_t(e.samplesPerBlock),
                               int64_t(e.samplesPerBlock - 1), int64_t(2500), int64_t(0)}) {
            ASSERT_EQ(qv::SeekSoundDecoder(d.get(), sample), 0);
            const size_t from = size_t(sample) * frameBytes;
            const Bytes want(all.begin() + from, all.begin() + std::min(all.size(), from + 2000));
            EXPECT_EQ(d.Read(2000), want) << c.name << " at " << sample;
        }
    }
}

TEST_F(AdpcmDecoderTest, UnusableLayoutsAreRefused) {
    const Bytes data(512, 0x11);
    const Bytes ms3 = [] {
        Bytes extra = MsExtra();
        extra[2] = 0;  // no coefficient pairs
        return extra;
    }();
    const Bytes shortPairs = [] {
        Bytes extra = MsExtra();
        extra.resize(4 + 4 * 3);  // 7 announced, 3 given
        return extra;
    }();
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"IMA block smaller than its headers", AdpcmFile(0x11, 2, 6, data, {0, 0})},
        {"IMA of three channels", AdpcmFile(0x11, 3, 36, data, {0, 0})},
        {"IMA of 3 bits", Riff({{"fmt ", FormatRecordEx(0x11, 1, 8000, 4000, 256, 3, {0, 0})}, {"data", data}})},
        {"MS block smaller than its headers", AdpcmFile(0x02, 2, 13, data, MsExtra())},
        {"MS without coefficients", AdpcmFile(0x02, 1, 256, data, ms3)},
        {"MS with fewer coefficients than announced", AdpcmFile(0x02, 1, 256, data, shortPairs)},
        {"MS with no extra data", AdpcmFile(0x02, 1, 256, data, {})},
    };
    for (const Case& c : cases) {
        MemoryDecoder d(c.file);
        EXPECT_EQ(d.result(), -1) << c.name;
    }
}

TEST_F(AdpcmDecoderTest, DamagedCodesDecodeToTheirFullLengthWithoutHarm) {
    // Noise for data: predictor numbers past the table, step indexes past
    // 88, deltas that would grow without end.
    Bytes noise(4096 + 77);
    uint32_t x = 99;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (size_t i = 0; i < 64; ++i) noise[i * 64] = 0x80;  // code 8 again and again
    struct Case {
        uint16_t tag;
        int channels;
        size_t align;
        Bytes extra;
        uint64_t samples;
    };
    const Case cases[] = {
        {0x11, 1, 256, {0, 0}, 16 * 505 + (1 + (77 - 4) * 2)},
        {0x11, 2, 256, {0, 0}, 16 * 249 + (1 + (77 - 8) / 8 * 8)},
        {0x02, 1, 256, MsExtra(), 16 * 500 + (2 + (77 - 7) * 2)},
        {0x02, 2, 256, MsExtra(), 16 * 244 + (2 + (77 - 14))},
    };
    for (const Case& c : cases) {
        MemoryDecoder d(AdpcmFile(c.tag, c.channels, c.align, noise, c.extra));
        ASSERT_EQ(d.result(), 0) << c.tag;
        EXPECT_EQ(d.ReadAll().size(), c.samples * 2 * size_t(c.channels)) << c.tag << "/" << c.channels;
    }
}

}  // namespace
