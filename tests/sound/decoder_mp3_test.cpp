// MPEG audio through the sound decoder: frame headers, our own frame count
// against what libmpg123 delivers, ID3 tags, MP3 inside WAVE, seeking, and
// data that only look like MPEG audio.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder_fixtures.h"
#include "sound/sound_codec.h"

namespace {

using namespace sndtest;

using Mp3DecoderTest = DecoderTest;

// The frames of an MPEG-1 Layer III stream at 128 kbit/s and 44.1 kHz,
// walked by their sync words and padding bits.
std::vector<size_t> FrameLengths(const Bytes& mp3) {
    std::vector<size_t> lengths;
    size_t at = 0;
    while (at + 4 <= mp3.size()) {
        // Byte 0xFF and byte 0xFB together are the sync word plus the bits for MPEG-1, Layer III
        // and no CRC, so every frame the encoder wrote must start with exactly these two bytes.
        EXPECT_EQ(mp3[at], 0xFF);
        EXPECT_EQ(mp3[at + 1], 0xFB);
        // The padding bit (0x02 of the third byte) adds one byte: 144 × 128000 / 44100 = 417.96
        // truncates to 417, and a padded frame is 418.
        const size_t length = mp3[at + 2] & 0x02 ? 418 : 417;
        lengths.push_back(length);
        // Stepping by the computed length lands on the next header, so a wrong length shows up at
        // once as a failed sync check on the following frame.
        at += length;
    }
    // The walk must end exactly on the last byte: no partial frame and no trailing bytes after the
    // chain.
    EXPECT_EQ(at, mp3.size());
    return lengths;
}

const Samples& StereoSignal() {
    // A function-local static encodes the signal once, so every test in the file shares the same
    // half-second stereo input and the same MP3 bytes.
    static const Samples s = Signal(44100 / 2, 2, 3);
    return s;
}
const Bytes& StereoMp3() {
    static const Bytes mp3 = EncodeMp3(StereoSignal(), 2, 44100, 128);
    return mp3;
}

TEST_F(Mp3DecoderTest, FrameHeadersDecodeByTheStandard) {
    struct Case {
        uint8_t h[4];
        int version, layer, kbit, rate, channels, bytes, samples;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 1, 3, 128, 44100, 2, 417, 1152},
        {{0xFF, 0xFB, 0x92, 0x00}, 1, 3, 128, 44100, 2, 418, 1152},
        {{0xFF, 0xFB, 0x94, 0xC0}, 1, 3, 128, 48000, 1, 384, 1152},
        {{0xFF, 0xF3, 0x90, 0x40}, 2, 3, 80, 22050, 2, 261, 576},
        {{0xFF, 0xFD, 0xA4, 0x00}, 1, 2, 192, 48000, 2, 576, 1152},
        {{0xFF, 0xF5, 0x86, 0xC0}, 2, 2, 64, 24000, 1, 385, 1152},
        {{0xFF, 0xFF, 0x90, 0x00}, 1, 1, 288, 44100, 2, 312, 384},
        {{0xFF, 0xFF, 0x1A, 0x00}, 1, 1, 32, 32000, 2, 52, 384},
    };
    for (const Case& c : cases) {
        qv::MpegFrameHeader f{};
        // Bytes 1 and 2 are streamed because together they identify which row failed.
        ASSERT_TRUE(qv::DecodeMpegFrameHeader(c.h, &f)) << int(c.h[1]) << " " << int(c.h[2]);
        EXPECT_EQ(f.version, c.version);
        EXPECT_EQ(f.layer, c.layer);
        EXPECT_EQ(f.kbitRate, c.kbit);
        EXPECT_EQ(f.sampleRate, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.frameBytes, c.bytes) << int(c.h[1]) << " " << int(c.h[2]);
        EXPECT_EQ(f.samplesPerFrame, c.samples);
    }
    const uint8_t refused[][4] = {
        {0xFF, 0xFB, 0x00, 0x00},  // bit-rate index 0: no frame length
        {0xFF, 0xFB, 0xF0, 0x00},  // bit-rate index 15
        {0xFF, 0xFB, 0x9C, 0x00},  // sample-rate index 3
        {0xFF, 0xF9, 0x90, 0x00},  // layer 0
        {0xFF, 0xE3, 0x90, 0x00},  // MPEG-2.5 sync
    };
    for (const auto& h : refused) {
        qv::MpegFrameHeader f{};
        EXPECT_FALSE(qv::DecodeMpegFrameHeader(h, &f)) << int(h[1]) << " " << int(h[2]);
    }
}

