// Pixel formats: the standard formats and those built from masks, packing
// and unpacking, single-pixel conversion, and the bulk converter, checked on
// fixed cases and on random images against a pixel-by-pixel model of its
// rules built on the single-pixel conversions.
#include "render/pixel_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "standard_formats.h"

namespace {

using qv::ColorData;
using qv::ConvertOptions;
using qv::StandardFormat;
using qvtest::Standard;

// Builds a format from a bit depth and four channel masks and returns it by value, so the
// mask-built formats below can be namespace-scope constants.
ColorData Masks(int depth, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    ColorData cd;
    qv::MakeColorDataFromMasks(&cd, depth, red, green, blue, alpha);
    return cd;
}

// These three mask-built formats are not among the standard ones. 4:4:4:4 and 1:5:5:5 keep alpha
// in the top bits, and 2:10:10:10 gives colour channels wider than 8 bits and a 2-bit alpha.
const ColorData kARGB4444 = Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
const ColorData kARGB1555 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const ColorData kA2RGB10 = Masks(32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000);

using PixelFormatTest = qvtest::LoggedTest;

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    ColorData cd;
    int depth, bytes;
    // rw, gw, bw, aw are the expected channel widths, and rl, gl, bl, al the expected shifts (the
    // low bit of each field), both in red, green, blue, alpha order.
    int rw, gw, bw, aw, rl, gl, bl, al;
    // nm is the expected unusedMask: the bits of the pixel that no channel mask covers. For 5:5:5
    // the masks cover 0x7FFF, which leaves 0x8000, shift 15 and width 1.
    uint32_t rm, gm, bm, am, nm;
    int unusedShift, unusedWidth;
};

