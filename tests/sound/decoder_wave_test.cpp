// WAVE files through the sound decoder: the RIFF walk, PCM, A-law and µ-law,
// the common reading and seeking, whole-sound decoding and WAVE images, and
// damaged files refused without harm.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "decoder_fixtures.h"

namespace {

using namespace sndtest;

Bytes Ramp(size_t bytes) {
    Bytes out(bytes);
    // Adding i / 256 shifts each 256-byte block, so the pattern never repeats and data delivered
    // from a wrong offset cannot match by chance.
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * 7 + i / 256);
    return out;
}

using WaveDecoderTest = DecoderTest;

TEST_F(WaveDecoderTest, PcmWaveDeliversItsDataAndFormat) {
    // One second of 16-bit stereo plus 12 bytes, three more sample frames, so the data is no whole
    // multiple of a second.
    const Bytes pcm = Ramp(44100 * 4 + 12);
    MemoryDecoder d(PcmWave(2, 44100, 16, pcm));
    ASSERT_EQ(d.result(), 0);
    const qv::SoundFormat& f = qv::GetSoundDecoderFormat(d.get());
    EXPECT_EQ(d.get()->kind, qv::kPcmDecoder);
    EXPECT_EQ(f, (qv::SoundFormat{1, 2, 44100, 176400, 4, 16, 0}));
    EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), pcm.size());
    EXPECT_EQ(d.ReadAll(3001 * 4), pcm);
    // The end flag is set once the last data byte has been delivered.
    EXPECT_EQ(d.get()->endReached, 1);
}

TEST_F(WaveDecoderTest, OddSizedListChunkBeforeDataIsSkippedWithItsPadByte) {
    const Bytes pcm = Ramp(800);
    // The odd size makes the RIFF walk step over one pad byte; without it, the next chunk id would
    // be read one byte early and "data" would not be found.
    const Bytes list = {'I', 'N', 'F', 'O', 'x', 'y', 'z'};  // 7 bytes: a pad byte follows
    MemoryDecoder d(Riff({{"fmt ", FormatRecordEx(1, 1, 8000, 16000, 2, 16, {})}, {"LIST", list}, {"data", pcm}}));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(d.ReadAll(), pcm);
}

TEST_F(WaveDecoderTest, SixteenByteFormatTakesBitsFromBlockAlign) {
    const Bytes pcm = Ramp(400);
    // The bits field says 8; block align 4 over two channels means 16.
    MemoryDecoder d(Riff({{"fmt ", FormatRecord(1, 2, 22050, 88200, 4, 8)}, {"data", pcm}}));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()).bitsPerSample, 16);
    EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()).extraSize, 0);
    EXPECT_EQ(d.ReadAll(), pcm);
}

TEST_F(WaveDecoderTest, LongFormatDataAreSkippedToTheNextChunk) {
    const Bytes pcm = Ramp(300);
    // Nine extra bytes after the 18-byte record make a 27-byte chunk with a pad byte; the reported
    // format keeps none of the extras.
    MemoryDecoder d(Riff({{"fmt ", FormatRecordEx(1, 1, 11025, 11025, 1, 8, Bytes(9, 0xAB))}, {"data", pcm}}));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()), (qv::SoundFormat{1, 1, 11025, 11025, 1, 8, 0}));
    EXPECT_EQ(d.ReadAll(), pcm);
}

TEST_F(WaveDecoderTest, DataSizeBeyondTheFileIsClampedToIt) {
    Bytes file = PcmWave(1, 8000, 16, Ramp(1000));
    // The data chunk's size field claims nearly 4 GB.
    const size_t sizeField = file.size() - 1000 - 4;
    file[sizeField] = 0xF0;
    // Little-endian F0 FF FF FF is 0xFFFFFFF0, nearly 4 GB.
    file[sizeField + 1] = file[sizeField + 2] = file[sizeField + 3] = 0xFF;
    const long long before = GetAllocatedSize();
    MemoryDecoder d(file);
    ASSERT_EQ(d.result(), 0);
    // Less than a megabyte allocated shows that no buffer was sized from the claimed length.
    EXPECT_LT(GetAllocatedSize() - before, 1 << 20);
    EXPECT_EQ(qv::GetSoundDecoderTotalBytes(d.get()), 1000u);
    uint8_t* pcm = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(qv::DecodeWholeSound(d.get(), &pcm, &bytes), 0);
    EXPECT_EQ(bytes, 1000u);
    FreeMemory(pcm);
}

// Damaged and unusable files: refused, with nothing left allocated.
struct BadWave {
    const char* name;
    Bytes file;
};

Bytes WithField(Bytes file, size_t offset, std::initializer_list<uint8_t> bytes) {
    // The file is taken by value, so each case patches its own copy of good from offset on.
    for (uint8_t b : bytes) file[offset++] = b;
    return file;
}