TEST_F(Mp3DecoderTest, FramesAt128kbitAnd44kHzAre417Or418BytesAndAllAreCounted) {
    const std::vector<size_t> lengths = FrameLengths(StereoMp3());
    ASSERT_GT(lengths.size(), 10u);
    // At least one padded frame must be present, so the 418-byte case is exercised and not only
    // the 417-byte one.
    EXPECT_NE(std::count(lengths.begin(), lengths.end(), 418u), 0);
    qv::MpegScan scan;
    ASSERT_TRUE(qv::ScanMpegFrames(StereoMp3().data(), 0, StereoMp3().size(), &scan));
    EXPECT_EQ(scan.frames, lengths.size());
    // Each MPEG-1 Layer III frame carries 1152 samples per channel, so the scan's sample count is
    // the frame count times 1152.
    EXPECT_EQ(scan.samples, lengths.size() * 1152);
    // The audio end equals the stream's size: the scan kept the last frame and added nothing after
    // it.
    EXPECT_EQ(scan.audioEnd, StereoMp3().size());
}

TEST_F(Mp3DecoderTest, DeliversExactlyTheCountedFrames) {
    // Both settings of EncodeMp3's infoFrame flag go through the same checks, so what the scan
    // counts and what the decoder delivers must agree either way.
    for (bool infoFrame : {false, true}) {
        const Bytes mp3 = EncodeMp3(StereoSignal(), 2, 44100, 128, infoFrame);
        qv::MpegScan scan;
        ASSERT_TRUE(qv::ScanMpegFrames(mp3.data(), 0, mp3.size(), &scan));
        MemoryDecoder d(mp3);
        ASSERT_EQ(d.result(), 0);
        EXPECT_EQ(d.get()->kind, qv::kConvertedDecoder);
        // 16-bit stereo at 44100 Hz: block align 4 (2 channels × 2 bytes) and 44100 × 4 = 176400
        // bytes a second.
        EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()), (qv::SoundFormat{1, 2, 44100, 176400, 4, 16, 0}));
        EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), scan.samples * 4);
        // Neither the encoder's delay nor its padding is trimmed.
        EXPECT_EQ(d.ReadAll().size(), scan.samples * 4) << infoFrame;
    }
}

TEST_F(Mp3DecoderTest, DecodedSoundFollowsTheInput) {
    const Samples input = Signal(44100 / 2, 1, 5);
    MemoryDecoder d(EncodeMp3(input, 1, 44100, 128));
    ASSERT_EQ(d.result(), 0);
    const Samples out = ToSamples(d.ReadAll());
    ASSERT_GT(out.size(), input.size());
    // The encoder delays the sound: find the shift that matches best, then
    // the match must be close.
    double best = 1e30;
    // Up to 3000 samples of encoder delay are tried, and the window 4000–8000 avoids the start,
    // where the encoder's delay and ramp-in distort the signal; out[i + shift] stays under 11000,
    // within the checked length.
    for (size_t shift = 0; shift < 3000; ++shift) {
        double error = 0;
        for (size_t i = 4000; i < 8000; ++i) error += std::abs(double(out[i + shift]) - input[i]);
        // The mean absolute difference per sample for this shift; only the best shift has to pass.
        best = std::min(best, error / 4000);
    }
    EXPECT_LT(best, 800);
}