TEST_F(PixelFormatTest, StandardAndMaskBuiltFormatsHaveTheirFields) {
    // The two one-byte palette formats report the same 8-bit channel layout and unused top byte as
    // XRGB8, with only depth and byte count differing. A format built with no masks at 24 bits has
    // all 24 bits unused.
    const FormatCase cases[] = {
        {"full colour", Standard(StandardFormat::FullColor), 24, 3, 8, 8, 8, 0, 16, 8, 0, 0,
         0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {"XRGB8", Standard(StandardFormat::XRGB8), 32, 4, 8, 8, 8, 0, 16, 8, 0, 0,
         0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8},
        {"ARGB8", Standard(StandardFormat::ARGB8), 32, 4, 8, 8, 8, 8, 16, 8, 0, 24,
         0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
        {"palette 8", Standard(StandardFormat::Palette8), 8, 1, 8, 8, 8, 0, 16, 8, 0, 0,
         0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8},
        {"grey ramp", Standard(StandardFormat::GreyRamp), 8, 1, 8, 8, 8, 0, 16, 8, 0, 0,
         0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 24, 8},
        {"5:6:5", Standard(StandardFormat::RGB565), 16, 2, 5, 6, 5, 0, 11, 5, 0, 0,
         0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {"5:5:5", Standard(StandardFormat::RGB555), 16, 2, 5, 5, 5, 0, 10, 5, 0, 0,
         0x7C00, 0x03E0, 0x001F, 0, 0x8000, 15, 1},
        {"4:4:4:4", kARGB4444, 16, 2, 4, 4, 4, 4, 8, 4, 0, 12, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {"2:10:10:10", kA2RGB10, 32, 4, 10, 10, 10, 2, 20, 10, 0, 30,
         0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, 0, 0, 0},
        {"no channels at 24 bits", Masks(24, 0, 0, 0, 0), 24, 3, 0, 0, 0, 0, 0, 0, 0, 0,
         0, 0, 0, 0, 0xFFFFFF, 0, 24},
        {"alpha only", Masks(8, 0, 0, 0, 0xFF), 8, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0},
    };
    for (const FormatCase& c : cases) {
        const ColorData& cd = c.cd;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cd.bitDepth, c.depth);
        EXPECT_EQ(cd.bytesPerPixel, c.bytes);
        EXPECT_EQ((std::vector<int>{cd.redWidth, cd.greenWidth, cd.blueWidth, cd.alphaWidth}), (std::vector<int>{c.rw, c.gw, c.bw, c.aw}));
        EXPECT_EQ((std::vector<int>{cd.redShift, cd.greenShift, cd.blueShift, cd.alphaShift}), (std::vector<int>{c.rl, c.gl, c.bl, c.al}));
        EXPECT_EQ((std::vector<uint32_t>{cd.redMask, cd.greenMask, cd.blueMask, cd.alphaMask, cd.unusedMask}),
                  (std::vector<uint32_t>{c.rm, c.gm, c.bm, c.am, c.nm}));
        EXPECT_EQ(cd.unusedShift, c.unusedShift);
        EXPECT_EQ(cd.unusedWidth, c.unusedWidth);
        // Every format in the table has formatKind 0. The equality test shows that a nonzero kind
        // makes otherwise equal formats differ.
        EXPECT_EQ(cd.formatKind, 0);
    }
}

TEST_F(PixelFormatTest, PaletteFormatsHoldTheirEntries) {
    const ColorData& grey = Standard(StandardFormat::GreyRamp);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ((std::vector<int>{grey.palette[i][0], grey.palette[i][1], grey.palette[i][2], grey.palette[i][3]}),
                  (std::vector<int>{i, i, i, 0}));
    }
    // Red from index bits 0-2, green from bits 3-5, blue from bits 5-6; bit 7 plays no part.
    const ColorData& fixed = Standard(StandardFormat::FixedPalette);
    struct Entry {
        int index, red, green, blue;
    };
    for (const Entry& e : {Entry{1, 36, 0, 0}, Entry{8, 0, 36, 0}, Entry{32, 0, 145, 85}, Entry{64, 0, 0, 170},
                           Entry{128, 0, 0, 0}, Entry{127, 255, 255, 255}, Entry{255, 255, 255, 255}, Entry{0x6B, 109, 182, 255}}) {
        // Entries are stored blue, green, red at [0], [1], [2], so the expectation reads [2], [1],
        // [0] to compare in red, green, blue order. Indexes 127 and 255 differ only in bit 7, so
        // both give white.
        EXPECT_EQ((std::vector<int>{fixed.palette[e.index][2], fixed.palette[e.index][1], fixed.palette[e.index][0]}),
                  (std::vector<int>{e.red, e.green, e.blue}))
            << e.index;
    }
}

// Equality looks at depth, masks and formatKind. Palette contents play no part, which is why the
// two 8-bit palette formats compare equal while 5:6:5 against 5:5:5 (masks), XRGB8 against ARGB8
// (alpha mask) and full colour against XRGB8 (depth) differ.
TEST_F(PixelFormatTest, FormatsAreEqualByDepthAndMasks) {
    ColorData a = Standard(StandardFormat::RGB565);
    // Changing one palette entry must not affect equality with the same masks built from scratch.
    a.palette[3][0] = 9;
    EXPECT_TRUE(qv::ColorDataEqual(a, Masks(16, 0xF800, 0x07E0, 0x001F, 0)));
    EXPECT_TRUE(qv::ColorDataEqual(Standard(StandardFormat::GreyRamp), Standard(StandardFormat::FixedPalette)));
    EXPECT_FALSE(qv::ColorDataEqual(Standard(StandardFormat::RGB565), Standard(StandardFormat::RGB555)));
    EXPECT_FALSE(qv::ColorDataEqual(Standard(StandardFormat::XRGB8), Standard(StandardFormat::ARGB8)));
    EXPECT_FALSE(qv::ColorDataEqual(Standard(StandardFormat::FullColor), Standard(StandardFormat::XRGB8)));
    ColorData empty1 = Masks(0, 0, 0, 0, 0), empty2 = Masks(0, 0, 0, 0, 0);
    EXPECT_TRUE(qv::ColorDataEqual(empty1, empty2));
    // Two formats with zero depth and no masks are equal until formatKind differs.
    empty2.formatKind = 1;
    EXPECT_FALSE(qv::ColorDataEqual(empty1, empty2));
}

// ---------------------------------------------------------------------------
// Single pixels
// ---------------------------------------------------------------------------

TEST_F(PixelFormatTest, PackColorNarrowsByShiftsAndSetsUnusedBits) {
    struct Case {
        const char* name;
        ColorData cd;
        int red, green, blue, alpha;
        uint32_t pixel;
    };
    // Each channel keeps its top bits. 7 >> 3 and 3 >> 2 are both 0. Only the low 8 bits of each
    // argument count, so 256, -256 and 512 all act as 0. Unused bits are set, so black on 5:5:5 is
    // 0x8000. For 4:4:4:4, 0x7F, 0xFF, 0x80 and 0x10 shift down to 7, F, 8, 1, giving 0x7F81.
    // Channels wider than 8 bits shift left: red 255 << 2 = 0x3FC at bit 20 and alpha 255 >> 6 = 3
    // at bit 30 give 0xFFC01200 with green and blue.
    const Case cases[] = {
        {"white on 5:6:5", Standard(StandardFormat::RGB565), 255, 255, 255, 0, 0xFFFF},
        {"white on 5:5:5 sets the top bit", Standard(StandardFormat::RGB555), 255, 255, 255, 0, 0xFFFF},
        {"black on 5:5:5", Standard(StandardFormat::RGB555), 0, 0, 0, 0, 0x8000},
        {"white on XRGB8", Standard(StandardFormat::XRGB8), 255, 255, 255, 0, 0xFFFFFFFF},
        {"low bits dropped", Standard(StandardFormat::RGB565), 7, 3, 7, 0, 0},
        {"only the low 8 bits count", Standard(StandardFormat::RGB565), 256, -256, 512, 0, 0},
        {"green on 5:6:5", Standard(StandardFormat::RGB565), 0, 255, 0, 0, 0x07E0},
        {"alpha packed", Standard(StandardFormat::ARGB8), 1, 2, 3, 4, 0x04010203},
        {"alpha ignored without alpha bits", Standard(StandardFormat::FullColor), 1, 2, 3, 4, 0x010203},
        {"4:4:4:4", kARGB4444, 0xFF, 0x80, 0x10, 0x7F, 0x7F81},
        {"channels wider than 8 bits shift left", kA2RGB10, 255, 1, 128, 255, 0xFFC01200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::PackColor(c.cd, c.red, c.green, c.blue, c.alpha), c.pixel) << c.name;
    }
}

TEST_F(PixelFormatTest, PackColorOnAPaletteTakesTheNearestEntryLowestFirst) {
    ColorData cd;
    qv::MakePalette8ColorData(&cd);
    // Every entry starts white, so only entries 3, 7 and 9 differ from the rest.
    for (int i = 0; i < 256; ++i) cd.palette[i][0] = cd.palette[i][1] = cd.palette[i][2] = 255;
    // Entries 3 and 7 both hold red 10, green 20, blue 30. An exact request must choose 3, the
    // lower index.
    for (int i : {3, 7}) {
        cd.palette[i][2] = 10;
        cd.palette[i][1] = 20;
        cd.palette[i][0] = 30;
    }
    cd.palette[9][2] = 100;  // (100, 255, 255): nearest to a light cyan-ish request
    EXPECT_EQ(qv::PackColor(cd, 10, 20, 30, 0), 3u);
    EXPECT_EQ(qv::PackColor(cd, 12, 21, 33, 99), 3u) << "alpha is ignored";
    EXPECT_EQ(qv::PackColor(cd, 90, 250, 250, 0), 9u);
    // 511 keeps its low byte 255, so the request is white. Many entries are white, and the lowest
    // of them, 0, wins.
    EXPECT_EQ(qv::PackColor(cd, 255 + 256, 255, 255, 0), 0u) << "only the low 8 bits count";
}

TEST_F(PixelFormatTest, UnpackColorWidensByValueTimes255OverTheChannelMaximum) {
    struct Case {
        const char* name;
        ColorData cd;
        uint32_t pixel;
        int red, green, blue, alpha;
    };
    // Each channel becomes value × 255 / (2^width − 1), truncated. 5-bit 16 gives 4080 / 31 =
    // 131.6, so 131. For 0x5FF001FF in 2:10:10:10, red and blue are 511 (511 × 255 / 1023 = 127),
    // green is 0 and alpha is 1 (255 / 3 = 85). A palette pixel reads its entry, and the grey
    // ramp's alpha byte is 0.
    const Case cases[] = {
        {"5:6:5 red", Standard(StandardFormat::RGB565), 0xF800, 255, 0, 0, 0},
        {"5-bit 16 gives 131", Standard(StandardFormat::RGB565), 0x0010, 0, 0, 131, 0},
        {"6-bit green", Standard(StandardFormat::RGB565), 0x07E0, 0, 255, 0, 0},
        {"5:5:5 ignores the unused bit", Standard(StandardFormat::RGB555), 0xFFFF, 255, 255, 255, 0},
        {"alpha", Standard(StandardFormat::ARGB8), 0x80FF0001, 255, 0, 1, 128},
        {"1-bit alpha", kARGB1555, 0x8000, 0, 0, 0, 255},
        {"10-bit channels", kA2RGB10, 0x5FF001FF, 127, 0, 127, 85},
        {"palette entry", Standard(StandardFormat::GreyRamp), 77, 77, 77, 77, 0},
        {"absent green reads 0", Masks(16, 0xF800, 0, 0x001F, 0), 0xFFFF, 255, 0, 255, 0},
    };
    for (const Case& c : cases) {
        int r = -1, g = -1, b = -1, a = -1;
        qv::UnpackColor(c.cd, c.pixel, &r, &g, &b, &a);
        EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{c.red, c.green, c.blue, c.alpha})) << c.name;
    }
    int red = -1;
    // Null pointers are passed for the channels the caller does not want, and only red is written.
    qv::UnpackColor(Standard(StandardFormat::RGB565), 0xF800, &red, nullptr, nullptr, nullptr);
    EXPECT_EQ(red, 255);
}

