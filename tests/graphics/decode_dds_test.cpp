// DDS decoder: DXT1 in both colour modes, explicit and interpolated alpha,
// edge blocks of sizes that are not multiples of 4, uncompressed surfaces
// from masks and from Direct3D format codes, and a table of damaged files.
#include <functional>
#include <string>
#include <vector>

#include "decode_test_support.h"

namespace {

using namespace decodetest;

constexpr uint32_t kAlphaPixels = 0x1, kFourCC = 0x4, kRgb = 0x40, kPitchFlag = 0x8;

struct DdsFile {
    uint32_t flags = 0x1007;  // caps, height, width, pixel format
    uint32_t width = 4, height = 4, pitch = 0;
    uint32_t formatFlags = kFourCC;
    uint32_t fourCC = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {};
    Bytes data;
};

uint32_t Code(const char* text) { return uint32_t(text[0]) | uint32_t(text[1]) << 8 | uint32_t(text[2]) << 16 | uint32_t(text[3]) << 24; }

Bytes Build(const DdsFile& f) {
    Bytes out;
    PutText(out, "DDS ");
    Put32(out, 124);
    Put32(out, f.flags);
    Put32(out, f.height);
    Put32(out, f.width);
    Put32(out, f.pitch);
    Put32(out, 0);  // depth
    Put32(out, 1);  // mipmaps
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, 32);
    Put32(out, f.formatFlags);
    Put32(out, f.fourCC);
    Put32(out, f.bits);
    for (uint32_t m : f.masks) Put32(out, m);
    Put32(out, 0x1000);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

Bytes ColorBlock(uint16_t c0, uint16_t c1, uint32_t indexes) {
    Bytes out;
    Put16(out, c0);
    Put16(out, c1);
    Put32(out, indexes);
    return out;
}

// Pixel i (row by row) takes index i % 4.
constexpr uint32_t kCycleOfFour = 0xE4E4E4E4;

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

DdsFile Compressed(const char* code, Bytes data, uint32_t width = 4, uint32_t height = 4) {
    DdsFile f;
    f.fourCC = Code(code);
    f.width = width;
    f.height = height;
    f.data = std::move(data);
    return f;
}

void ExpectPixels(const BaseImage& image, const std::vector<uint32_t>& expected) {
    ASSERT_EQ(image.color.bitDepth, 32);
    ASSERT_EQ(image.color.alphaMask, 0xFF000000u);
    ASSERT_EQ(image.pitch, uint32_t(image.width) * 4);
    for (int i = 0; i < int(expected.size()); ++i) {
        EXPECT_EQ(Raw(image, i % 4, i / 4), expected[i]) << "pixel " << i;
    }
}

class DdsDecodeTest : public DecodeTest {};

TEST_F(DdsDecodeTest, Dxt1ChoosesItsColourModeByTheEndpointOrder) {
    // Blue and red: 5-bit 31 is 255.
    const struct {
        const char* name;
        uint16_t c0, c1;
        uint32_t colors[4];
    } cases[] = {
        {"four colours", 0xF800, 0x001F, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        {"three colours and transparent", 0x001F, 0xF800, {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x00000000}},
        // Equal endpoints are three-colour mode; 16/31 and 32/63 round down.
        {"equal endpoints", 0x8410, 0x8410, {0xFF838183, 0xFF838183, 0xFF838183, 0x00000000}},
        {"green", 0x07E0, 0x0020, {0xFF00FF00, 0xFF000400, 0xFF00AB00, 0xFF005700}},  // 1/63 is 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(qv::DecodeDds, Build(Compressed("DXT1", ColorBlock(c.c0, c.c1, kCycleOfFour))));
        ASSERT_EQ(d.result, 0);
        std::vector<uint32_t> expected;
        for (int i = 0; i < 16; ++i) expected.push_back(c.colors[i % 4]);
        ExpectPixels(d.image, expected);
    }
}

TEST_F(DdsDecodeTest, ExplicitAlphaWidensFourBitsAndKeepsFourColours) {
    Bytes alpha;
    for (int k = 0; k < 8; ++k) Put8(alpha, uint32_t(2 * k) | uint32_t(2 * k + 1) << 4);
    // Endpoints in three-colour order: the alpha formats still mix four colours.
    const Bytes block = Concat(alpha, ColorBlock(0x001F, 0xF800, kCycleOfFour));
    const uint32_t colors[4] = {0x0000FF, 0xFF0000, 0x5500AA, 0xAA0055};
    std::vector<uint32_t> expected;
    for (int i = 0; i < 16; ++i) expected.push_back(uint32_t(i * 17) << 24 | colors[i % 4]);
    Decoded dxt3(qv::DecodeDds, Build(Compressed("DXT3", block)));
    ASSERT_EQ(dxt3.result, 0);
    ExpectPixels(dxt3.image, expected);
    // Premultiplied alpha is stored as decoded.
    Decoded dxt2(qv::DecodeDds, Build(Compressed("DXT2", block)));
    ASSERT_EQ(dxt2.result, 0);
    EXPECT_TRUE(SameImage(dxt2.image, dxt3.image));
}

TEST_F(DdsDecodeTest, InterpolatedAlphaHasBothModes) {
    const struct {
        const char* name;
        uint8_t a0, a1;
        uint32_t alphas[8];
    } cases[] = {
        {"eight values", 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {"six values with 0 and 255", 10, 251, {10, 251, 58, 106, 154, 202, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = {c.a0, c.a1};
        uint64_t indexes = 0;
        for (int i = 0; i < 16; ++i) indexes |= uint64_t(i % 8) << (3 * i);
        for (int i = 0; i < 6; ++i) Put8(block, uint32_t(indexes >> (8 * i)));
        block = Concat(block, ColorBlock(0xFFFF, 0, 0));  // white
        std::vector<uint32_t> expected;
        for (int i = 0; i < 16; ++i) expected.push_back(c.alphas[i % 8] << 24 | 0xFFFFFF);
        Decoded dxt5(qv::DecodeDds, Build(Compressed("DXT5", block)));
        ASSERT_EQ(dxt5.result, 0);
        ExpectPixels(dxt5.image, expected);
        Decoded dxt4(qv::DecodeDds, Build(Compressed("DXT4", block)));
        ASSERT_EQ(dxt4.result, 0);
        EXPECT_TRUE(SameImage(dxt4.image, dxt5.image));
    }
}

TEST_F(DdsDecodeTest, EdgeBlocksFillTheLastRowsAndColumns) {
    // 5 x 6 pixels: 2 x 2 blocks, each one solid colour.
    const uint16_t solid[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const uint32_t argb[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Bytes data;
    for (uint16_t c : solid) data = Concat(data, ColorBlock(c, 0, 0));
    Decoded d(qv::DecodeDds, Build(Compressed("DXT1", data, 5, 6)));
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.width, 5);
    ASSERT_EQ(d.image.height, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Raw(d.image, x, y), argb[(y / 4) * 2 + x / 4]) << x << "," << y;
    }
}

TEST_F(DdsDecodeTest, UncompressedSurfacesKeepTheirPixelsAndMasks) {
    const struct {
        const char* name;
        uint32_t formatFlags, fourCC, bits;
        uint32_t masks[4];
        uint32_t pitch;  // with the pitch flag when not 0
        uint32_t expectedMasks[4];
    } cases[] = {
        {"5:6:5", kRgb, 0, 16, {0xF800, 0x07E0, 0x001F, 0}, 0, {0xF800, 0x07E0, 0x001F, 0}},
        {"ARGB with alpha pixels", kRgb | kAlphaPixels, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"alpha mask without the alpha flag", kRgb, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, {0xFF0000, 0xFF00, 0xFF, 0}},
        {"24 bits with a padded pitch", kRgb, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 12, {0xFF0000, 0xFF00, 0xFF, 0}},
        {"Direct3D code A8R8G8B8", kFourCC, 21, 0, {}, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"Direct3D code A2B10G10R10", kFourCC, 31, 0, {}, 0, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}},
        {"Direct3D code R5G6B5", kFourCC, 23, 0, {}, 0, {0xF800, 0x07E0, 0x001F, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DdsFile f;
        f.width = 3;
        f.height = 2;
        f.formatFlags = c.formatFlags;
        f.fourCC = c.fourCC;
        f.bits = c.bits;
        std::copy(std::begin(c.masks), std::end(c.masks), f.masks);
        if (c.pitch) {
            f.flags |= kPitchFlag;
            f.pitch = c.pitch;
        }
        const int bytes = c.bits ? int(c.bits / 8) : c.fourCC == 23 ? 2 : 4;
        const uint32_t pitch = c.pitch ? c.pitch : 3 * bytes;
        for (uint32_t i = 0; i < pitch * 2; ++i) f.data.push_back(uint8_t(i * 37 + 11));
        Decoded d(qv::DecodeDds, Build(f));
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.image.color.bitDepth, bytes * 8);
        EXPECT_EQ(d.image.color.redMask, c.expectedMasks[0]);
        EXPECT_EQ(d.image.color.greenMask, c.expectedMasks[1]);
        EXPECT_EQ(d.image.color.blueMask, c.expectedMasks[2]);
        EXPECT_EQ(d.image.color.alphaMask, c.expectedMasks[3]);
        EXPECT_EQ(d.image.pitch, pitch);
        EXPECT_EQ(std::memcmp(d.image.pixels, f.data.data(), f.data.size()), 0);
    }
}

TEST_F(DdsDecodeTest, DamagedAndUnsupportedFiles) {
    const Bytes block = ColorBlock(0xF800, 0x001F, 0);
    const auto with = [&](const std::function<void(DdsFile&)>& change) {
        DdsFile f = Compressed("DXT1", block);
        change(f);
        return Build(f);
    };
    const auto rgb = [&](uint32_t bits, uint32_t red, const std::function<void(DdsFile&)>& change) {
        DdsFile f;
        f.formatFlags = kRgb;
        f.bits = bits;
        f.masks[0] = red;
        f.width = 3;
        f.height = 2;
        f.data = Bytes(24, 0);
        change(f);
        return Build(f);
    };
    const Bytes good = with([](DdsFile&) {});
    ASSERT_EQ(Decoded(qv::DecodeDds, good).result, 0);

    const struct {
        const char* name;
        Bytes bytes;
        std::string line;
    } cases[] = {
        {"not a DDS", {'D', 'D', 'T', ' ', 0, 0, 0, 0}, ""},
        {"too short to tell", {'D', 'D'}, ""},
        {"header cut short", Bytes(good.begin(), good.begin() + 100), "DDS: the file ends inside its header"},
        {"zero width", with([](DdsFile& f) { f.width = 0; }), "DDS: image size 0 x 4 is outside 1 to 16384"},
        {"too high", with([](DdsFile& f) { f.height = 0x80000000; }), "DDS: image size 4 x 2147483648 is outside 1 to 16384"},
        {"DXT1 cut short", Bytes(good.begin(), good.end() - 1), "DDS: DXT1 data is truncated (7 of 8 bytes)"},
        {"big DXT5 from a small file", with([](DdsFile& f) { f.fourCC = Code("DXT5"), f.width = f.height = 16384; }),
         "DDS: DXT5 data is truncated (8 of 268435456 bytes)"},
        {"DX10 header", with([](DdsFile& f) { f.fourCC = Code("DX10"); }), "DDS: pixel format \"DX10\" is not supported"},
        {"3Dc", with([](DdsFile& f) { f.fourCC = Code("ATI2"); }), "DDS: pixel format \"ATI2\" is not supported"},
        {"Direct3D code R3G3B2", with([](DdsFile& f) { f.fourCC = 27; }), "DDS: pixel format 27 is not supported"},
        {"Direct3D code A16B16G16R16", with([](DdsFile& f) { f.fourCC = 36; }), "DDS: pixel format 36 is not supported"},
        {"luminance", with([](DdsFile& f) { f.formatFlags = 0x20000; }), "DDS: pixel format flags 00020000 are not supported"},
        {"8-bit RGB", rgb(8, 0xE0, [](DdsFile&) {}), "DDS: 8-bit RGB surfaces are not supported"},
        {"bit count 0", rgb(0, 0xFF, [](DdsFile&) {}), "DDS: 0-bit RGB surfaces are not supported"},
        {"no colour masks", rgb(32, 0, [](DdsFile&) {}), "DDS: the pixel format has no colour masks"},
        {"pitch under a row", rgb(32, 0xFF, [](DdsFile& f) { f.flags |= kPitchFlag, f.pitch = 4; }),
         "DDS: pitch 4 is less than a row of 12 bytes"},
        {"pixels cut short", rgb(32, 0xFF, [](DdsFile& f) { f.data.resize(23); }),
         "DDS: pixel data is truncated (23 of 24 bytes)"},
        {"huge pitch", rgb(32, 0xFF, [](DdsFile& f) { f.flags |= kPitchFlag, f.pitch = 0xFFFFFFFF; }),
         "DDS: pixel data is truncated (24 of 4294967307 bytes)"},
    };
    for (const auto& c : cases) ExpectRejected(qv::DecodeDds, c.bytes, c.line, c.name);
}

}  // namespace