TEST_F(Mp3DecoderTest, SeekThenReadEqualsAStraightRead) {
    MemoryDecoder straight(StereoMp3());
    ASSERT_EQ(straight.result(), 0);
    const Bytes all = straight.ReadAll();
    MemoryDecoder d(StereoMp3());
    ASSERT_EQ(d.result(), 0);
    // 40000 bytes are read first, so the first seek starts from the middle of the stream and not
    // from its start.
    d.Read(40000);
    for (int64_t sample : {int64_t(15000), int64_t(1152 * 3), int64_t(100), int64_t(1152 * 9 + 577), int64_t(20000),
                           int64_t(0), int64_t(all.size() / 4 - 10)}) {
        // The targets cover a backward seek, a frame boundary (1152 × 3), a point inside a frame
        // (1152 × 9 + 577), the first sample and ten samples before the end, where the expected
        // bytes shrink to 40.
        ASSERT_EQ(qv::SeekSoundDecoder(d.get(), sample), 0);
        // Four bytes per stereo 16-bit sample frame turn a sample number into a byte offset into
        // the straight read.
        const size_t from = size_t(sample) * 4;
        const Bytes want(all.begin() + from, all.begin() + std::min(all.size(), from + 6000));
        EXPECT_EQ(d.Read(6000), want) << sample;
    }
}

// A tag body and footer full of what looks like a broken frame, so that
// any byte of it taken for audio makes the whole chain fail.
Bytes Id3v2(int version, uint8_t flags, size_t body, bool footer) {
    // The size field is syncsafe, seven bits a byte: 300 becomes 0, 0, 2, 44 (2 × 128 + 44), and
    // 129 becomes 0, 0, 1, 1.
    Bytes tag = {'I', 'D', '3', uint8_t(version), 0, flags,
                 uint8_t(body >> 21 & 0x7F), uint8_t(body >> 14 & 0x7F), uint8_t(body >> 7 & 0x7F),
                 uint8_t(body & 0x7F)};
    // The filler repeats FF FB 00 00, a header with bit-rate index 0 that the header test refuses,
    // so any tag byte taken as audio breaks the chain; a footer adds ten more such bytes.
    for (size_t i = 0; i < body + (footer ? 10 : 0); ++i) tag.push_back(i % 4 == 0 ? 0xFF : i % 4 == 1 ? 0xFB : 0);
    return tag;
}

TEST_F(Mp3DecoderTest, Id3v2TagsAreSkippedWithAVersion4Footer) {
    const size_t frames = FrameLengths(StereoMp3()).size();
    struct Case {
        const char* name;
        Bytes tag;
    };
    // The v3 case sets the footer flag but appends no footer, so the decoder must add the ten
    // footer bytes only for version 4.
    const Case cases[] = {
        {"v4 with footer", Id3v2(4, 0x10, 300, true)},
        {"v4 without footer", Id3v2(4, 0x00, 129, false)},
        {"v3: the flag is no footer", Id3v2(3, 0x10, 200, false)},
    };
    // A 10-byte header, a 300-byte body and a 10-byte footer make 320 bytes, worked out from the
    // header alone.
    EXPECT_EQ(qv::Id3v2TagBytes(cases[0].tag.data(), 10), 320u);
    for (const Case& c : cases) {
        Bytes file = c.tag;
        file.insert(file.end(), StereoMp3().begin(), StereoMp3().end());
        MemoryDecoder d(file);
        ASSERT_EQ(d.result(), 0) << c.name;
        // The total must equal that of the bare stream: frames × 1152 samples × 4 bytes, with
        // nothing from the tag counted.
        EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), frames * 1152 * 4) << c.name;
    }
}

TEST_F(Mp3DecoderTest, TrailingTagIsNotAudio) {
    Bytes file = StereoMp3();
    // Filling the 128-byte trailing tag with 0xFF makes it look like sync bytes, so only the "TAG"
    // check keeps it out of the audio.
    Bytes tag(128, 0xFF);
    std::memcpy(tag.data(), "TAG", 3);
    file.insert(file.end(), tag.begin(), tag.end());
    MemoryDecoder d(file);
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), FrameLengths(StereoMp3()).size() * 1152 * 4);
}

// MPEG-2 Layer III frames of 8 kbit/s at 24 kHz, mono: 24 bytes, 25 padded.
Bytes TinyFrame(bool padded) {
    // 0xF3 is MPEG-2 Layer III; 0x14 holds bit-rate index 1 (8 kbit/s) and rate index 1 (24 kHz),
    // so 72 × 8000 / 24000 = 24 bytes; 0xC0 is mono.
    Bytes frame = {0xFF, 0xF3, uint8_t(0x14 | (padded ? 2 : 0)), 0xC0};
    frame.resize(padded ? 25 : 24);
    return frame;
}

