// Saving the draw target (SaveScreenRect) and recording the screen into
// frame files, a sound file and an AVI file, whose structure a small RIFF
// reader here walks chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw_fixture.h"
#include "file/stream.h"
#include "graphics/base_image.h"
#include "image_fixtures.h"

namespace {

// Whether the log holds the text as a whole line (lines end in CR LF).
bool HasLine(const std::string& log, const std::string& text) {
    // Searching for the text followed by CR LF means a line that merely starts with the text and
    // goes on does not match; the start of the line is not checked, so a longer line ending in the
    // same text would also match.
    return log.find(text + "\r\n") != std::string::npos;
}

using imgtest::Bytes;
using imgtest::ScopedImage;

// A 5:6:5 pixel widened the two ways: shifted (BMP) or scaled (PNG).
uint32_t Shifted565(uint32_t p) { return (p >> 11 & 31) << 19 | (p >> 5 & 63) << 10 | (p & 31) << 3; }
// In both helpers the shift binds tighter than the mask, and the product and quotient come before
// the final shift. Full red 31 becomes 31 << 3 = 248 when shifted but 31 * 255 / 31 = 255 when
// scaled, so BMP and PNG output of the same pixel differ in their low bits.
uint32_t Scaled565(uint32_t p) {
    return (p >> 11 & 31) * 255 / 31 << 16 | (p >> 5 & 63) * 255 / 63 << 8 | (p & 31) * 255 / 31;
}

// Masking to 16 bits makes every value a 5:6:5 pixel, and the x*y term keeps swapped or shifted
// coordinates from colliding; for example (1, 2) gives 131 + 1954 + 14 = 2099 = 0x833.
uint32_t Pattern(int x, int y) { return uint32_t(x * 131 + y * 977 + x * y * 7) & 0xFFFF; }

// Reads four raw bytes at `at`; the caller must leave at least four bytes after it.
std::string Code(const Bytes& f, size_t at) { return std::string(reinterpret_cast<const char*>(&f[at]), 4); }

// One chunk of a RIFF file: where its header lies, its code (for a list
// "LIST:type"), and its size without the header.
struct Chunk {
    // For RIFF and LIST chunks the four-byte list type is appended, as in "RIFF:AVI " or
    // "LIST:movi".
    std::string code;
    // Offset of the eight-byte header (four bytes of code, four of size) in the file.
    size_t at = 0;
    uint32_t size = 0;
    // The payload starts right after the eight header bytes; for a list that payload begins with
    // its four-byte type.
    size_t data() const { return at + 8; }
};

// Flattens the chunk tree in pre-order, so each list is followed at once by its children;
// ExpectedCodes and every fixed index into the result depend on that order.
void Walk(const Bytes& f, size_t begin, size_t end, std::vector<Chunk>& out) {
    size_t at = begin;
    while (at + 8 <= end) {
        Chunk c{Code(f, at), at, qv::Get32(&f[at + 4])};
        const bool list = c.code == "RIFF" || c.code == "LIST";
        if (list) c.code.append(":").append(Code(f, at + 8));
        out.push_back(c);
        // A list's size counts its type and children, so the children run from at + 12 to at + 8 +
        // size; clamping to `end` keeps an oversized list from walking past its parent.
        if (list) Walk(f, at + 12, std::min<size_t>(end, at + 8 + c.size), out);
        // Odd sizes are followed by one pad byte, so a chunk of size 5 advances 8 + 5 + 1 = 14
        // bytes; a list is stepped over whole, since its children were walked above.
        at += 8 + size_t(c.size) + (c.size & 1);
    }
    // Chunks that end exactly at `end` leave `at` equal to it; an overlong size, or a tail shorter
    // than a header, leaves it elsewhere.
    EXPECT_EQ(at, end) << "chunks overrun their list";
}

std::vector<Chunk> WalkAvi(const Bytes& file) {
    std::vector<Chunk> chunks;
    // A file shorter than a RIFF header yields no chunks, so the code-list assertion fails instead
    // of reading past the end.
    if (file.size() >= 12) Walk(file, 0, file.size(), chunks);
    return chunks;
}

// The chunk codes an AVI of the given frame count must have, in order.
std::vector<std::string> ExpectedCodes(int frames) {
    // A header list holding avih and two stream lists (video, then audio), a JUNK pad, then a movi
    // list with each frame's sound before its picture, and a closing idx1; five frames give 11 +
    // 10 + 1 = 22 codes.
    std::vector<std::string> codes = {"RIFF:AVI ", "LIST:hdrl", "avih", "LIST:strl", "strh", "strf",
                                      "LIST:strl", "strh",      "strf", "JUNK",      "LIST:movi"};
    for (int i = 0; i < frames; ++i) {
        codes.push_back("01wb");
        codes.push_back("00db");
    }
    codes.push_back("idx1");
    return codes;
}

std::vector<std::string> Codes(const std::vector<Chunk>& chunks) {
    std::vector<std::string> codes;
    for (const Chunk& c : chunks) codes.push_back(c.code);
    return codes;
}

// The header fields the tests read, by their place in each chunk.
struct AviFacts {
    // Named after the fields of avih and of the two strh chunks they are read from.
    uint32_t microsecondsPerFrame, flags, frames, streams, width, height;
    uint32_t videoScale, videoRate, videoLength, videoBuffer;
    uint32_t audioScale, audioRate, audioLength, audioBuffer, audioSampleSize;
};

// Indexes 2, 4 and 7 are avih, the video strh and the audio strh only when the code list matches
// ExpectedCodes, which callers assert first.
AviFacts ReadFacts(const Bytes& f, const std::vector<Chunk>& c) {
    auto u32 = [&](const Chunk& chunk, size_t field) { return qv::Get32(&f[chunk.data() + field * 4]); };
    const Chunk& avih = c[2];
    const Chunk& video = c[4];
    const Chunk& audio = c[7];
    // Each field number is a four-byte slot: avih slots 0, 3, 4, 6, 8 and 9, and strh slots 5, 6,
    // 8, 9 and 11, so flags sits at avih.data() + 12.
    return {u32(avih, 0),  u32(avih, 3),  u32(avih, 4),  u32(avih, 6),  u32(avih, 8),
            u32(avih, 9),  u32(video, 5), u32(video, 6), u32(video, 8), u32(video, 9),
            u32(audio, 5), u32(audio, 6), u32(audio, 8), u32(audio, 9), u32(audio, 11)};
}

// Checks everything the layout fixes for a file of `frames` frames of
// width × height and `audioBytes` of sound per frame.
void ExpectAviLayout(const Bytes& f, const std::vector<Chunk>& c, int frames, int width, int height,
                     uint32_t audioBytes) {
    ASSERT_EQ(Codes(c), ExpectedCodes(frames));
    // Rows of 24-bit pixels are padded to a multiple of four bytes: width 80 gives 240 bytes per
    // row and 80 × 60 gives 14400 bytes, while width 22 would give 66 padded to 68.
    const uint32_t frameBytes = uint32_t((width * 3 + 3) / 4 * 4 * height);
    EXPECT_EQ(c[0].size, f.size() - 8);
    // 294 = 4 for the type + 8 + 56 for avih + 8 + 116 for the video list + 8 + 94 for the audio
    // list; the video list is 4 + 64 + 8 + 40 = 116 and the audio list 4 + 64 + 8 + 18 = 94.
    EXPECT_EQ(c[1].size, 294u);
    EXPECT_EQ(c[2].size, 56u);
    EXPECT_EQ(c[3].size, 116u);
    EXPECT_EQ(c[4].size, 56u);
    EXPECT_EQ(Code(f, c[4].data()), "vids");
    EXPECT_EQ(Bytes(&f[c[4].data() + 4], &f[c[4].data() + 8]), (Bytes{'D', 'I', 'B', 0}));
    EXPECT_EQ(c[5].size, 40u);
    // The 40-byte strf holds the bit count at offset 14 and the image size at offset 20.
    EXPECT_EQ(qv::Get16(&f[c[5].data() + 14]), 24);
    EXPECT_EQ(qv::Get32(&f[c[5].data() + 20]), frameBytes);
    EXPECT_EQ(c[6].size, 94u);
    EXPECT_EQ(Code(f, c[7].data()), "auds");
    EXPECT_EQ(c[8].size, 18u);
    EXPECT_EQ(qv::Get16(&f[c[8].data()]), 1);           // PCM
    EXPECT_EQ(qv::Get16(&f[c[8].data() + 2]), 2);       // stereo
    EXPECT_EQ(qv::Get32(&f[c[8].data() + 4]), 44100u);
    EXPECT_EQ(c[9].size, 1714u);
    const Chunk& movi = c[10];
    // 12 bytes of RIFF header, 8 + 294 for the header list and 8 + 1714 for JUNK bring the movi
    // list header to 2036, so its type sits at 2044 and its first chunk at 2048.
    EXPECT_EQ(movi.at + 8, 2044u);
    // Four bytes of list type, plus per frame two eight-byte headers and both payloads; both
    // payloads are multiples of four, so no pad bytes are added.
    EXPECT_EQ(movi.size, 4 + uint32_t(frames) * (16 + audioBytes + frameBytes));
    const AviFacts facts = ReadFacts(f, c);
    EXPECT_EQ(facts.flags, 0x810u);
    EXPECT_EQ(facts.frames, uint32_t(frames));
    EXPECT_EQ(facts.streams, 2u);
    EXPECT_EQ(facts.width, uint32_t(width));
    EXPECT_EQ(facts.height, uint32_t(height));
    EXPECT_EQ(facts.videoLength, uint32_t(frames));
    EXPECT_EQ(facts.videoBuffer, frameBytes);
    EXPECT_EQ(facts.audioScale, 4u);
    // 176400 = 44100 × 4 bytes of a 16-bit stereo sample; with scale and sample size 4, the length
    // counts samples, so 60 frames of 2940 bytes give 44100.
    EXPECT_EQ(facts.audioRate, 176400u);
    EXPECT_EQ(facts.audioLength, uint32_t(frames) * audioBytes / 4);
    EXPECT_EQ(facts.audioBuffer, audioBytes);
    EXPECT_EQ(facts.audioSampleSize, 4u);

    // The movie data, and an index whose offsets count from the "movi" code.
    const Chunk& index = c.back();
    // Two 16-byte index entries per frame: one for the sound, one for the picture.
    ASSERT_EQ(index.size, uint32_t(frames) * 32);
    for (int i = 0; i < frames; ++i) {
        const Chunk& sound = c[11 + 2 * i];
        const Chunk& picture = c[12 + 2 * i];
        if (i == 0) {
            EXPECT_EQ(sound.at, 2048u);
        }
        EXPECT_EQ(sound.size, audioBytes);
        EXPECT_EQ(picture.size, frameBytes);
        for (const Chunk* chunk : {&sound, &picture}) {
            // The sound's entry comes first in each pair; an entry holds the code, a flag word, an
            // offset and a size.
            const size_t entry = index.data() + size_t(i) * 32 + (chunk == &sound ? 0 : 16);
            EXPECT_EQ(Code(f, entry), chunk->code);
            EXPECT_EQ(qv::Get32(&f[entry + 4]), 0x10u);
            // Offsets count from the "movi" type at movi.at + 8, so the first sound chunk at 2048
            // has offset 4.
            EXPECT_EQ(qv::Get32(&f[entry + 8]) + movi.at + 8, chunk->at) << i << chunk->code;
            EXPECT_EQ(qv::Get32(&f[entry + 12]), chunk->size);
        }
    }
}

// A looping tone as a 16-bit stereo 44100 Hz WAVE file.
Bytes ToneWave() {
    // 4410 samples, a tenth of a second; the file is 44 + 4410 × 4 = 17684 bytes.
    const uint32_t frames = 44100 / 10;
    Bytes wave(44 + frames * 4);
    std::memcpy(&wave[0], "RIFF", 4);
    qv::Put32(&wave[4], uint32_t(wave.size() - 8));
    std::memcpy(&wave[8], "WAVEfmt ", 8);
    qv::Put32(&wave[16], 16);
    qv::Put16(&wave[20], 1);
    qv::Put16(&wave[22], 2);
    qv::Put32(&wave[24], 44100);
    // Byte rate 44100 × 4 and block align 4 match two 16-bit channels.
    qv::Put32(&wave[28], 176400);
    qv::Put16(&wave[32], 4);
    qv::Put16(&wave[34], 16);
    std::memcpy(&wave[36], "data", 4);
    qv::Put32(&wave[40], frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // A 441 Hz sine repeats every 100 samples; amplitude 8000 keeps it well above the 7000
        // that the tone test requires, and the cast through int16_t stores negative samples as
        // their two's complement.
        const auto v = uint16_t(int16_t(std::lround(8000 * std::sin(i * 2 * M_PI * 441 / 44100))));
        qv::Put16(&wave[44 + i * 4], v);
        qv::Put16(&wave[46 + i * 4], v);
    }
    return wave;
}

std::string FramePath(const std::string& folder, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "_image%06d.bmp", index);
    // Folder "movie" and index 3 give "movie/movie_image000003.bmp".
    return folder + "/" + folder + name;
}

