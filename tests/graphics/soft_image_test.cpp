// Soft images: the four creation formats, pixel reads and writes raw and
// through the colour conversions, fill, the clipped copy between images,
// loading, handle checks, the full table and release at engine end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "engine_fixture.h"
#include "graphics/soft_images.h"
#include "graphics/color.h"
#include "graphics/handle_tables.h"
#include "image_fixtures.h"

namespace {

using imgtest::Bytes;

// Not an engine fixture. SetUp records the allocation count. TearDown discards every soft image
// and checks that the table is empty and the count is back, so every test is also a leak check.
class SoftImageTest : public ::testing::Test {
protected:
    void SetUp() override { allocations_ = GetAllocationCount(); }
    void TearDown() override {
        DiscardAllSoftImages();
        EXPECT_EQ(qv::g_softImageHandles.Count(), 0);
        EXPECT_EQ(GetAllocationCount(), allocations_);
    }
    int allocations_ = 0;
};

TEST_F(SoftImageTest, EachCreatorGivesItsFormatAndPitch) {
    const struct {
        const char* what;
        int (*create)(int, int);
        int bitDepth;
        uint32_t alphaMask;
        // Rows are padded to a multiple of four bytes: at width 5, RGB's 15 bytes become 16 and
        // the palette's 5 bytes become 8. ARGB and XRGB need 20 bytes, already a multiple of four.
        uint32_t pitch;  // for a width of 5
    } cases[] = {
        {"ARGB", CreateSoftImage, 32, 0xFF000000u, 20},
        {"XRGB", CreateXRGB8SoftImage, 32, 0, 20},
        {"RGB, rows padded", CreateRGB8SoftImage, 24, 0, 16},
        {"palette, rows padded", CreatePalette8SoftImage, 8, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int handle = c.create(5, 3);
        ASSERT_GE(handle, 0);
        // Bits 27 and up of a handle carry its kind, and soft images carry 14.
        EXPECT_EQ(handle >> 27, 14);
        const BaseImage* image = qv::GetSoftImageBase(handle);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->color.bitDepth, c.bitDepth);
        EXPECT_EQ(image->color.alphaMask, c.alphaMask);
        EXPECT_EQ(image->pitch, c.pitch);
        int w = 0, h = 0;
        EXPECT_EQ(GetSoftImageSize(handle, &w, &h), 0);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        // Every pixel starts at zero.
        for (size_t i = 0; i < size_t(image->pitch) * image->height; ++i) ASSERT_EQ(image->pixels[i], 0);
    }
}

// Each entry comes from the index's bits. Red is bits 0-2 scaled to 255/7, green is bits 3-5, and
// blue is bits 5-6 in steps of 85. Bit 7 is never used, so entry i equals entry i + 128. For
// example, 100 gives red 4*255/7 = 145, green 145 and blue 3*85 = 255.
TEST_F(SoftImageTest, FixedPaletteRepeatsAfter128) {
    const int handle = CreatePalette8SoftImage(1, 1);
    ASSERT_GE(handle, 0);
    for (int i = 0; i < 256; ++i) {
        int r, g, b, a;
        ASSERT_EQ(GetSoftImagePaletteEntry(handle, i, &r, &g, &b, &a), 0);
        EXPECT_EQ(r, (i & 7) * 255 / 7) << i;
        EXPECT_EQ(g, ((i >> 3) & 7) * 255 / 7) << i;
        EXPECT_EQ(b, ((i >> 5) & 3) * 85) << i;
        EXPECT_EQ(a, 0);
    }
    // Index 256 is refused before any of the null output pointers is touched.
    EXPECT_EQ(GetSoftImagePaletteEntry(handle, 256, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SetSoftImagePaletteEntry(handle, -1, 0, 0, 0, 0), -1);
    EXPECT_EQ(SetSoftImagePaletteEntry(handle, 9, 1, 2, 3, 4), 0);
    int r, g, b, a;
    GetSoftImagePaletteEntry(handle, 9, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(SoftImageTest, SizesOfZeroOrLessAreRefused) {
    const struct {
        int w, h;
    } sizes[] = {{0, 1}, {1, 0}, {-1, 5}, {5, INT_MIN}, {100000, 1}, {1, 16385}};
    for (const auto& s : sizes) {
        EXPECT_EQ(CreateSoftImage(s.w, s.h), -1) << s.w << " x " << s.h;
        EXPECT_EQ(CreatePalette8SoftImage(s.w, s.h), -1) << s.w << " x " << s.h;
    }
    // Within the side limit but past the byte limit.
    EXPECT_EQ(CreateSoftImage(16384, 16384), -1);
    // A refused creation keeps no slot in the handle table.
    EXPECT_EQ(qv::g_softImageHandles.Count(), 0);
}

TEST_F(SoftImageTest, RawPixelsRoundTripForEachSize) {
    const struct {
        int (*create)(int, int);
        uint32_t value;
        uint32_t stored;
    } cases[] = {
        {CreateSoftImage, 0x80123456u, 0x80123456u},
        {CreateXRGB8SoftImage, 0x00ABCDEFu, 0x00ABCDEFu},
        {CreateRGB8SoftImage, 0xFF123456u, 0x00123456u},  // three bytes kept
        {CreatePalette8SoftImage, 0x1FEu, 0xFEu},
    };
    for (const auto& c : cases) {
        const int handle = c.create(3, 2);
        ASSERT_GE(handle, 0);
        // (2, 1) is the last pixel of a 3x2 image, and the neighbour read next must still be zero.
        EXPECT_EQ(WriteSoftImagePixelRaw(handle, 2, 1, c.value), 0);
        EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(handle, 2, 1)), c.stored);
        EXPECT_EQ(ReadSoftImagePixelRaw(handle, 1, 1), 0);
        // Outside: -1, and nothing written anywhere.
        for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
            EXPECT_EQ(ReadSoftImagePixelRaw(handle, x, y), -1);
            EXPECT_EQ(WriteSoftImagePixelRaw(handle, x, y, 0xFFFFFFFFu), -1);
        }
        const BaseImage* image = qv::GetSoftImageBase(handle);
        int nonZero = 0;
        for (size_t i = 0; i < size_t(image->pitch) * image->height; ++i) nonZero += image->pixels[i] != 0;
        // One pixel is at most four bytes, so more than four non-zero bytes would mean an
        // out-of-range write landed somewhere.
        EXPECT_LE(nonZero, 4);
    }
}

TEST_F(SoftImageTest, ColourPixelsGoThroughTheFormat) {
    const int argb = CreateSoftImage(2, 2);
    const int rgb = CreateRGB8SoftImage(2, 2);
    const int palette = CreatePalette8SoftImage(2, 2);
    ASSERT_EQ(WriteSoftImagePixel(argb, 1, 0, 10, 20, 30, 40), 0);
    // Packed as A R G B: 40, 10, 20 and 30 are 0x28, 0x0A, 0x14 and 0x1E.
    EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(argb, 1, 0)), 0x280A141Eu);
    ASSERT_EQ(WriteSoftImagePixel(rgb, 0, 1, 300, 20, 30, 40), 0);  // only the low 8 bits count
    // 300 & 0xFF is 44, which is 0x2C. RGB drops the alpha, giving 0x2C141E.
    EXPECT_EQ(ReadSoftImagePixelRaw(rgb, 0, 1), 0x2C141E);
    // The palette takes the nearest entry: 100 is (145, 145, 255).
    ASSERT_EQ(WriteSoftImagePixel(palette, 1, 1, 150, 140, 250, 0), 0);
    EXPECT_EQ(ReadSoftImagePixelRaw(palette, 1, 1), 100);

    int r, g, b, a;
    ASSERT_EQ(ReadSoftImagePixel(argb, 1, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{10, 20, 30, 40}));
    // A null alpha pointer is accepted when reading.
    ASSERT_EQ(ReadSoftImagePixel(palette, 1, 1, &r, &g, &b, nullptr), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{145, 145, 255}));
    EXPECT_EQ(ReadSoftImagePixel(argb, 2, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(WriteSoftImagePixel(argb, 0, 2, 1, 1, 1, 1), -1);
}

TEST_F(SoftImageTest, FillSetsEveryPixel) {
    // The palette format is left out; the other three are checked against PackColor of each
    // image's own format.
    for (int (*create)(int, int) : {CreateSoftImage, CreateXRGB8SoftImage, CreateRGB8SoftImage}) {
        const int handle = create(3, 3);
        ASSERT_EQ(FillSoftImage(handle, 1, 2, 3, 4), 0);
        const BaseImage* image = qv::GetSoftImageBase(handle);
        const uint32_t packed = qv::PackColor(image->color, 1, 2, 3, 4);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(handle, x, y)), packed);
        }
    }
}