TEST_F(PixelFormatTest, ConvertPixelShiftsEachChannelWithoutReplicatingBits) {
    struct Case {
        const char* name;
        ColorData dst, src;
        uint32_t pixel, result;
    };
    // Unlike UnpackColor, conversion shifts bits and does not scale them. 5-bit 31 becomes 31 << 3
    // = 248 (0xF8), not 255. Widening the 2-bit alpha 3 gives 0xC0, and the 1-bit alpha gives
    // 0x80. A source without alpha converts to full alpha. 0x80123456 narrows to 4:4:4:4 as 8, 1,
    // 3, 5, giving 0x8135. Grey 0x80 into the grey ramp picks entry 128.
    const Case cases[] = {
        {"5:6:5 red to XRGB8", Standard(StandardFormat::XRGB8), Standard(StandardFormat::RGB565), 0xF800, 0xFFF80000},
        {"5-bit 31 gives 248", Standard(StandardFormat::XRGB8), Standard(StandardFormat::RGB565), 0x001F, 0xFF0000F8},
        {"no source alpha is opaque", Standard(StandardFormat::ARGB8), Standard(StandardFormat::RGB565), 0x0000,
         0xFF000000},
        {"narrowing to 5:5:5 sets the unused bit", Standard(StandardFormat::RGB555), Standard(StandardFormat::XRGB8),
         0x00000000, 0x8000},
        {"alpha narrowed", kARGB4444, Standard(StandardFormat::ARGB8), 0x80123456, 0x8135},
        {"10 bits to 8, 2-bit alpha widened", Standard(StandardFormat::ARGB8), kA2RGB10, 0xFFFFFFFF, 0xC0FFFFFF},
        {"alpha widened", Standard(StandardFormat::ARGB8), kARGB1555, 0x8000, 0x80000000},
        {"palette source reads its entry", Standard(StandardFormat::RGB565), Standard(StandardFormat::GreyRamp), 255,
         0xFFFF},
        {"palette destination takes the nearest entry", Standard(StandardFormat::GreyRamp),
         Standard(StandardFormat::XRGB8), 0xFF808080, 128},
    };
    for (const Case& c : cases) EXPECT_EQ(qv::ConvertPixel(c.dst, c.src, c.pixel), c.result) << c.name;
}

// ---------------------------------------------------------------------------
// Bulk conversion: fixed cases
// ---------------------------------------------------------------------------

// Converts a one-pixel image (with an optional one-pixel alpha image) onto a
// destination pixel that starts as `before`.
uint32_t ConvertOne(const ColorData& dst, const ColorData& src, uint32_t pixel, const ConvertOptions& options,
                    uint32_t before = 0x12345678, const uint8_t* alphaPixel = nullptr) {
    // Four bytes are copied in each direction whatever the formats. Only the destination's
    // bytesPerPixel bytes are read back, so for a 16-bit destination the result holds just the low
    // half of `before`, for example 0x5678.
    uint8_t in[4], out[4];
    std::memcpy(in, &pixel, 4);
    std::memcpy(out, &before, 4);
    const qv::PixelRect rect{0, 0, 1, 1};
    // The single source and destination pixels use a pitch of 4. The optional alpha pixel is read
    // as a grey-ramp image with pitch 1. The destination origin is (0, 0), and success returns 0.
    EXPECT_EQ(qv::ConvertPixels(out, 4, dst, in, 4, src, alphaPixel, 1, &Standard(StandardFormat::GreyRamp), 0, 0,
                                rect, options),
              0);
    uint32_t result = 0;
    std::memcpy(&result, out, dst.bytesPerPixel);
    return result;
}