class ScreenCapture : public drawtest::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        // The engine must be running before the screen (-2) can become the draw target.
        Start();
        ASSERT_EQ(SetTargetScreen(-2), 0);
    }
};

TEST_F(ScreenCapture, SaveScreenRectSavesTheTargetInsideTheDrawArea) {
    drawtest::Write(-2, Pattern);
    ASSERT_EQ(SetClipArea(10, 20, 50, 40), 0);
    // (0, 0)-(30, 480) within the draw area is (10, 20)-(30, 40).
    ASSERT_EQ(SaveScreenRectToBmp(0, 0, 30, 480, "rect.bmp"), 0);
    // The clip area is in screen coordinates and the rectangle is cut to it: x 0–30 against 10–50
    // leaves 10–30 and y 0–480 against 20–40 leaves 20–40, a 20 × 20 image.
    ASSERT_EQ(SaveScreenRectToPng(0, 0, 30, 480, "rect.png", 3), 0);
    ASSERT_EQ(SaveScreenRectToJpeg(0, 0, 30, 480, "rect.jpg", 80, 0), 0);
    // The generic call with kind 2 and last argument 3 must write exactly the bytes of the PNG
    // call with level 3.
    ASSERT_EQ(SaveScreenRect(0, 0, 30, 480, "kind.png", 2, 0, 0, 3), 0);
    EXPECT_EQ(imgtest::ReadBytes("kind.png"), imgtest::ReadBytes("rect.png"));
    const struct {
        const char* name;
        ImageDecoder decode;
        uint32_t (*widen)(uint32_t);
    } cases[] = {{"rect.bmp", qv::DecodeBmp, Shifted565}, {"rect.png", qv::DecodePng, Scaled565}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedImage image;
        ASSERT_EQ(imgtest::DecodeBytes(c.decode, imgtest::ReadBytes(c.name), image.get()), 0);
        ASSERT_EQ(image->width, 20);
        ASSERT_EQ(image->height, 20);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // Alpha is masked off, and image pixel (x, y) comes from screen pixel (x + 10, y +
                // 20).
                ASSERT_EQ(GetBaseImagePixel(image.get(), x, y) & 0xFFFFFF, c.widen(Pattern(x + 10, y + 20)))
                    << x << "," << y;
            }
        }
    }
    int width = 0, height = 0;
    // JPEG is lossy, so only its size is checked.
    imgtest::DecodeJpegDirectly(imgtest::ReadBytes("rect.jpg"), &width, &height);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 20);
}