TEST_F(Mp3DecoderTest, FilesOf128BytesOrLessHaveNoTrailingTag) {
    // "TAG" at the start, where a trailing tag of a 128-byte file would begin.
    Bytes file100 = {'T', 'A', 'G'};
    Bytes file128 = {'T', 'A', 'G'};
    for (int i = 0; i < 3; ++i) {
        const Bytes f = TinyFrame(false);
        file100.insert(file100.end(), f.begin(), f.end());
    }
    const Bytes padded = TinyFrame(true);
    file100.insert(file100.end(), padded.begin(), padded.end());
    for (int i = 0; i < 5; ++i) file128.insert(file128.end(), padded.begin(), padded.end());
    // 3 + 3 × 24 + 25 = 100 and 3 + 5 × 25 = 128, so the second file is exactly one trailing-tag
    // length.
    ASSERT_EQ(file100.size(), 100u);
    ASSERT_EQ(file128.size(), 128u);
    for (const Bytes& file : {file100, file128}) {
        MemoryDecoder d(file);
        ASSERT_EQ(d.result(), 0) << file.size();
        // Each tiny frame holds 576 mono samples of 2 bytes, so four frames give 4608 bytes and
        // five give 5760.
        EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), (file.size() == 100 ? 4u : 5u) * 576 * 2);
    }
}

TEST_F(Mp3DecoderTest, MpegAudioInsideWaveIsDecoded) {
    const Bytes& mp3 = StereoMp3();
    Bytes extra;
    // These fields follow the MPEG Layer III extension of the WAVE format record; the block size
    // 417 matches an unpadded frame.
    Put16(extra, 1);    // identifier
    Put32(extra, 2);    // flags
    Put16(extra, 417);  // block size
    Put16(extra, 1);    // frames per block
    Put16(extra, 1393); // codec delay
    // Format tag 0x55 with 16000 bytes a second, which is 128 kbit/s divided by 8.
    const Bytes fmt = FormatRecordEx(0x55, 2, 44100, 16000, 1, 0, extra);
    MemoryDecoder wave(Riff({{"fmt ", fmt}, {"data", mp3}}));
    ASSERT_EQ(wave.result(), 0);
    MemoryDecoder plain(mp3);
    ASSERT_EQ(plain.result(), 0);
    EXPECT_EQ(qv::GetSoundDecoderFormat(wave.get()), qv::GetSoundDecoderFormat(plain.get()));
    // The decoded output must match the bare stream byte for byte, so the codec delay in the
    // header changes nothing that is delivered.
    EXPECT_EQ(wave.ReadAll(), plain.ReadAll());
}

TEST_F(Mp3DecoderTest, BrokenFrameChainsAreRefused) {
    const Bytes& mp3 = StereoMp3();
    const std::vector<size_t> lengths = FrameLengths(mp3);
    // The offset of the third frame, where the damage goes, so two good frames come before the
    // break.
    const size_t third = lengths[0] + lengths[1];
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes rateZero = mp3;
    // Clearing the upper nibble of the third header byte leaves bit-rate index 0, which has no
    // frame length.
    rateZero[third + 2] &= 0x0F;  // third frame: bit-rate index 0
    Bytes junk = mp3;
    junk[third] = 0x00;  // third frame's sync word gone
    Bytes firstZero = mp3;
    firstZero[2] &= 0x0F;
    const Case cases[] = {
        {"bit-rate index 0 in the chain", rateZero},
        {"a frame without its sync word", junk},
        {"first frame of bit-rate index 0", firstZero},
        {"a lone sync word in text", Bytes{'a', 'b', 0xFF, 0xFB, 0x00, 0x00, 'c', 'd', 'e', 'f'}},
        {"no frame at all", Bytes(3000, 0x41)},
        {"an ID3 tag and nothing after it", Id3v2(4, 0, 5000, false)},
    };
    for (const Case& c : cases) {
        MemoryDecoder d(c.file);
        // Every case must refuse the whole file, not play the good frames before the break.
        EXPECT_EQ(d.result(), -1) << c.name;
    }
}

}  // namespace