TEST_F(PixelFormatTest, OptionsAreCancelledWhereTheAlphaComesFromElsewhere) {
    const ColorData& xrgb = Standard(StandardFormat::XRGB8);
    const ColorData& argb = Standard(StandardFormat::ARGB8);
    const ColorData& rgb565 = Standard(StandardFormat::RGB565);
    const uint8_t alpha40 = 0x40;
    ConvertOptions keyMagenta;
    keyMagenta.keyToAlpha = true;
    keyMagenta.keyColor = 0xFF00FF;
    ConvertOptions keyBlack;
    keyBlack.keyToAlpha = true;
    ConvertOptions copy565Key;
    copy565Key.transparentCopy = true;
    // The two high bytes 0xABCD therefore must not stop the key from matching 0xF81F.
    copy565Key.keyColor = 0xABCDF81F;  // only the low two bytes count for a 5:6:5 source
    ConvertOptions mirroredCopy = copy565Key;
    mirroredCopy.mirror = true;
    ConvertOptions copyArgbKey;
    copyArgbKey.transparentCopy = true;
    // This key equals the test pixel exactly, so only the cancellation of transparent copy can
    // explain the pixel being written.
    copyArgbKey.keyColor = 0x80FF00FF;

    struct Case {
        const char* name;
        const ColorData& dst;
        const ColorData& src;
        uint32_t pixel;
        ConvertOptions options;
        const uint8_t* alpha;
        uint32_t result;
    };
    // Rules checked here: key-to-alpha needs destination alpha and is cancelled when alpha comes
    // from the source or from an alpha image. An alpha image is used only if the destination has
    // alpha and the source has none. Transparent copy is cancelled by mirroring or by source
    // alpha, and compares raw source pixels. Identical formats, including the two palettes, copy
    // raw bits.
    const Case cases[] = {
        {"key pixel gets alpha 0", argb, xrgb, 0x00FF00FF, keyMagenta, nullptr, 0x00FF00FF},
        {"other pixels are opaque", argb, xrgb, 0x00FF00FE, keyMagenta, nullptr, 0xFFFF00FE},
        {"key compared after narrowing", kARGB4444, xrgb, 0x00070307, keyBlack, nullptr, 0x0000},
        {"no key to alpha without destination alpha", rgb565, xrgb, 0x00FF00FF, keyMagenta, nullptr, 0xF81F},
        {"no key to alpha when the source has alpha", kARGB4444, argb, 0x80FF00FF, keyMagenta, nullptr, 0x8F0F},
        {"no key to alpha when an alpha image gives alpha", argb, xrgb, 0x00FF00FF, keyMagenta, &alpha40,
         0x40FF00FF},
        {"alpha image unused when the source has alpha", kARGB4444, argb, 0x80FF00FF, {}, &alpha40, 0x8F0F},
        {"alpha image unused without destination alpha", rgb565, xrgb, 0x00FF00FF, {}, &alpha40, 0xF81F},
        {"transparent copy skips the key", xrgb, rgb565, 0xF81F, copy565Key, nullptr, 0x12345678},
        {"transparent copy writes other pixels", xrgb, rgb565, 0xF81E, copy565Key, nullptr, 0xFFF800F0},
        {"no transparent copy when mirrored", xrgb, rgb565, 0xF81F, mirroredCopy, nullptr, 0xFFF800F8},
        {"no transparent copy when alpha comes from the source", kARGB4444, argb, 0x80FF00FF, copyArgbKey, nullptr,
         0x8F0F},
        {"transparent copy between identical formats", rgb565, rgb565, 0xF81F, copy565Key, nullptr, 0x5678},
        {"identical formats copy raw bits", xrgb, xrgb, 0x00123456, {}, nullptr, 0x00123456},
        {"palettes without remap copy indices", Standard(StandardFormat::FixedPalette),
         Standard(StandardFormat::GreyRamp), 200, {}, nullptr, 200},
    };
    for (const Case& c : cases) {
        // Every case starts from 0x12345678, so a skipped pixel shows up as that value, or its low
        // bytes, left untouched.
        EXPECT_EQ(ConvertOne(c.dst, c.src, c.pixel, c.options, 0x12345678, c.alpha), c.result) << c.name;
    }
}

TEST_F(PixelFormatTest, ImageWithoutAlphaBecomesOpaqueOrKeyedInARGB8) {
    // In XRGB8 the top byte is unused, so the 0xAA in the last pixel must be dropped and replaced
    // by full alpha, not copied.
    const uint32_t src[4] = {0x00FF00FF, 0x00102030, 0x00FF00FF, 0xAA000000};
    uint32_t dst[4] = {};
    const qv::PixelRect rect{0, 0, 4, 1};
    ASSERT_EQ(qv::ConvertPixels(dst, 16, Standard(StandardFormat::ARGB8), src, 16, Standard(StandardFormat::XRGB8),
                                nullptr, 0, nullptr, 0, 0, rect, {}),
              0);
    // Without options, a source with no alpha gives alpha 0xFF in every pixel.
    for (uint32_t p : dst) EXPECT_EQ(p >> 24, 0xFFu);
    ConvertOptions key;
    key.keyToAlpha = true;
    key.keyColor = 0xFF00FF;
    ASSERT_EQ(qv::ConvertPixels(dst, 16, Standard(StandardFormat::ARGB8), src, 16, Standard(StandardFormat::XRGB8),
                                nullptr, 0, nullptr, 0, 0, rect, key),
              0);
    // With the magenta key, the two key pixels keep their colour bits and get alpha 0, while the
    // rest stay opaque.
    EXPECT_EQ((std::vector<uint32_t>(dst, dst + 4)),
              (std::vector<uint32_t>{0x00FF00FF, 0xFF102030, 0x00FF00FF, 0xFF000000}));
}

