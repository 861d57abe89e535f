// Software images loaded from image files: the kind, alpha and palette follow
// the file, the screen and the request, the transparent colour is the
// engine's, and a failed load leaves the record as it was.
#include "graphics/memimg_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "QvLib.h"
#include "decode_test_support.h"
#include "image_fixtures.h"
#include "mem_image_fixture.h"
#include "test_support.h"

namespace {

using decodetest::Put16;
using decodetest::Put32;
using qv::MemImg;
using qvtest::Create;
using qvtest::MemImgTest;
using qvtest::RunTable;
using qvtest::SameHeader;
using Bytes = std::vector<uint8_t>;

// A bottom-up BMP: 24-bit pixels given as 0xRRGGBB, or 8-bit indices with a palette.
Bytes Bmp(int width, int height, int bits, const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& palette = {}) {
    // Each row is padded up to a multiple of four bytes: two 24-bit pixels take 6 bytes and pad to
    // 8, and three 8-bit indices take 3 bytes and pad to 4.
    const int rowBytes = (width * bits / 8 + 3) & ~3;
    // Only the 8-bit form carries a table of 256 four-byte entries.
    const int paletteBytes = bits == 8 ? 1024 : 0;
    Bytes out{'B', 'M'};
    // The file size counts the 14-byte file header, the 40-byte info header, the palette and the
    // padded rows.
    Put32(out, uint32_t(54 + paletteBytes + rowBytes * height));
    Put32(out, 0);
    Put32(out, uint32_t(54 + paletteBytes));
    Put32(out, 40);
    Put32(out, uint32_t(width));
    // A positive height marks the rows as stored bottom-up, which is why the loop below writes the
    // last row first.
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, uint32_t(bits));
    // These are the remaining six fields of the 40-byte header, all left zero, so the pixels are
    // uncompressed.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    // Palette entries past the given list are written as zero.
    for (int i = 0; i < paletteBytes / 4; ++i) Put32(out, i < int(palette.size()) ? palette[i] : 0);
    for (int y = height - 1; y >= 0; --y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[y * width + x];
            // Low bytes go first, so 0xRRGGBB is stored as blue, green, red; an 8-bit pixel keeps
            // only its low byte, the index.
            for (int i = 0; i < bits / 8; ++i) row.push_back(uint8_t(p >> (8 * i)));
        }
        // Pads the row to rowBytes with zeros.
        row.resize(rowBytes, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// A header word, the width and the height come before one 32-bit ARGB value per pixel, in the
// order given.
Bytes Bgra(int width, int height, const std::vector<uint32_t>& argb) {
    Bytes out{'B', 'G', 'R', 'A'};
    Put32(out, 0x08080808);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    for (uint32_t p : argb) Put32(out, p);
    return out;
}

TEST_F(MemImgTest, LoadingFromFilesFollowsTheFileAndTheScreen) {
    qvtest::TempDir dir;
    imgtest::WriteBytes("rgb.bmp", Bmp(2, 1, 24, {0xFF00FF, 0x302010}));
    imgtest::WriteBytes("alpha.bgra", Bgra(2, 1, {0x80FF0000, 0x00000000}));
    imgtest::WriteBytes("indexed.bmp", Bmp(3, 1, 8, {2, 0, 1}, {0, 0x302010, 0xFF00FF}));
    // Magenta becomes the transparent colour; it is pixel 0 of rgb.bmp and palette entry 2, which
    // indexed.bmp uses at pixel 0.
    ASSERT_EQ(SetTransparentColor(255, 0, 255), 0);
    const struct {
        const char* what;
        const char* file;
        int screenBits, kind;
        bool palette;
        int gotKind;
        bool gotAlpha, gotPalette;
        uint32_t transparent, p0, p1;
        Bytes runs;
    } cases[] = {
        {"24-bit on a 16-bit screen", "rgb.bmp", 16, -1, false, 0, false, false, 0xF81F, 0xF81F, 0x3102, {0x00, 0x40, 0xC0}},
        {"24-bit on a 32-bit screen", "rgb.bmp", 32, -1, false, 1, false, false, 0xFFFF00FF, 0xFFFF00FF, 0xFF302010, {0x00, 0x40, 0xC0}},
        {"an 8-bit screen loads 16-bit", "rgb.bmp", 8, -1, false, 0, false, false, 0xF81F, 0xF81F, 0x3102, {0x00, 0x40, 0xC0}},
        {"kind asked for", "rgb.bmp", 16, 1, false, 1, false, false, 0xFFFF00FF, 0xFFFF00FF, 0xFF302010, {0x00, 0x40, 0xC0}},
        {"palette asked for a colour file", "rgb.bmp", 16, -1, true, 0, false, false, 0xF81F, 0xF81F, 0x3102, {0x00, 0x40, 0xC0}},
        {"alpha file", "alpha.bgra", 16, -1, false, 0, true, false, 0xFFFFF81F, 0xFF80F800, 0xFF000000, {0x80, 0x00, 0xC0}},
        {"palette kept", "indexed.bmp", 32, -1, true, 1, false, true, 0, 2, 0, {0x40, 0x00, 0x40, 0xC0}},
        {"palette not asked for", "indexed.bmp", 16, -1, false, 0, false, false, 0xF81F, 0xF81F, 0, {0x00, 0x41, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The screen depth is set first because a kind of -1 lets the loader choose from it; by
        // the table, 16 and 8 bits give kind 0 and 32 bits give kind 1.
        ASSERT_EQ(SetScreenMode(-1, -1, c.screenBits, -1), 0);
        MemImg image;
        ASSERT_EQ(qv::LoadMemImgFromFile(c.file, &image, c.kind, c.palette), 0);
        EXPECT_EQ(image.body->kind, c.gotKind);
        EXPECT_EQ(image.body->useAlpha != 0, c.gotAlpha);
        EXPECT_EQ(image.body->usePalette != 0, c.gotPalette);
        EXPECT_EQ(image.body->transparentColor, c.transparent);
        // On a 16-bit kind, 0x302010 packs to 5:6:5 as (0x30>>3)<<11 | (0x20>>2)<<5 | 0x10>>3 =
        // 0x3102, and magenta gives 0xF81F.
        EXPECT_EQ(qv::GetMemImgPixel(&image, 0, 0), c.p0);
        EXPECT_EQ(qv::GetMemImgPixel(&image, 1, 0), c.p1);
        EXPECT_EQ(image.body->runTableValid, 1);
        // A premultiplied copy exists only for images loaded with alpha.
        EXPECT_EQ(image.body->premultipliedValid, c.gotAlpha ? 1 : 0);
        EXPECT_EQ(RunTable(image), c.runs);
        if (c.gotPalette) {
            EXPECT_EQ(image.body->palette[1], 0x00302010u);
        }
        // Each case releases its image so the next one loads into an empty record.
        qv::ReleaseMemImg(&image);
    }

    MemImg image;
    EXPECT_EQ(qv::LoadMemImgFromFile("missing.bmp", &image, -1, false), -1);
    EXPECT_FALSE(qv::IsMemImgValid(&image));
    imgtest::WriteBytes("junk.bmp", Bytes{'B', 'M', 1, 2, 3});
    EXPECT_EQ(qv::LoadMemImgFromFile("junk.bmp", &image, -1, false), -1);
    // Kind 7 is refused.
    EXPECT_EQ(qv::LoadMemImgFromFile("rgb.bmp", &image, 7, false), -1);
    EXPECT_FALSE(qv::IsMemImgValid(&image));
    // From here the record already holds a valid 1 × 1 image.
    ASSERT_EQ(Create(image, 1, 1, 0), 0);
    const MemImg before = image;
    EXPECT_EQ(qv::LoadMemImgFromFile("rgb.bmp", &image, -1, false), -1);
    // The refused load leaves the existing header unchanged.
    EXPECT_TRUE(SameHeader(image, before));
    qv::ReleaseMemImg(&image);
}

}  // namespace