TEST_F(ScreenCapture, SaveScreenRectReadsADrawableGraphicTarget) {
    const int target = drawtest::MakeTarget(24, 16);
    drawtest::Write(target, Pattern);
    ASSERT_EQ(SetTargetScreen(target), 0);
    // A rectangle reaching past all sides of the 24 × 16 target is cut to the whole target.
    ASSERT_EQ(SaveScreenRectToBmp(-5, -5, 100, 100, "graph.bmp"), 0);
    ScopedImage image;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeBmp, imgtest::ReadBytes("graph.bmp"), image.get()), 0);
    ASSERT_EQ(image->width, 24);
    ASSERT_EQ(image->height, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(GetBaseImagePixel(image.get(), x, y) & 0xFFFFFF, Shifted565(Pattern(x, y))) << x << "," << y;
        }
    }
}

TEST_F(ScreenCapture, SaveScreenRectOutsideTheDrawAreaOrOfAnUnknownKindWritesNothing) {
    ASSERT_EQ(SetClipArea(0, 0, 100, 100), 0);
    // Wholly outside, starting on the right edge at x = 100, and of zero width: each leaves an
    // empty rectangle and is refused.
    EXPECT_EQ(SaveScreenRectToBmp(200, 200, 300, 300, "outside.bmp"), -1);
    EXPECT_EQ(SaveScreenRectToPng(100, 0, 200, 100, "edge.png", 1), -1);
    EXPECT_EQ(SaveScreenRectToBmp(50, 50, 50, 60, "empty.bmp"), -1);
    // Kind 3 is refused as an unknown format.
    EXPECT_EQ(SaveScreenRect(0, 0, 10, 10, "kind.bmp", 3, 0, 0, 0), -1);
    for (const char* name : {"outside.bmp", "edge.png", "empty.bmp", "kind.bmp"}) {
        EXPECT_FALSE(qvtest::FileExists(name)) << name;
    }
    EXPECT_TRUE(HasLine(Log(), "保存する矩形が描画可能領域の中にありません"));
    EXPECT_TRUE(HasLine(Log(), "画像の保存形式の指定が不正です"));
}