TEST_F(PixelFormatTest, EmptyRectangleOrUnknownPixelSizeWritesNothing) {
    uint16_t src[4] = {1, 2, 3, 4};
    uint16_t dst[4] = {9, 9, 9, 9};
    const ColorData& f = Standard(StandardFormat::RGB565);
    // The rectangles are left, top, right, bottom. They test zero width, zero height, right left
    // of left, and bottom above top, and each must return -1.
    const qv::PixelRect rects[] = {{0, 0, 0, 2}, {0, 0, 2, 0}, {2, 0, 1, 2}, {0, 2, 2, 1}};
    for (const qv::PixelRect& r : rects) {
        EXPECT_EQ(qv::ConvertPixels(dst, 4, f, src, 4, f, nullptr, 0, nullptr, 0, 0, r, {}), -1);
    }
    // A format built with no masks at depth 0 has no usable pixel size, so conversion from or to
    // it is refused with -1.
    const ColorData none = Masks(0, 0, 0, 0, 0);
    EXPECT_EQ(qv::ConvertPixels(dst, 4, none, src, 4, f, nullptr, 0, nullptr, 0, 0, {0, 0, 2, 2}, {}), -1);
    EXPECT_EQ(qv::ConvertPixels(dst, 4, f, src, 4, none, nullptr, 0, nullptr, 0, 0, {0, 0, 2, 2}, {}), -1);
    // None of the refused calls may have written into the destination.
    EXPECT_EQ((std::vector<uint16_t>(dst, dst + 4)), (std::vector<uint16_t>{9, 9, 9, 9}));
}

// ---------------------------------------------------------------------------
// Dithering
// ---------------------------------------------------------------------------

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A 4 × 4 XRGB8 image of one colour, converted to 5:6:5.
std::vector<uint16_t> DitherFlat(uint32_t color, int dither) {
    // The destination pitch of 8 is 4 pixels of 2 bytes, and the source pitch of 16 is 4 pixels of
    // 4 bytes.
    std::vector<uint32_t> src(16, color);
    std::vector<uint16_t> dst(16, 0);
    ConvertOptions options;
    options.dither = dither;
    EXPECT_EQ(qv::ConvertPixels(dst.data(), 8, Standard(StandardFormat::RGB565), src.data(), 16,
                                Standard(StandardFormat::XRGB8), nullptr, 0, nullptr, 0, 0, {0, 0, 4, 4}, options),
              0);
    return dst;
}

TEST_F(PixelFormatTest, OrderedDitherAddsOneWhereTheThresholdIsBelowTheDroppedBits) {
    // Red 4 loses 3 bits (all of them 4): the threshold m × 8 / 16 is below 4 for m < 8.
    const std::vector<uint16_t> dst = DitherFlat(0x00040000, 1);
    int raised = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Plain narrowing gives 4 >> 3 = 0, so a raised pixel holds red 1, which is 0x0800 in
            // 5:6:5.
            EXPECT_EQ(dst[y * 4 + x], kBayer[y][x] < 8 ? 0x0800 : 0x0000) << x << "," << y;
            raised += dst[y * 4 + x] != 0;
        }
    }
    // Exactly 8 of the 16 matrix values are below 8.
    EXPECT_EQ(raised, 8);
}

TEST_F(PixelFormatTest, CarriedDitherKeepsTheRowAverage) {
    // With 3 dropped bits, the carry runs 4 → 0 (carry 4), 8 → 1 (carry 0), 4 → 0, 8 → 1. Each row
    // therefore sums to 2, and because the carry restarts per row, every row must match.
    const std::vector<uint16_t> dst = DitherFlat(0x00000004, 2);  // blue 4 of 8 bits = 0.5 in 5 bits
    for (int y = 0; y < 4; ++y) {
        int sum = 0;
        for (int x = 0; x < 4; ++x) sum += dst[y * 4 + x] & 0x1F;
        EXPECT_EQ(sum, 2) << "row " << y;
    }
}

TEST_F(PixelFormatTest, DitherNeverSpillsIntoTheNextChannel) {
    for (int dither : {1, 2}) {
        // 255 narrowed to 5 bits is already 31, and adding 1 would give 32. The result must stay
        // clamped at the channel maximum and never carry into green, so a pure channel and white
        // stay exact.
        for (uint16_t p : DitherFlat(0x00FF0000, dither)) EXPECT_EQ(p, 0xF800) << dither;
        for (uint16_t p : DitherFlat(0x00FFFFFF, dither)) EXPECT_EQ(p, 0xFFFF) << dither;
    }
}

// ---------------------------------------------------------------------------
// Bulk conversion against the single-pixel rules on random images
// ---------------------------------------------------------------------------

struct Image {
    // cd points at a format that must outlive the image. pitch is the byte length of a row and may
    // exceed width × bytesPerPixel.
    const ColorData* cd;
    int width, height, pitch;
    std::vector<uint8_t> bytes;

    // Only bytesPerPixel bytes are copied into v, and its other bytes stay zero. Set writes back
    // the same bytes.
    uint32_t At(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[size_t(y) * pitch + size_t(x) * cd->bytesPerPixel], cd->bytesPerPixel);
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        std::memcpy(&bytes[size_t(y) * pitch + size_t(x) * cd->bytesPerPixel], &v, cd->bytesPerPixel);
    }
};

Image RandomImage(const ColorData& cd, int width, int height, std::mt19937& rng) {
    // Rows padded by a few bytes, so pitch and width cannot be confused.
    Image image{&cd, width, height, width * cd.bytesPerPixel + 3, {}};
    image.bytes.resize(size_t(image.pitch) * height);
    // The padding bytes are random too, so any write outside the converted area changes bytes that
    // the comparison checks.
    for (uint8_t& b : image.bytes) b = uint8_t(rng());
    return image;
}