// A soft image whose pixel (x, y) reads 0xFF00YYXX.
int Numbered(int w, int h) {
    const int handle = CreateSoftImage(w, h);
    for (int y = 0; y < h; ++y) {
        // Coordinates stay below 256, so x fits the low byte and y the next one.
        for (int x = 0; x < w; ++x) WriteSoftImagePixelRaw(handle, x, y, 0xFF000000u | y << 8 | x);
    }
    return handle;
}

TEST_F(SoftImageTest, BltClipsToBothImages) {
    const struct {
        const char* what;
        int srcX, srcY, w, h, dstX, dstY;
        int firstX, firstY, lastX, lastY;  // destination area written (inclusive), -1 when none
        // For example, "negative source start" clips the source to (0..1, 0..2) and moves the
        // destination by the cut, giving (1..2, 2..3). Destination (1, 2) then holds source (0,
        // 0), so the offset is (-1, -2).
        int offsetX, offsetY;              // source = destination + offset
    } cases[] = {
        {"inside", 1, 1, 2, 2, 3, 0, 3, 0, 4, 1, -2, 1},
        {"negative source start", -1, -2, 3, 4, 0, 0, 1, 2, 2, 3, -1, -2},
        {"negative destination start", 0, 0, 4, 4, -2, -1, 0, 0, 1, 2, 2, 1},
        {"cut at the destination's edge", 0, 0, 10, 10, 4, 2, 4, 2, 5, 3, -4, -2},
        {"cut at the source's edge", 3, 2, 10, 10, 0, 0, 0, 0, 0, 1, 3, 2},
        {"nothing left", 0, 0, 2, 2, 6, 0, -1, -1, -1, -1, 0, 0},
        {"zero size", 0, 0, 0, 2, 0, 0, -1, -1, -1, -1, 0, 0},
        {"far negative", INT_MIN, 0, 3, 3, 0, 0, -1, -1, -1, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int src = Numbered(4, 4);
        const int dst = CreateSoftImage(6, 4);
        // Blt returns 0 even when clipping leaves nothing to copy, including INT_MIN starts and
        // zero sizes.
        EXPECT_EQ(BltSoftImage(c.srcX, c.srcY, c.w, c.h, src, c.dstX, c.dstY, dst), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool written = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
                const uint32_t expected = written ? 0xFF000000u | (y + c.offsetY) << 8 | (x + c.offsetX) : 0;
                EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(dst, x, y)), expected) << x << ", " << y;
            }
        }
        DiscardSoftImage(src);
        DiscardSoftImage(dst);
    }
}