TEST_F(ScreenCapture, SaveScreenRectReportsAWriterThatFailed) {
    // A writer that cannot open its file fails, and the missing folder is not created for it.
    EXPECT_EQ(SaveScreenRectToBmp(0, 0, 10, 10, "missing/shot.bmp"), -1);
    EXPECT_EQ(SaveScreenRectToJpeg(0, 0, 10, 10, "missing/shot.jpg", 90, 0), -1);
    EXPECT_EQ(SaveScreenRectToPng(0, 0, 10, 10, "missing/shot.png", 12), -1);
    EXPECT_TRUE(HasLine(Log(), "ＢＭＰセーブ用ファイルのオープンに失敗しました"));
    EXPECT_TRUE(HasLine(Log(), "ＪＰＥＧセーブ用ファイルのオープンに失敗しました"));
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

// The rate becomes the divisor of 44100 nearest the asked fps: 48 gives 49 (900 samples), 200
// gives 196 (225 samples), and 50000 gives 44100 (one sample per frame).
TEST_F(ScreenCapture, TheRateIsTheNearestDivisorOf44100AndEachFrameCarriesTheSoundOfItsCalls) {
    // With skip n a frame stands for n calls: its sound is what those calls
    // recorded, and the header's rate is the true one, rate / n, kept exact
    // to a ten-thousandth by the scale.
    const struct {
        int fps, skip;
        int rate;
    } cases[] = {{60, 1, 60}, {48, 1, 49}, {44, 1, 45},     {1, 1, 1},  {200, 1, 196},
                 {50000, 1, 44100}, {48, 2, 49}, {45, 4, 45}, {60, 7, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, skip " + std::to_string(c.skip));
        const std::string folder = "rate" + std::to_string(c.fps) + "_" + std::to_string(c.skip);
        ASSERT_EQ(StartScreenCapture(folder.c_str(), 0.125, c.skip, c.fps), 0);
        // 2 × skip calls yield exactly two frames.
        for (int i = 0; i < 2 * c.skip; ++i) ASSERT_EQ(CaptureScreenFrame(), 0);
        ASSERT_EQ(EndScreenCapture(), 0);
        const Bytes avi = imgtest::ReadBytes(folder + "/" + folder + ".avi");
        const std::vector<Chunk> chunks = WalkAvi(avi);
        // For 48 fps with skip 2, 2 × 900 × 4 = 7200 bytes, a video rate of 490000 / 2 = 245000,
        // and 2000000 / 49 = 40816 µs per frame.
        const uint32_t audioBytes = uint32_t(c.skip * (44100 / c.rate) * 4);
        // Scale 0.125 turns the 640 × 480 screen into 80 × 60.
        ExpectAviLayout(avi, chunks, 2, 80, 60, audioBytes);
        // Header fields are read only if the code list matched.
        if (HasFatalFailure()) return;
        const AviFacts facts = ReadFacts(avi, chunks);
        EXPECT_EQ(facts.videoScale, 10000u);
        EXPECT_EQ(facts.videoRate, uint32_t(c.rate * 10000 / c.skip));
        EXPECT_EQ(facts.microsecondsPerFrame, uint32_t(1000000 * c.skip / c.rate));
        const Bytes wave = imgtest::ReadBytes(folder + "/" + folder + "_sound.wav");
        // Two frames of sound after 46 header bytes.
        EXPECT_EQ(wave.size(), 46 + 2 * size_t(audioBytes));
    }
}

TEST_F(ScreenCapture, SkipTwoOverTenCallsWritesFiveFramesAndAFiveFrameAviAtHalfTheRate) {
    ASSERT_FALSE(std::filesystem::exists("skipped"));
    ASSERT_EQ(StartScreenCapture("skipped", 1.0, 2, 60), 0);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(i * 20, 0, 0), 1), 0);
        ASSERT_EQ(CaptureScreenFrame(), 0);
    }
    // Calls 0, 2, 4, 6 and 8 each write a frame file, so five files and no sixth.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(qvtest::FileExists(FramePath("skipped", i))) << i;
    EXPECT_FALSE(qvtest::FileExists(FramePath("skipped", 5)));
    ASSERT_EQ(EndScreenCapture(), 0);
    // Once the capture has ended, both calls are refused.
    EXPECT_EQ(CaptureScreenFrame(), -1);
    EXPECT_EQ(EndScreenCapture(), -1);

    const Bytes avi = imgtest::ReadBytes("skipped/skipped.avi");
    const std::vector<Chunk> chunks = WalkAvi(avi);
    // Each frame carries the sound of the two calls it stands for.
    ExpectAviLayout(avi, chunks, 5, 640, 480, 2 * 735 * 4);
    if (HasFatalFailure()) return;
    const AviFacts facts = ReadFacts(avi, chunks);
    // 60 × 10000 / 2 = 300000 and 1000000 × 2 / 60 = 33333.
    EXPECT_EQ(facts.videoRate, 300000u);
    EXPECT_EQ(facts.microsecondsPerFrame, 33333u);
    // Frame i is the picture of call 2i.
    for (int i = 0; i < 5; ++i) {
        const Chunk& picture = chunks[12 + 2 * i];
        // Call 2i drew red 2i × 20 = 40i; byte 2 of the first stored pixel is red, widened by
        // shifting.
        const uint32_t red = uint32_t(MakeColor(i * 40, 0, 0)) >> 11 << 3;
        EXPECT_EQ(avi[picture.data() + 2], red) << i;
    }
    // The frame files and the sound file stay beside the AVI.
    EXPECT_TRUE(qvtest::FileExists("skipped/skipped_sound.wav"));
}