TEST_F(WaveDecoderTest, DamagedWaveFilesAreRefused) {
    const Bytes good = PcmWave(2, 44100, 16, Ramp(64));
    // Offsets in good: fmt size 16, record 20 (channels 22, rate 24, align 32), data id 38.
    const Bytes noData = Riff({{"fmt ", FormatRecordEx(1, 1, 8000, 16000, 2, 16, {})}, {"LIST", Ramp(5)}});
    // Offset 38 is the data chunk id: it becomes a JUNK chunk claiming 0xFFFFFFF0 bytes, far past
    // the file's end.
    const Bytes hugeChunk = WithField(good, 38, {'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 0xFF});
    const BadWave cases[] = {
        {"empty", {}},
        {"only RIFF", Bytes(good.begin(), good.begin() + 4)},
        {"cut in the format record", Bytes(good.begin(), good.begin() + 30)},
        {"cut before the data chunk", Bytes(good.begin(), good.begin() + 38)},
        {"format chunk of 14 bytes", WithField(good, 16, {14})},
        {"no channels", WithField(good, 22, {0, 0})},
        {"no block align", WithField(good, 32, {0, 0})},
        {"no rate", WithField(good, 24, {0, 0, 0, 0})},
        {"rate beyond any device", WithField(good, 24, {0, 0, 0, 0x40})},
        {"block align against the bits", WithField(good, 32, {3, 0})},
        {"no data chunk", noData},
        {"chunk larger than the file", hugeChunk},
        {"unknown codec", WithField(good, 20, {0x34, 0x12})},
        {"not RIFF", WithField(good, 0, {'R', 'I', 'F', 'X'})},
    };
    for (const BadWave& c : cases) {
        MemoryDecoder d(c.file);
        EXPECT_EQ(d.result(), -1) << c.name;
        // A refused file must also leave the decoder closed, not half open.
        EXPECT_EQ(d.get()->open, 0) << c.name;
    }
}

// ---- Reading and seeking, common to every kind

TEST_F(WaveDecoderTest, SeekThenReadEqualsAStraightRead) {
    const Bytes pcm = Ramp(44100 * 4 * 3);  // three one-second blocks
    MemoryDecoder d(PcmWave(2, 44100, 16, pcm));
    ASSERT_EQ(d.result(), 0);
    // 132299 is the last sample frame (3 × 44100 − 1), so only 4 bytes are expected there; 100000
    // comes after 5 in the list, so forward and backward seeks alternate.
    for (int64_t sample : {70000, 12, 44100, 132299, 5, 0, 100000}) {
        ASSERT_EQ(qv::SeekSoundDecoder(d.get(), sample), 0);
        const Bytes got = d.Read(5000);
        const size_t from = size_t(sample) * 4;
        const Bytes want(pcm.begin() + from, pcm.begin() + std::min(pcm.size(), from + 5000));
        EXPECT_EQ(got, want) << sample;
    }
}

TEST_F(WaveDecoderTest, SeekOfFewerThanSixteenBytesKeepsThePosition) {
    const Bytes pcm = Ramp(4000);
    MemoryDecoder d(PcmWave(2, 8000, 16, pcm));
    ASSERT_EQ(d.result(), 0);
    // 400 bytes are 100 sample frames of 4 bytes, so the position is sample 100.
    d.Read(400);
    // 3 samples of 4 bytes back: 12 bytes, too few to move.
    ASSERT_EQ(qv::SeekSoundDecoder(d.get(), 97), 0);
    EXPECT_EQ(d.Read(8), Bytes(pcm.begin() + 400, pcm.begin() + 408));
    // 4 samples back: 16 bytes, a real seek.
    ASSERT_EQ(qv::SeekSoundDecoder(d.get(), 98), 0);
    EXPECT_EQ(d.Read(8), Bytes(pcm.begin() + 392, pcm.begin() + 400));
}

TEST_F(WaveDecoderTest, SmallSeekAtTheEndClearsTheEndFlag) {
    const Bytes pcm = Ramp(4000);
    MemoryDecoder d(PcmWave(2, 8000, 16, pcm));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(d.Read(5000).size(), pcm.size());
    EXPECT_EQ(d.get()->endReached, 1);
    EXPECT_EQ(d.Read(10).size(), 0u);
    // Two samples before the end: the position stays, but reading is
    // possible again (a loop restarting just before the end must not stall).
    ASSERT_EQ(qv::SeekSoundDecoder(d.get(), 998), 0);
    EXPECT_EQ(d.get()->endReached, 0);
    ASSERT_EQ(qv::SeekSoundDecoder(d.get(), 0), 0);
    EXPECT_EQ(d.Read(16), Bytes(pcm.begin(), pcm.begin() + 16));
}

TEST_F(WaveDecoderTest, SeekBeyondTheEndReadsNothing) {
    // 8-bit mono: 500 bytes are 500 sample frames of one byte each.
    MemoryDecoder d(PcmWave(1, 8000, 8, Ramp(500)));
    ASSERT_EQ(d.result(), 0);
    ASSERT_EQ(qv::SeekSoundDecoder(d.get(), 100000), 0);
    EXPECT_EQ(d.Read(10).size(), 0u);
    // Sample 490 leaves 10 of the 500 bytes, so a read of 100 gets 10.
    ASSERT_EQ(qv::SeekSoundDecoder(d.get(), 490), 0);
    EXPECT_EQ(d.Read(100).size(), 10u);
}

TEST_F(WaveDecoderTest, WholeSoundDecodingStartsAtTheFirstSample) {
    const Bytes pcm = Ramp(6000);
    MemoryDecoder d(PcmWave(1, 8000, 16, pcm));
    ASSERT_EQ(d.result(), 0);
    // 6 bytes are 3 mono 16-bit frames, fewer than the 16 bytes a seek needs to move, so
    // whole-sound decoding must reach the first sample some other way.
    d.Read(6);  // a few bytes in: a seek to 0 alone would not move
    uint8_t* block = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(qv::DecodeWholeSound(d.get(), &block, &bytes), 0);
    EXPECT_EQ(Bytes(block, block + bytes), pcm);
    FreeMemory(block);
}

TEST_F(WaveDecoderTest, WaveImageReadsBackAsTheSamePcm) {
    const Bytes pcm = Ramp(1234 * 4);
    const qv::SoundFormat format{1, 2, 22050, 88200, 4, 16, 0};
    size_t size = 0;
    uint8_t* image = qv::MakeWaveImage(format, pcm.data(), pcm.size(), &size);
    ASSERT_NE(image, nullptr);
    // 46 bytes of headers: 12 for RIFF and WAVE, 8 + 18 for the format chunk with its extension
    // size field, and 8 for the data chunk header.
    EXPECT_EQ(size, pcm.size() + 46);
    EXPECT_EQ(std::memcmp(image, "RIFF", 4), 0);
    // The RIFF size field counts everything after its own 8 bytes; the low three bytes are
    // checked.
    EXPECT_EQ(image[4] | image[5] << 8 | image[6] << 16, int(size - 8));
    // A format chunk of 18 bytes: the 16-byte record plus the 2-byte extension size.
    EXPECT_EQ(image[16], 18);
    MemoryDecoder d(Bytes(image, image + size));
    FreeMemory(image);
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()), format);
    EXPECT_EQ(d.ReadAll(), pcm);
}