TEST_F(SoftImageTest, BltConvertsFormatsAndHandlesOverlapInOneImage) {
    const int src = Numbered(3, 3);
    const int rgb = CreateRGB8SoftImage(3, 3);
    ASSERT_EQ(BltSoftImage(0, 0, 3, 3, src, 0, 0, rgb), 0);
    // Source pixel (2, 1) is 0xFF000102, and the RGB copy drops the alpha byte.
    EXPECT_EQ(ReadSoftImagePixelRaw(rgb, 2, 1), 0x000102);

    // Shift the whole picture one pixel right and down within itself.
    ASSERT_EQ(BltSoftImage(0, 0, 3, 3, src, 1, 1, src), 0);
    // With an overlapping source and destination, each pixel holds the untouched source one pixel
    // up and left. (1, 1) gets (0, 0) = 0xFF000000 and (2, 2) gets (1, 1) = 0xFF000101, not an
    // already shifted value.
    EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(src, 1, 1)), 0xFF000000u);
    EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(src, 2, 2)), 0xFF000101u);
    EXPECT_EQ(uint32_t(ReadSoftImagePixelRaw(src, 2, 1)), 0xFF000001u);
    // A destination handle of -1 makes the copy fail.
    EXPECT_EQ(BltSoftImage(0, 0, 1, 1, src, 0, 0, -1), -1);
}