// 4 bytes are handled apart because shifting 1u by 32 is undefined. For example,
// LowBytes(0xA500F81F, 2) is 0xF81F.
uint32_t LowBytes(uint32_t v, int bytes) { return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1); }

// The channel rule of the converter, written out for one channel: shifts,
// with the ordered threshold or the carried remainder when narrowing.
uint32_t ModelChannel(uint32_t v, int from, int to, int dither, int m, uint32_t& carry) {
    // Widening only shifts left, so 5-bit 31 becomes 248. 64-bit arithmetic keeps 32-bit inputs
    // from overflowing.
    if (to >= from) return uint32_t(uint64_t(v) << (to - from));
    const int k = from - to;
    const uint64_t low = (uint64_t(1) << k) - 1, top = (uint64_t(1) << to) - 1;
    uint64_t out = uint64_t(v) >> k;
    // Ordered dither adds 1 when the scaled threshold m × 2^k / 16 is below the dropped bits. For
    // v = 4 and k = 3 that holds for m < 8.
    if (dither == 1 && (uint64_t(m) << k) / 16 < (v & low)) ++out;
    // Carried dither replaces the plain result: the value plus the row's carry is shifted, and the
    // dropped bits become the next carry.
    if (dither == 2) {
        const uint64_t total = uint64_t(v) + carry;
        out = total >> k;
        carry = uint32_t(total & low);
    }
    // The clamp stops a dithered 31 + 1 from exceeding the field.
    return uint32_t(out > top ? top : out);
}

struct Raw {
    uint32_t value;
    int width;
};

// A pixel's channels as (value, width): red, green, blue, alpha. Palettes give their entries.
void ModelChannels(const ColorData& cd, uint32_t pixel, Raw out[4]) {
    // Any one-byte format is read through its palette here, including the mask-built palette565.
    // Entries are blue, green, red, and their fourth byte counts only when the format has alpha
    // bits.
    if (cd.bytesPerPixel == 1) {
        const uint8_t* e = cd.palette[pixel & 0xFF];
        out[0] = {e[2], 8};
        out[1] = {e[1], 8};
        out[2] = {e[0], 8};
        out[3] = {cd.alphaWidth ? e[3] : 0u, cd.alphaWidth ? 8 : 0};
        return;
    }
    const uint32_t masks[4] = {cd.redMask, cd.greenMask, cd.blueMask, cd.alphaMask};
    const int pos[4] = {cd.redShift, cd.greenShift, cd.blueShift, cd.alphaShift}, width[4] = {cd.redWidth, cd.greenWidth, cd.blueWidth, cd.alphaWidth};
    for (int i = 0; i < 4; ++i) out[i] = {(pixel & masks[i]) >> pos[i], width[i]};
}

struct Variant {
    const char* name;
    ConvertOptions options;
    bool alphaImage;
};

// What the converter must leave in the destination, pixel by pixel.
std::vector<uint8_t> Model(const Image& dstBefore, const Image& src, const Image* alpha, int dstX, int dstY,
                           const qv::PixelRect& r, const ConvertOptions& o) {
    const ColorData& d = *dstBefore.cd;
    const ColorData& s = *src.cd;
    Image out = dstBefore;
    // Destination alpha counts only for multi-byte formats, so palette destinations never receive
    // alpha.
    const bool srcAlpha = s.alphaWidth > 0, dstAlpha = d.alphaWidth > 0 && d.bytesPerPixel > 1;
    const bool useAlphaImage = alpha && dstAlpha && !srcAlpha;
    const bool alphaFromSource = dstAlpha && (srcAlpha || useAlphaImage);
    const bool keyToAlpha = o.keyToAlpha && dstAlpha && !alphaFromSource;
    const bool transparentCopy = o.transparentCopy && !alphaFromSource && !o.mirror;
    // Remapping needs two one-byte formats, the option set, and palettes whose bytes differ.
    // Otherwise equal palette formats fall through to the raw copy below.
    const bool remap = s.bytesPerPixel == 1 && d.bytesPerPixel == 1 && o.paletteRemap &&
                       std::memcmp(s.palette, d.palette, sizeof s.palette) != 0;
    const uint32_t colorMask = d.redMask | d.greenMask | d.blueMask;
    const uint32_t key = o.keyColor;
    // The key's 0xRRGGBB is packed into the destination format, so the comparison happens after
    // narrowing. For example, 0x070307 into 4:4:4:4 gives black.
    const uint32_t packedKey = qv::PackColor(d, int(key >> 16 & 0xFF), int(key >> 8 & 0xFF), int(key & 0xFF), 0);
    const int width = r.right - r.left;
    for (int y = 0; y < r.bottom - r.top; ++y) {
        // Each row starts with a zero carry per channel. Index 3 serves both the source's alpha
        // and the alpha image.
        uint32_t carry[4] = {};
        for (int x = 0; x < width; ++x) {
            const uint32_t p = src.At(r.left + x, r.top + y);
            // When mirrored, the x-th source pixel lands at width − 1 − x.
            const int ox = dstX + (o.mirror ? width - 1 - x : x), oy = dstY + y;
            // Transparent copy compares the raw source pixel, which is why the key is cut to the
            // source's pixel size. It is checked before remap and before the raw copy, so it skips
            // pixels for those too.
            if (transparentCopy && p == LowBytes(key, s.bytesPerPixel)) continue;
            if (remap) {
                const uint8_t* e = s.palette[p];
                out.Set(ox, oy, qv::PackColor(d, e[2], e[1], e[0], 0));
                continue;
            }
            // Identical formats copy raw bits with no dithering or unused-bit filling. Alpha image
            // or key handling below still applies.
            if (qv::ColorDataEqual(d, s)) {
                out.Set(ox, oy, p);
                continue;
            }
            uint32_t v;
            if (o.dither == 0) {
                v = qv::ConvertPixel(d, s, p);
            } else {
                Raw in[4];
                ModelChannels(s, p, in);
                // The threshold uses rectangle-relative x and y, before mirroring, not the
                // destination position.
                const int m = kBayer[y % 4][x % 4];
                const bool toPalette = d.bytesPerPixel == 1;
                // A palette destination receives 8-bit channels, so only sources wider than 8 bits
                // are narrowed before the nearest-entry search.
                const int dw[3] = {toPalette ? 8 : d.redWidth, toPalette ? 8 : d.greenWidth, toPalette ? 8 : d.blueWidth};
                uint32_t c[3];
                for (int i = 0; i < 3; ++i) c[i] = ModelChannel(in[i].value, in[i].width, dw[i], o.dither, m, carry[i]);
                if (d.bytesPerPixel == 1) {
                    // Nearest entry: the same as packing the 8-bit channels.
                    v = qv::PackColor(d, int(c[0]), int(c[1]), int(c[2]), 0);
                } else {
                    v = c[0] << d.redShift | c[1] << d.greenShift | c[2] << d.blueShift | d.unusedMask;
                    // Source alpha goes through the same channel rule. Without it the destination
                    // is made opaque, unless the alpha image is about to replace those bits.
                    if (dstAlpha && srcAlpha) {
                        v |= ModelChannel(in[3].value, in[3].width, d.alphaWidth, o.dither, m, carry[3]) << d.alphaShift;
                    } else if (dstAlpha && !useAlphaImage) {
                        v |= d.alphaMask;
                    }
                }
            }
            // The alpha image's red channel becomes the destination alpha. For a grey-ramp image
            // that is its entry value, and for XRGB8 or 4:4:4:4 it is the masked red field. It is
            // narrowed or widened with the same dither and the alpha carry.
            if (useAlphaImage) {
                Raw a[4];
                ModelChannels(*alpha->cd, alpha->At(r.left + x, r.top + y), a);
                const int m = kBayer[y % 4][x % 4];
                v = (v & ~d.alphaMask) | ModelChannel(a[0].value, a[0].width, d.alphaWidth, o.dither, m, carry[3]) << d.alphaShift;
            } else if (keyToAlpha && (v & colorMask) == (packedKey & colorMask)) {
                v &= ~d.alphaMask;
            }
            out.Set(ox, oy, v);
        }
    }
    return out.bytes;
}