TEST_F(ScreenCapture, EngineEndTurnsARunningRecordingIntoItsAvi) {
    ASSERT_EQ(StartScreenCapture("ended", 1.0, 1, 60), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CaptureScreenFrame(), 0);
    // Ending the engine must finish the capture and write the AVI like EndScreenCapture.
    ASSERT_EQ(EndEngine(), 0);
    const Bytes avi = imgtest::ReadBytes("ended/ended.avi");
    const std::vector<Chunk> chunks = WalkAvi(avi);
    ExpectAviLayout(avi, chunks, 3, 640, 480, 735 * 4);
    // Nothing of the recording is left running for the next start.
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(CaptureScreenFrame(), -1);
}

TEST_F(ScreenCapture, ARecordingWithAToneJoinsEveryFrameWithItsSound) {
    // The sound capture mode is set and the loop started before capture, so every frame's 735
    // samples (44100 / 60) hold the tone.
    ASSERT_EQ(SetSoundCaptureMode(1), 0);
    const Bytes tone = ToneWave();
    const int sound = LoadSoundFromMemory(tone.data(), tone.size(), 1);
    ASSERT_GE(sound, 0);
    ASSERT_EQ(PlaySound(sound, 3, 1), 0);
    ASSERT_EQ(StartScreenCapture("movie", 0.25, 1, 60), 0);
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(i * 4, 255 - i * 4, 128), 1), 0);
        ASSERT_EQ(DrawRectangle(320, 0, 640, 480, MakeColor(0, 0, i * 4), 1), 0);
        ASSERT_EQ(CaptureScreenFrame(), 0);
        ASSERT_EQ(PresentScreen(), 0);
    }
    ASSERT_EQ(EndScreenCapture(), 0);

    const Bytes avi = imgtest::ReadBytes("movie/movie.avi");
    const std::vector<Chunk> chunks = WalkAvi(avi);
    // Scale 0.25 gives 160 × 120.
    ExpectAviLayout(avi, chunks, 60, 160, 120, 735 * 4);
    if (HasFatalFailure()) return;

    const Bytes wave = imgtest::ReadBytes("movie/movie_sound.wav");
    // 46 + 60 × 2940 = 176446 bytes.
    ASSERT_EQ(wave.size(), 46u + 60 * 735 * 4);
    Bytes audio;
    for (int i = 0; i < 60; ++i) {
        const Chunk& sound = chunks[11 + 2 * i];
        audio.insert(audio.end(), &avi[sound.data()], &avi[sound.data()] + sound.size);
        const Chunk& picture = chunks[12 + 2 * i];
        const Bytes frameFile = imgtest::ReadBytes(FramePath("movie", i));
        // Each picture chunk equals its frame file without the 54-byte BMP header.
        ASSERT_EQ(Bytes(&avi[picture.data()], &avi[picture.data()] + picture.size),
                  Bytes(frameFile.begin() + 54, frameFile.end()))
            << i;
        // Left half and right half of the scaled frame, bottom row first.
        const unsigned char* row = &avi[picture.data()];
        EXPECT_EQ(Shifted565(MakeColor(i * 4, 255 - i * 4, 128)),
                  uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]) << i;
        EXPECT_EQ(Shifted565(MakeColor(0, 0, i * 4)),
                  uint32_t(row[80 * 3 + 2]) << 16 | uint32_t(row[80 * 3 + 1]) << 8 | row[80 * 3]) << i;
    }
    EXPECT_EQ(audio.size(), 60u * 735 * 4);
    // The sound chunks joined in order are the sound file's data.
    EXPECT_EQ(audio, Bytes(wave.begin() + 46, wave.end()));
    int loudest = 0;
    for (size_t i = 0; i + 1 < audio.size(); i += 2) {
        // Samples are read as signed 16-bit values; silence would leave the peak near 0.
        loudest = std::max(loudest, std::abs(int(int16_t(qv::Get16(&audio[i])))));
    }
    EXPECT_GT(loudest, 7000);
}