TEST_F(SoftImageTest, LoadingDecodesOrGivesTheSlotBack) {
    imgtest::PngPicture picture;
    picture.width = 2;
    picture.height = 1;
    // One 2-pixel RGB row: pixel 0 decodes to 0x010203 and pixel 1 to 0x040506.
    picture.rows = {{1, 2, 3, 4, 5, 6}};
    const Bytes png = imgtest::EncodePng(picture);
    const Bytes junk = {1, 2, 3, 4};

    const int fromMemory = LoadSoftImageFromMemory(png.data(), int(png.size()));
    ASSERT_GE(fromMemory, 0);
    EXPECT_EQ(ReadSoftImagePixelRaw(fromMemory, 1, 0), 0x040506);
    EXPECT_EQ(LoadSoftImageFromMemory(junk.data(), int(junk.size())), -1);
    EXPECT_EQ(LoadSoftImageFromMemory(png.data(), 0), -1);
    EXPECT_EQ(LoadSoftImageFromMemory(nullptr, 5), -1);

    qvtest::TempDir dir;
    imgtest::WriteBytes("soft.png", png);
    const int fromFile = LoadSoftImage("soft.png");
    ASSERT_GE(fromFile, 0);
    EXPECT_EQ(ReadSoftImagePixelRaw(fromFile, 0, 0), 0x010203);
    EXPECT_EQ(LoadSoftImage("none.png"), -1);
    // Only the two loads that succeeded hold slots, so each failed load gave its slot back.
    EXPECT_EQ(qv::g_softImageHandles.Count(), 2);
}

TEST_F(SoftImageTest, StaleAndForeignHandlesAreRejected) {
    const int handle = CreateSoftImage(1, 1);
    // The four kind bits are cleared and kind 1 is set, keeping the slot bits. The handle then
    // points at the same slot with the wrong kind.
    const int foreign = (handle & ~(15 << 27)) | 1 << 27;  // same slot, graphic kind
    EXPECT_EQ(GetSoftImageSize(foreign, nullptr, nullptr), -1);
    EXPECT_EQ(DiscardSoftImage(handle), 0);
    EXPECT_EQ(DiscardSoftImage(handle), -1);
    const int again = CreateSoftImage(1, 1);
    // After the discard the slot can be reused, but the new handle must differ, so the old one
    // goes stale.
    EXPECT_NE(again, handle);
    for (int h : {handle, -1, 0, foreign}) {
        EXPECT_EQ(GetSoftImageSize(h, nullptr, nullptr), -1);
        EXPECT_EQ(ReadSoftImagePixelRaw(h, 0, 0), -1);
        EXPECT_EQ(WriteSoftImagePixel(h, 0, 0, 1, 1, 1, 1), -1);
        EXPECT_EQ(FillSoftImage(h, 0, 0, 0, 0), -1);
        EXPECT_EQ(SetSoftImagePaletteEntry(h, 0, 0, 0, 0, 0), -1);
        EXPECT_EQ(DrawSoftImage(0, 0, h), -1);
    }
}

class SoftImageEngineTest : public qvtest::HeadlessEngineTest {};

// The back buffer's pixel at (x, y), as stored.
uint32_t BackPixel(int x, int y) {
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    if (LockGraph(-2, &pitch, &pixels, &format) != 0) return 0xDEADBEEF;
    const uint16_t value = static_cast<const uint16_t*>(pixels)[size_t(y) * size_t(pitch) / 2 + size_t(x)];
    UnlockGraph(-2);
    return value;
}