ColorData RandomPalette(std::mt19937& rng) {
    ColorData cd;
    qv::MakePalette8ColorData(&cd);
    // Only the three colour bytes are randomised, and the fourth byte keeps what
    // MakePalette8ColorData set.
    for (auto& entry : cd.palette) {
        for (int i = 0; i < 3; ++i) entry[i] = uint8_t(rng());
    }
    return cd;
}

TEST_F(PixelFormatTest, BulkConversionEqualsPixelByPixelConversionOnRandomImages) {
    // The fixed seed makes each run produce the same images, so a failure repeats.
    std::mt19937 rng(20240611);
    const ColorData paletteA = RandomPalette(rng), paletteB = RandomPalette(rng);
    const ColorData palette565 = Masks(8, 0xF800, 0x07E0, 0x001F, 0);  // a palette image of the 5:6:5 renderer
    struct Named {
        const char* name;
        const ColorData* cd;
    };
    const Named formats[] = {
        {"565", &Standard(StandardFormat::RGB565)}, {"555", &Standard(StandardFormat::RGB555)},
        {"XRGB8", &Standard(StandardFormat::XRGB8)}, {"ARGB8", &Standard(StandardFormat::ARGB8)},
        {"RGB8", &Standard(StandardFormat::FullColor)}, {"4444", &kARGB4444},
        {"1555", &kARGB1555}, {"2:10:10:10", &kA2RGB10},
        {"grey", &Standard(StandardFormat::GreyRamp)}, {"paletteA", &paletteA},
        {"paletteB", &paletteB}, {"palette565", &palette565},
    };
    const uint32_t keyRgb = 0xC08040;  // survives every narrowing to 2 bits or more unchanged
    auto options = [&](bool mirror, bool keyToAlpha, bool transparentCopy, int dither, bool remap) {
        ConvertOptions o;
        o.mirror = mirror;
        o.keyToAlpha = keyToAlpha;
        o.transparentCopy = transparentCopy;
        o.dither = dither;
        o.paletteRemap = remap;
        return o;
    };
    // Each variant turns on one option or a mix of them, so the rules that cancel one option for
    // another are reached across all 144 format pairs.
    const Variant variants[] = {
        {"plain", options(false, false, false, 0, false), false},
        {"mirror", options(true, false, false, 0, false), false},
        {"key to alpha", options(false, true, false, 0, false), false},
        {"transparent copy", options(false, false, true, 0, false), false},
        {"mirrored transparent copy", options(true, false, true, 0, false), false},
        {"alpha image", options(false, false, false, 0, false), true},
        {"alpha image and key", options(false, true, false, 0, false), true},
        {"palette remap", options(false, false, false, 0, true), false},
        {"mirrored remap with transparent copy", options(true, false, true, 0, true), false},
        {"ordered dither", options(false, false, false, 1, false), false},
        {"ordered dither with alpha image", options(false, false, false, 1, false), true},
        {"carried dither", options(false, false, false, 2, false), false},
        {"mirrored carried dither with alpha image", options(true, false, false, 2, false), true},
    };
    const ColorData* alphaFormats[] = {&Standard(StandardFormat::GreyRamp), &Standard(StandardFormat::XRGB8),
                                       &kARGB4444};
    // The 9 × 5 rectangle lies inside the 11 × 8 source. Placed at (3, 1), it covers columns 3 to
    // 11 and rows 1 to 5 of the 13 × 9 destination, which leaves a border the model must also
    // leave unchanged.
    const qv::PixelRect rect{1, 2, 10, 7};
    int compared = 0;
    for (const Named& s : formats) {
        for (const Named& d : formats) {
            for (const Variant& setup : variants) {
                SCOPED_TRACE(std::string(s.name) + " to " + d.name + ", " + setup.name);
                Image src = RandomImage(*s.cd, 11, 8, rng);
                // Plant key pixels so that both keyed options meet them.
                const uint32_t keyPixel = s.cd->bytesPerPixel == 1 ? uint32_t(rng() & 0xFF)
                                                               : qv::PackColor(*s.cd, 0xC0, 0x80, 0x40, 0xFF);
                // The 12 random positions may repeat or fall outside the rectangle, so the number
                // of key pixels seen varies.
                for (int i = 0; i < 12; ++i) src.Set(int(rng() % 11), int(rng() % 8), keyPixel);
                ConvertOptions o = setup.options;
                // Bytes beyond the source's pixel size must not count.
                const uint32_t beyond = s.cd->bytesPerPixel == 4 ? 0 : 0xA5000000u;
                o.keyColor = o.keyToAlpha ? keyRgb : keyPixel | beyond;
                // Alpha image formats rotate through the three candidates. The image is drawn even
                // when unused, so every combination consumes the same random values.
                const Image alpha = RandomImage(*alphaFormats[compared % 3], 11, 8, rng);
                const Image* alphaImage = setup.alphaImage ? &alpha : nullptr;
                Image dst = RandomImage(*d.cd, 13, 9, rng);
                // The model works on a copy of the destination before ConvertPixels overwrites it
                // in place.
                const std::vector<uint8_t> expected = Model(dst, src, alphaImage, 3, 1, rect, o);
                ASSERT_EQ(qv::ConvertPixels(dst.bytes.data(), dst.pitch, *d.cd, src.bytes.data(), src.pitch, *s.cd,
                                            alphaImage ? alpha.bytes.data() : nullptr, alpha.pitch, alpha.cd, 3, 1,
                                            rect, o),
                          0);
                ASSERT_EQ(dst.bytes, expected);
                ++compared;
            }
        }
    }
    // 12 source formats × 12 destination formats × 13 variants gives 1872 comparisons, which shows
    // that no combination was skipped.
    EXPECT_EQ(compared, 12 * 12 * 13);
}