TEST_F(ScreenCapture, ScalingSamplesTheNearestPixel) {
    drawtest::Write(-2, Pattern);
    ASSERT_EQ(StartScreenCapture("half", 0.5, 1, 60), 0);
    ASSERT_EQ(CaptureScreenFrame(), 0);
    ASSERT_EQ(EndScreenCapture(), 0);
    ScopedImage frame;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeBmp, imgtest::ReadBytes(FramePath("half", 0)), frame.get()), 0);
    ASSERT_EQ(frame->width, 320);
    ASSERT_EQ(frame->height, 240);
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 5) {
            // At scale 0.5, frame pixel (x, y) is screen pixel (2x, 2y); every 7th row and 5th
            // column is checked.
            ASSERT_EQ(GetBaseImagePixel(frame.get(), x, y) & 0xFFFFFF, Shifted565(Pattern(2 * x, 2 * y)))
                << x << "," << y;
        }
    }
}

TEST_F(ScreenCapture, BadArgumentsAreRefusedAndNoCaptureRuns) {
    const struct {
        const char* folder;
        double scale;
        int skip;
        int fps;
        const char* line;
    } cases[] = {
        {"bad", 1, 0, 60, "画面キャプチャのフレームレートかフレームスキップの値が不正です"},
        {"bad", 1, -2, 60, "画面キャプチャのフレームレートかフレームスキップの値が不正です"},
        {"bad", 1, 1, 0, "画面キャプチャのフレームレートかフレームスキップの値が不正です"},
        {"bad", 0, 1, 60, "画面キャプチャの拡大率が不正です"},
        {"bad", -1, 1, 60, "画面キャプチャの拡大率が不正です"},
        {"bad", std::nan(""), 1, 60, "画面キャプチャの拡大率が不正です"},
        {"bad", 1000, 1, 60, "画面キャプチャの拡大率が不正です"},
        {"", 1, 1, 60, "画面キャプチャ用のフォルダ名が不正です"},
        {"missing/bad", 1, 1, 60, "画面キャプチャ用のフォルダ missing/bad の作成に失敗しました"},
    };
    // A refused start must leave no capture running, so the frame and end calls fail too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(StartScreenCapture(c.folder, c.scale, c.skip, c.fps), -1);
        EXPECT_TRUE(HasLine(Log(), c.line));
        EXPECT_EQ(CaptureScreenFrame(), -1);
        EXPECT_EQ(EndScreenCapture(), -1);
    }
    // Neither the bad folders nor a missing parent are created.
    EXPECT_FALSE(std::filesystem::exists("bad"));
    EXPECT_FALSE(std::filesystem::exists("missing"));

    ASSERT_EQ(StartScreenCapture("once", 1, 1, 60), 0);
    // A second start while one runs is refused and creates nothing.
    EXPECT_EQ(StartScreenCapture("twice", 1, 1, 60), -1);
    EXPECT_EQ(EndScreenCapture(), 0);
    EXPECT_FALSE(std::filesystem::exists("twice"));
}