TEST_F(SoftImageEngineTest, DrawingOnTheBackBufferCopiesThePixelsClippedToTheScreenAndUnblended) {
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetTargetScreen(-2), 0);
    ClearScreen();
    const int image = CreateXRGB8SoftImage(3, 2);
    // 248 and 252 fit 565 exactly (31 << 3 and 63 << 2), so the packed colours can be compared
    // with ==.
    const int colors[3][3] = {{248, 0, 0}, {0, 252, 0}, {0, 0, 248}};
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) ASSERT_EQ(WriteSoftImagePixel(image, x, y, colors[x][0], colors[x][1], colors[x][2], 255), 0);
    }
    // Neither the blend mode nor the draw area touches the copy.
    SetBlendingMode(1, 64);
    SetClipArea(100, 100, 200, 200);
    // At x = -1 the red column falls off the left edge: green lands at x = 0, blue at x = 1, and x
    // = 2 stays black.
    ASSERT_EQ(DrawSoftImage(-1, 0, image), 0);
    EXPECT_EQ(BackPixel(0, 0), MakeColor(0, 252, 0));
    EXPECT_EQ(BackPixel(1, 1), MakeColor(0, 0, 248));
    EXPECT_EQ(BackPixel(2, 0), MakeColor(0, 0, 0));
    // x = 640 lies wholly past the 640-wide screen; this still returns 0.
    EXPECT_EQ(DrawSoftImage(640, 0, image), 0);  // wholly outside: nothing to do

    // On another target it is drawn as a graphic: blended and clipped like one.
    SetDrawableGraphCreation(1, 0);
    // Drawable creation is switched on only for this graphic and off again.
    const int graph = CreateBlankGraph(4, 4, 0);
    SetDrawableGraphCreation(0, 0);
    ASSERT_EQ(SetTargetScreen(graph), 0);
    SetBlendingMode(0, 255);
    // Drawn at (1, 1) into the 4x4 graphic, image column 0 (red) lands at x = 1 and column 2
    // (blue) at x = 3 in rows 1 and 2.
    ASSERT_EQ(DrawSoftImage(1, 1, image), 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorData* format = nullptr;
    ASSERT_EQ(LockGraph(graph, &pitch, &pixels, &format), 0);
    const auto at = [&](int x, int y) { return static_cast<const uint16_t*>(pixels)[size_t(y) * size_t(pitch) / 2 + size_t(x)]; };
    EXPECT_EQ(at(1, 1), MakeColor(248, 0, 0));
    EXPECT_EQ(at(3, 2), MakeColor(0, 0, 248));
    EXPECT_EQ(at(0, 0), MakeColor(0, 0, 0));
    UnlockGraph(graph);
    // A handle one above a live one is refused.
    EXPECT_EQ(DrawSoftImage(0, 0, image + 1), -1);
    DeleteGraph(graph);
    DiscardSoftImage(image);
}

// A separate counter for this file's fatal hook.
int g_fatalCalls = 0;

TEST_F(SoftImageEngineTest, FullTableIsFatal) {
    ASSERT_EQ(InitEngine(), 0);
    qv::SetFatalHook([] { ++g_fatalCalls; });
    // 8192 images fill the table, so the next creation fails and calls the fatal hook once.
    for (int i = 0; i < 8192; ++i) ASSERT_GE(CreatePalette8SoftImage(1, 1), 0) << i;
    EXPECT_EQ(CreateSoftImage(1, 1), -1);
    EXPECT_EQ(g_fatalCalls, 1);
    EXPECT_EQ(DiscardAllSoftImages(), 0);
    EXPECT_EQ(qv::g_softImageHandles.Count(), 0);
    EndEngine();
    // The fatal log line is checked after EndEngine.
    EXPECT_NE(Log().find("ソフトイメージの数が許容量を越えました終了します\r\n"), std::string::npos);
}

// Four images are created and one is discarded from the middle, leaving a hole. After engine end
// the table is empty, its watermark is back at zero, and the allocation dump names no image
// allocation.
TEST_F(SoftImageEngineTest, EngineEndReleasesEverySoftImage) {
    ASSERT_EQ(InitEngine(), 0);
    CreateSoftImage(30, 30);
    CreateRGB8SoftImage(7, 7);
    const int middle = CreatePalette8SoftImage(3, 3);
    CreateXRGB8SoftImage(2, 2);
    DiscardSoftImage(middle);
    EndEngine();
    EXPECT_EQ(qv::g_softImageHandles.Count(), 0);
    EXPECT_EQ(qv::g_softImageHandles.Watermark(), 0);
    EXPECT_EQ(Log().find("file:QvBaseImage"), std::string::npos);  // nothing left in the allocation dump
}

}  // namespace