// A picture loaded onto a screen of another depth: whole rows without dither,
// key or alpha source. Every pixel must come out as the single-pixel
// conversion gives it, at every width, left to right and mirrored, in small
// rectangles (converted pixel by pixel) and large ones (through tables).
TEST_F(PixelFormatTest, PlainRowsEqualPixelByPixelConversionAtEveryWidth) {
    // Only mirroring varies here. Key, alpha image and dither stay off, so each written pixel must
    // equal ConvertPixel of its source pixel.
    std::mt19937 rng(20261215);
    struct Pair {
        const char* name;
        const ColorData* src;
        const ColorData* dst;
    };
    const Pair pairs[] = {
        {"RGB8 to 565", &Standard(StandardFormat::FullColor), &Standard(StandardFormat::RGB565)},
        {"RGB8 to 555", &Standard(StandardFormat::FullColor), &Standard(StandardFormat::RGB555)},
        {"RGB8 to XRGB8", &Standard(StandardFormat::FullColor), &Standard(StandardFormat::XRGB8)},
        {"RGB8 to ARGB8 (opaque)", &Standard(StandardFormat::FullColor), &Standard(StandardFormat::ARGB8)},
        {"XRGB8 to 565", &Standard(StandardFormat::XRGB8), &Standard(StandardFormat::RGB565)},
        {"565 to RGB8", &Standard(StandardFormat::RGB565), &Standard(StandardFormat::FullColor)},
        {"565 to XRGB8", &Standard(StandardFormat::RGB565), &Standard(StandardFormat::XRGB8)},
        {"2:10:10:10 to 565", &kA2RGB10, &Standard(StandardFormat::RGB565)},
        {"565 to 2:10:10:10 (opaque)", &Standard(StandardFormat::RGB565), &kA2RGB10},
    };
    // 16 rows: from 16 pixels across a rectangle is large.
    constexpr int kRows = 16;
    for (const Pair& pair : pairs) {
        // Widths 1 to 70 run from single pixels to well past 16 across. This covers both the
        // pixel-by-pixel and the table path, and every leftover count at a row's end.
        for (int width = 1; width <= 70; ++width) {
            for (const bool mirror : {false, true}) {
                SCOPED_TRACE(std::string(pair.name) + ", width " + std::to_string(width) + (mirror ? ", mirrored" : ""));
                // The source has one spare column on each side of the rectangle, which starts at x
                // = 1. The destination has spare columns around its origin at x = 2 and an extra
                // row, so stray writes show up.
                const Image src = RandomImage(*pair.src, width + 2, kRows, rng);
                Image dst = RandomImage(*pair.dst, width + 4, kRows + 1, rng);
                Image model = dst;
                for (int y = 0; y < kRows; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // Rows map one to one with a vertical offset of 1. Mirroring reverses each
                        // row within the destination columns 2 to width + 1.
                        const int ox = 2 + (mirror ? width - 1 - x : x);
                        model.Set(ox, y + 1, qv::ConvertPixel(*pair.dst, *pair.src, src.At(x + 1, y)));
                    }
                }
                ConvertOptions o;
                o.mirror = mirror;
                const qv::PixelRect rect{1, 0, 1 + width, kRows};
                ASSERT_EQ(qv::ConvertPixels(dst.bytes.data(), dst.pitch, *pair.dst, src.bytes.data(), src.pitch,
                                            *pair.src, nullptr, 0, nullptr, 2, 1, rect, o),
                          0);
                ASSERT_EQ(dst.bytes, model.bytes);
            }
        }
    }
}

}  // namespace