// ---- A-law and µ-law

TEST_F(WaveDecoderTest, G711CodesExpandByTheCompandingLaws) {
    // Code → 16-bit sample, from the laws' segment tables.
    struct Case {
        uint16_t tag;
        uint8_t code;
        int16_t sample;
    };
    const Case cases[] = {
        {7, 0xFF, 0},      {7, 0x7F, 0},       {7, 0x80, 32124},  {7, 0x00, -32124},
        {7, 0xEF, 132},    {7, 0x6F, -132},    {7, 0xF0, 120},    {6, 0xD5, 8},
        {6, 0x55, -8},     {6, 0xAA, 32256},   {6, 0x2A, -32256}, {6, 0xC5, 264},
    };
    Bytes codes;
    // All codes go in one data chunk, which is decoded under both tags; only the rows whose tag
    // matches are checked.
    for (const Case& c : cases) codes.push_back(c.code);
    for (uint16_t tag : {uint16_t(6), uint16_t(7)}) {
        MemoryDecoder d(Riff({{"fmt ", FormatRecordEx(tag, 1, 8000, 8000, 1, 8, {})}, {"data", codes}}));
        ASSERT_EQ(d.result(), 0) << tag;
        EXPECT_EQ(d.get()->kind, qv::kConvertedDecoder);
        // One-byte codes expand to 16-bit samples, so block align doubles to 2 and the byte rate
        // to 16000.
        EXPECT_EQ(qv::GetSoundDecoderFormat(d.get()), (qv::SoundFormat{1, 1, 8000, 16000, 2, 16, 0}));
        const Samples out = ToSamples(d.ReadAll());
        ASSERT_EQ(out.size(), codes.size());
        for (size_t i = 0; i < codes.size(); ++i) {
            if (cases[i].tag != tag) continue;
            EXPECT_EQ(out[i], cases[i].sample) << tag << " code " << int(cases[i].code);
        }
    }
}

TEST_F(WaveDecoderTest, G711StereoSeekThenReadEqualsAStraightRead) {
    Bytes codes(16000);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i * 13 + i / 100);
    const Bytes file = Riff({{"fmt ", FormatRecordEx(7, 2, 8000, 16000, 2, 8, {})}, {"data", codes}});
    MemoryDecoder straight(file);
    ASSERT_EQ(straight.result(), 0);
    const Bytes all = straight.ReadAll();
    // Each one-byte code becomes two bytes of output.
    ASSERT_EQ(all.size(), codes.size() * 2);
    MemoryDecoder d(file);
    for (int64_t sample : {7000, 3, 7999, 1234}) {
        ASSERT_EQ(qv::SeekSoundDecoder(d.get(), sample), 0);
        // Stereo 16-bit output has 4 bytes per frame; 7999 is the last frame, so only 4 bytes are
        // expected there.
        const size_t from = size_t(sample) * 4;
        EXPECT_EQ(d.Read(400), Bytes(all.begin() + from, all.begin() + std::min(all.size(), from + 400))) << sample;
    }
}

}  // namespace