TEST_F(ScreenCapture, AMissingPartStopsTheAviWithALogLineAndNoFile) {
    const struct {
        const char* folder;
        void (*spoil)(const std::string& folder);
        const char* line;
    } cases[] = {
        {"lost", [](const std::string& f) { std::filesystem::remove(FramePath(f, 1)); },
         "lost/lost_image000001.bmp を読み込めませんでした"},
        {"short", [](const std::string& f) { std::filesystem::resize_file(FramePath(f, 2), 100); },
         "short/short_image000002.bmp を読み込めませんでした"},
        // A folder in the sound file's way keeps it from taking its name.
        {"mute", [](const std::string& f) { std::filesystem::create_directory(f + "/" + f + "_sound.wav"); },
         "mute/mute_sound.wav を読み込めませんでした"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = c.folder;
        ASSERT_EQ(StartScreenCapture(c.folder, 0.125, 1, 60), 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(CaptureScreenFrame(), 0);
        c.spoil(folder);
        EXPECT_EQ(EndScreenCapture(), -1);
        EXPECT_TRUE(HasLine(Log(), c.line));
        // Neither an AVI nor a ".part" file may be left behind.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".avi"), std::string::npos) << name;
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        }
    }
}

// An engine started without graphics, so there is nothing to save.
class UnstartedCapture : public qvtest::HeadlessEngineTest {};

TEST_F(UnstartedCapture, WithoutGraphicsNothingIsSaved) {
    EXPECT_EQ(SaveScreenRectToBmp(0, 0, 10, 10, "early.bmp"), -1);
    EXPECT_FALSE(qvtest::FileExists("early.bmp"));
}

}  // namespace
