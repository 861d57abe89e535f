// BMP decoder: the BMP suite against its reference pictures, every bit count
// and header version built here in both row orders, bit-field widening,
// RLE8 and RLE4 escapes, and a table of damaged files.
#include <dirent.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decode_test_support.h"
#include "image_fixtures.h"

namespace {

using namespace decodetest;

// A bitmap file described field by field; Build lays it out.
struct BmpFile {
    int width = 7;
    int height = 5;                // as stored: negative for top-down
    int bits = 8;
    // Written only into headers longer than 12 bytes; the tests use 1 for RLE8, 2 for RLE4 and 3
    // for bit fields.
    uint32_t compression = 0;
    // 12 selects the OS/2 layout with 16-bit sizes; any other value is written as the header
    // length, and the header is padded to it.
    uint32_t headerSize = 40;
    std::vector<uint32_t> palette; // 0xRRGGBB
    // Written as given; Build never derives it from the palette.
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;   // after a 40-byte header, else inside the header
    Bytes data;                    // pixel data as stored
};

// Builds the information header, then the palette, then puts the 14-byte file header in front,
// with the pixel offset pointing just past the palette.
Bytes Build(const BmpFile& f) {
    Bytes info;
    // The OS/2 header holds width, height, planes and bit count as 16-bit fields, with no
    // compression or palette count.
    if (f.headerSize == 12) {
        Put32(info, 12);
        Put16(info, f.width);
        Put16(info, f.height);
        Put16(info, 1);
        Put16(info, f.bits);
    } else {
        Put32(info, f.headerSize);
        Put32(info, f.width);
        Put32(info, f.height);
        Put16(info, 1);
        Put16(info, f.bits);
        Put32(info, f.compression);
        // The image size field takes the data length, whatever the data holds.
        Put32(info, uint32_t(f.data.size()));
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, f.colorsUsed);
        Put32(info, 0);
        // Headers longer than 40 bytes hold four mask slots right after their first 40 bytes, with
        // unused slots written as 0.
        if (f.headerSize > 40) {
            for (size_t i = 0; i < 4; ++i) Put32(info, i < f.masks.size() ? f.masks[i] : 0);
        } else {
            for (uint32_t m : f.masks) Put32(info, m);
        }
        // Pads with zeros to the declared size, counting masks appended to a 40-byte header. A
        // 124-byte header holding 56 bytes gets 68 more; 40 bytes plus three masks is already 52
        // and stays.
        info.resize(std::max<size_t>(info.size(), f.headerSize + (f.headerSize == 40 ? f.masks.size() * 4 : 0)), 0);
    }
    // Palette entries are stored blue, green, red, with a fourth byte in every header except the
    // OS/2 one.
    for (uint32_t c : f.palette) {
        Put8(info, c);
        Put8(info, c >> 8);
        Put8(info, c >> 16);
        if (f.headerSize != 12) Put8(info, 0x77);  // the reserved byte must not reach the image
    }
    Bytes out;
    PutText(out, "BM");
    // Total file size, a reserved word, then the pixel data offset of 14 plus header and palette.
    Put32(out, uint32_t(14 + info.size() + f.data.size()));
    Put32(out, 0);
    Put32(out, uint32_t(14 + info.size()));
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

// Rows of pixel values, top row first, stored as the file keeps them:
// indexes packed from the high bits, 24 bits as blue-green-red, rows padded to 4 bytes.
Bytes PackRows(const std::vector<std::vector<uint32_t>>& rows, int bits, bool topDown) {
    Bytes out;
    for (size_t n = 0; n < rows.size(); ++n) {
        // Bottom-up files store the last row first, so n counts stored rows and the source row is
        // taken from the end.
        const auto& row = rows[topDown ? n : rows.size() - 1 - n];
        // Row bytes are rounded up to 4: 7 pixels of 4 bits are 28 bits, and (28 + 31) / 32 * 4 =
        // 4 bytes; 7 pixels of 24 bits give 24 bytes.
        Bytes packed((row.size() * bits + 31) / 32 * 4, 0);
        for (size_t x = 0; x < row.size(); ++x) {
            const uint32_t v = row[x];
            if (bits < 8) {
                const size_t bit = x * bits;
                // The first pixel takes the highest bits: at 4 bits, x = 1 starts at bit 4 and
                // shifts by 8 - 4 - 4 = 0 into the low nibble.
                packed[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
            } else {
                // Wider values go low byte first, so 0xRRGGBB at 24 bits is stored blue, green,
                // red.
                for (int i = 0; i < bits / 8; ++i) packed[x * bits / 8 + i] = uint8_t(v >> (8 * i));
            }
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// A channel widened or narrowed to 8 bits by shifting, as every conversion does.
uint32_t ByMask(uint32_t v, uint32_t mask) {
    // A zero mask gives a channel of 0.
    if (!mask) return 0;
    const int shift = std::countr_zero(mask), width = std::popcount(mask);
    const uint32_t c = (v & mask) >> shift;
    // A 6-bit 63 under mask 0x07E0 becomes 63 << 2 = 252; a 10-bit 1023 becomes 1023 >> 2 = 255.
    return width >= 8 ? c >> (width - 8) : c << (8 - width);
}

Bytes ReadWholeFile(const std::string& path) {
    const std::string text = qvtest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

class BmpDecodeTest : public DecodeTest {};

// ---------------------------------------------------------------------------
// The BMP suite

// The reference picture as RGBA bytes, exactly as stored (no gamma
// correction: one reference carries a different gamma chunk); empty when it
// cannot be read. The references are all 8-bit RGBA.
std::vector<uint8_t> ReadPng(const std::string& path, int* width, int* height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::vector<uint8_t> pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 on the way in. A libpng error jumps back with a nonzero value, so the read
    // is skipped and the result stays empty.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        // Any other colour type or depth leaves pixels empty and width and height unset.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA && png_get_bit_depth(png, info) == 8) {
            *width = int(png_get_image_width(png, info));
            *height = int(png_get_image_height(png, info));
            png_bytepp rows = png_get_rows(png, info);
            // Rows are joined with no padding, 4 bytes a pixel.
            for (int y = 0; y < *height; ++y) pixels.insert(pixels.end(), rows[y], rows[y] + *width * 4);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

TEST_F(BmpDecodeTest, EveryBmpSuiteFileMatchesItsReferencePicture) {
    QV_REQUIRE_TESTDATA();
    const std::string folder = imgtest::TestDataDir() + "/bmpsuite";
    std::vector<std::string> names;
    // Collects every .bmp name without its extension; each needs a reference picture of the same
    // name under expected/.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(dir);
    }
    // Sorting checks the files in the same order whatever order readdir gives.
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 20u) << "the BMP suite is missing from " << folder;

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        const std::vector<uint8_t> expected = ReadPng(folder + "/expected/" + name + ".png", &width, &height);
        ASSERT_FALSE(expected.empty());
        Decoded d(qv::DecodeBmp, ReadWholeFile(folder + "/" + name + ".bmp"));
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.image.width, width);
        ASSERT_EQ(d.image.height, height);
        // 4- and 8-bit pictures stay palette images; everything else becomes 24-bit.
        const bool palette = name.rfind("pal", 0) == 0 && name.rfind("pal1", 0) != 0;
        EXPECT_EQ(d.image.color.bytesPerPixel, palette ? 1 : 3);
        EXPECT_EQ(d.image.pitch % 4, 0u);
        // 5- and 6-bit channels are widened by shifting, the reference scales them.
        const int tolerance = name.rfind("rgb16", 0) == 0 ? 7 : 0;
        // Only the worst pixel is reported, so a bad file gives one failure, not one per pixel.
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t rgb = Rgb(d.image, x, y);
                const uint8_t* e = &expected[(size_t(y) * width + x) * 4];
                // Rgb gives 0xRRGGBB, compared channel by channel with the reference's red, green
                // and blue bytes; the reference alpha is ignored.
                const int difference = std::max({std::abs(int(rgb >> 16 & 255) - e[0]), std::abs(int(rgb >> 8 & 255) - e[1]),
                                                  std::abs(int(rgb & 255) - e[2])});
                if (difference > worst) worst = difference, worstX = x, worstY = y;
            }
        }
        EXPECT_LE(worst, tolerance) << "at " << worstX << "," << worstY << ": " << std::hex << Rgb(d.image, worstX, worstY);
    }
}

TEST_F(BmpDecodeTest, FileStreamGivesTheSameImageAsMemory) {
    QV_REQUIRE_TESTDATA();
    const std::string path = imgtest::TestDataDir() + "/bmpsuite/rgb24.bmp";
    const Bytes bytes = ReadWholeFile(path);
    ASSERT_FALSE(bytes.empty());
    // Copies the suite file to copy.bmp in the working directory so the stream path reads a real
    // file.
    FILE* out = std::fopen("copy.bmp", "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    const uint32_t file = OpenDataFile("copy.bmp", 0);
    // A handle of 0 is taken as a failure to open.
    ASSERT_NE(file, 0u);
    BaseImage fromFile{};
    EXPECT_EQ(qv::DecodeBmp(GetFileStreamOps(), qv::FileStream(file), &fromFile), 0);
    // The stream is closed through the same ops table that read it.
    GetFileStreamOps()->close(qv::FileStream(file));
    Decoded fromMemory(qv::DecodeBmp, bytes);
    EXPECT_TRUE(SameImage(fromFile, fromMemory.image));
    qv::ReleaseBaseImage(fromFile);
}

// ---------------------------------------------------------------------------
// Every bit count and header, built here in both row orders

struct Layout {
    const char* name;
    int bits;
    uint32_t compression;
    uint32_t headerSize;
    std::vector<uint32_t> masks;
    int colors;  // palette entries written (bit counts up to 8)
};

// A pixel value of the layout at (x, y) that exercises every channel.
uint32_t PictureValue(const Layout& l, int x, int y) {
    // Palette layouts cycle through the written entries, so short palettes are never exceeded: at
    // 4 bits with 11 colours, (6, 4) gives (6 + 8) % 11 = 3.
    if (l.bits <= 8) return uint32_t(x + 2 * y) % l.colors;
    const uint32_t v = uint32_t(x * 0x2F4B1 + y * 0x91D7 + x * y * 0x1F3) * 2654435761u;
    // Wider layouts keep the top 16 or 24 bits of the mixed value so it fits the pixel width.
    return l.bits == 16 ? v >> 16 : l.bits == 24 ? v >> 8 : v;
}

// Entry 0 is 0x102030; neighbouring entries differ by 0x3B1D2F before the mask, so they never
// match.
uint32_t PaletteColor(int i) { return uint32_t(i * 0x3B1D2F + 0x102030) & 0xFFFFFF; }

TEST_F(BmpDecodeTest, EveryLayoutDecodesTheSamePictureBottomUpAndTopDown) {
    const Layout layouts[] = {
        {"1 bit", 1, 0, 40, {}, 2},
        {"4 bits, short palette", 4, 0, 40, {}, 11},
        {"8 bits", 8, 0, 40, {}, 256},
        {"8 bits, OS/2 header", 8, 0, 12, {}, 256},
        {"8 bits, version 5 header, short palette", 8, 0, 124, {}, 13},
        {"16 bits, 5:5:5 by default", 16, 0, 40, {}, 0},
        {"16 bits, 5:6:5 bit fields", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, 0},
        {"16 bits, 4:4:4:4 alpha bit fields", 16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0},
        {"16 bits, bit fields in a version 4 header", 16, 3, 108, {0x001F, 0x03E0, 0x7C00}, 0},
        {"24 bits", 24, 0, 40, {}, 0},
        {"24 bits, OS/2 2.x header", 24, 0, 64, {}, 0},
        {"32 bits, alpha byte dropped", 32, 0, 40, {}, 0},
        {"32 bits, red in the top byte", 32, 3, 40, {0xFF000000, 0x00FF0000, 0x0000FF00}, 0},
        {"32 bits, 10-bit channels", 32, 3, 56, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 0},
    };
    const int width = 7, height = 5;  // odd, so every row is padded
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<std::vector<uint32_t>> rows(height, std::vector<uint32_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) rows[y][x] = PictureValue(l, x, y);
        }
        BmpFile f;
        f.width = width;
        f.bits = l.bits;
        f.compression = l.compression;
        f.headerSize = l.headerSize;
        f.masks = l.masks;
        for (int i = 0; i < l.colors; ++i) f.palette.push_back(PaletteColor(i));
        // The count is written only for a palette shorter than the bit count allows: 11 of 16 is
        // written, while a full 2 of 2 or 256 of 256 is left 0.
        f.colorsUsed = l.colors > 0 && l.colors < (1 << l.bits) ? l.colors : 0;
        f.height = height;
        f.data = PackRows(rows, l.bits, false);
        // The bottom-up file is decoded first; the top-down file changes only the height sign and
        // the row order.
        Decoded bottomUp(qv::DecodeBmp, Build(f));
        ASSERT_EQ(bottomUp.result, 0);
        if (l.headerSize != 12) {  // the OS/2 1.x header has no top-down form
            f.height = -height;
            f.data = PackRows(rows, l.bits, true);
            Decoded topDown(qv::DecodeBmp, Build(f));
            ASSERT_EQ(topDown.result, 0);
            EXPECT_TRUE(SameImage(bottomUp.image, topDown.image));
        }

        const BaseImage& image = bottomUp.image;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        // 4 and 8 bits stay indexed; 1 bit is expanded to 24-bit colours from its palette, as
        // checked below.
        const bool palette = l.bits == 4 || l.bits == 8;
        EXPECT_EQ(image.color.bytesPerPixel, palette ? 1 : 3);
        // The pitch is the row rounded up to 4 bytes: 7 indexes give 8, and 7 * 3 = 21 bytes give
        // 24.
        EXPECT_EQ(image.pitch, palette ? 8u : 24u);
        if (palette) {
            // All 256 entries are checked: those past the written palette must be 0, and each
            // fourth byte must be 0.
            for (int i = 0; i < 256; ++i) {
                const uint32_t c = i < l.colors ? PaletteColor(i) : 0;
                const uint8_t entry[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
                EXPECT_EQ(std::memcmp(image.color.palette[i], entry, 4), 0) << "entry " << i;
            }
        }
        // Without masks, 16 bits means 5:5:5 and 24 or 32 bits mean 8:8:8 in the low three bytes,
        // so the top byte of a 32-bit pixel is ignored.
        const std::vector<uint32_t> masks = l.masks.empty() ? (l.bits == 16 ? std::vector<uint32_t>{0x7C00, 0x03E0, 0x001F}
                                                                            : std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF})
                                                            : l.masks;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = rows[y][x];
                if (palette) {
                    EXPECT_EQ(Raw(image, x, y), v) << x << "," << y;
                } else if (l.bits == 1) {
                    EXPECT_EQ(Raw(image, x, y), PaletteColor(int(v))) << x << "," << y;
                } else {
                    // The expected colour narrows or widens each channel by shifting, through
                    // ByMask.
                    const uint32_t rgb = ByMask(v, masks[0]) << 16 | ByMask(v, masks[1]) << 8 | ByMask(v, masks[2]);
                    EXPECT_EQ(Raw(image, x, y), rgb) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(BmpDecodeTest, BitFieldsWidenAndNarrowByShifting) {
    const struct {
        int bits;
        std::vector<uint32_t> masks;
        uint32_t pixel;
        uint32_t rgb;
    } cases[] = {
        {16, {0x7C00, 0x03E0, 0x001F}, 0x7FFF, 0xF8F8F8},        // 31 becomes 248
        {16, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0x00FC00},        // 63 becomes 252
        {16, {0xF800, 0x07E0, 0x001F}, 0x8410, 0x808080},
        {32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF00001, 0xFF0000},  // the low 2 bits dropped
        {32, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0x00123456, 0x563412},
        {32, {0x00FF0000, 0x0000FF00, 0}, 0x00ABCDEF, 0xABCD00},  // no blue mask: blue 0
    };
    // Each case is one pixel with compression 3 and its masks after the 40-byte header. 0x8410
    // under 5:6:5 holds red 16, green 32 and blue 16, each shifted up to 128.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        BmpFile f;
        f.width = 1;
        f.height = 1;
        f.bits = c.bits;
        f.compression = 3;
        f.masks = c.masks;
        f.data = PackRows({{c.pixel}}, c.bits, false);
        Decoded d(qv::DecodeBmp, Build(f));
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(Raw(d.image, 0, 0), c.rgb);
    }
}

// ---------------------------------------------------------------------------
// Run-length coding

BmpFile RleFile(int bits, int width, int height, Bytes data, int colours = 16) {
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    // The bit count chooses compression: 1 for RLE8, 2 for RLE4.
    f.compression = bits == 8 ? 1 : 2;
    for (int i = 0; i < colours; ++i) f.palette.push_back(PaletteColor(i));
    // The count is always written for 8 bits, where 16 entries fall short of 256, and for 4 bits
    // only when fewer than 16 entries are given.
    f.colorsUsed = bits == 8 || colours < 16 ? colours : 0;
    f.data = std::move(data);
    return f;
}

// Compares an indexed image pixel by pixel with rows listed top row first.
void ExpectIndexes(const BaseImage& image, const std::vector<std::vector<uint8_t>>& rows) {
    ASSERT_EQ(image.color.bytesPerPixel, 1);
    ASSERT_EQ(image.height, int(rows.size()));
    for (int y = 0; y < image.height; ++y) {
        ASSERT_EQ(image.width, int(rows[y].size()));
        for (int x = 0; x < image.width; ++x) EXPECT_EQ(Raw(image, x, y), rows[y][x]) << x << "," << y;
    }
}

TEST_F(BmpDecodeTest, Rle8RunsLiteralsDeltaAndEndOfLine) {
    const Bytes data = {
        3, 5,                    // bottom row: three 5s
        0, 3, 1, 2, 3, 0,        // an odd literal, padded to an even length
        0, 0,                    // end of line
        0, 2, 2, 1,              // two right and one line on: (2, third row)
        2, 7,                    // two 7s
        0, 0,                    // end of line: the top row
        0, 5, 9, 8, 7, 6, 5, 0,  // literal of five
        1, 4,                    // a run of one
        0, 1,                    // end of bitmap
    };
    // Traced bottom-up, 5 5 5 and then 1 2 3 fill the bottom row, and end of line moves up. The
    // delta goes from (0, 1) to (2, 2), where two 7s follow. End of line then reaches the top row
    // for 9 8 7 6 5 and 4. Pixels never written stay index 0.
    Decoded d(qv::DecodeBmp, Build(RleFile(8, 8, 4, data)));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.pitch, 8u);
    ExpectIndexes(d.image, {
        {9, 8, 7, 6, 5, 4, 0, 0},
        {0, 0, 7, 7, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {5, 5, 5, 1, 2, 3, 0, 0},
    });
    // The decoded palette keeps red in the third byte and 0 in the fourth.
    EXPECT_EQ(d.image.color.palette[5][2], uint8_t(PaletteColor(5) >> 16));
    EXPECT_EQ(d.image.color.palette[5][3], 0);
}

TEST_F(BmpDecodeTest, Rle4RunsAlternateNibblesAndLiteralsPadToEvenBytes) {
    const Bytes data = {
        5, 0x12,                    // bottom row: 1 2 1 2 1
        0, 3, 0x34, 0x50,           // three nibbles in two bytes: no padding
        0, 0,                       // end of line
        0, 2, 1, 1,                 // one right and one line on: the top row
        0, 5, 0x67, 0x89, 0xA0, 0,  // five nibbles in three bytes, padded to four
        2, 0xBC,                    // B C
        0, 1,
    };
    // A run of 5 with 0x12 alternates high and low nibble: 1 2 1 2 1. The literal adds 3 4 5, and
    // after the delta to (1, 2) the top row gets 6 to A from the literal and B C from the run.
    Decoded d(qv::DecodeBmp, Build(RleFile(4, 8, 3, data)));
    ASSERT_EQ(d.result, 0);
    ExpectIndexes(d.image, {
        {0, 6, 7, 8, 9, 10, 11, 12},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 2, 1, 2, 1, 3, 4, 5},
    });
}

TEST_F(BmpDecodeTest, RleWithoutEndMarkerAfterTheLastRowIsAccepted) {
    const Bytes endOfLine = {2, 1, 0, 0, 2, 3, 0, 0};
    const Bytes fullRow = {2, 1, 0, 0, 2, 3};
    // One stream ends with an end of line after the top row, the other right after filling it;
    // neither has the 0, 1 end marker.
    for (const Bytes& data : {endOfLine, fullRow}) {
        Decoded d(qv::DecodeBmp, Build(RleFile(8, 2, 2, data)));
        ASSERT_EQ(d.result, 0);
        ExpectIndexes(d.image, {{3, 3}, {1, 1}});
    }
}

// Writers such as ImageMagick code every row at its padded width, and some
// data runs on past the last row: what falls outside the picture is dropped
// and the picture kept, as browsers show such files.
TEST_F(BmpDecodeTest, RlePixelsOutsideThePictureAreDroppedAndThePictureKept) {
    const struct {
        const char* what;
        int bits, width, height;
        Bytes data;
        std::vector<std::vector<uint8_t>> rows;  // top row first
    } cases[] = {
        {"RLE8 rows coded at their padded width", 8, 5, 2,
         {8, 3, 0, 0,                         // bottom row: eight 3s for five pixels
          0, 8, 1, 2, 3, 4, 5, 0, 0, 0,       // top row: a literal of eight
          0, 1},
         {{1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}}},
        {"RLE8 run past the row", 8, 4, 2, {5, 1, 0, 1}, {{0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"RLE8 literal past the row", 8, 4, 2, {2, 1, 0, 3, 1, 2, 3, 0, 0, 1}, {{0, 0, 0, 0}, {1, 1, 1, 2}}},
        {"RLE8 pixels past the row keep going until the end of line", 8, 4, 2,
         {3, 1, 3, 2, 2, 7, 0, 0, 4, 5, 0, 1}, {{5, 5, 5, 5}, {1, 1, 1, 2}}},
        {"RLE8 index past the palette outside the row", 8, 2, 1, {2, 4, 2, 200, 0, 1}, {{4, 4}}},
        {"RLE8 delta past the right edge", 8, 4, 2, {0, 2, 5, 0, 2, 9, 0, 0, 1, 6, 0, 1}, {{6, 0, 0, 0}, {0, 0, 0, 0}}},
        {"RLE8 delta past the last row", 8, 4, 2, {1, 1, 0, 2, 0, 2, 3, 4, 0, 1}, {{0, 0, 0, 0}, {1, 0, 0, 0}}},
        {"RLE8 rows past the last row", 8, 2, 2,
         {2, 1, 0, 0, 2, 3, 0, 0, 2, 5, 0, 0, 2, 7},  // a third and fourth row, and no end marker
         {{3, 3}, {1, 1}}},
        {"RLE8 run past the last row", 8, 4, 2, {0, 0, 0, 0, 1, 1, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"RLE8 data past the last row is not read", 8, 1, 1, {1, 2, 0, 0, 0, 3, 1}, {{2}}},
        {"RLE8 early end of bitmap leaves the rest at index 0", 8, 3, 2, {2, 4, 0, 1, 3, 9, 3, 9}, {{0, 0, 0}, {4, 4, 0}}},
        {"RLE4 run past the row", 4, 4, 2, {5, 0x12, 0, 1}, {{0, 0, 0, 0}, {1, 2, 1, 2}}},
        {"RLE4 literal past the row", 4, 4, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {{0, 0, 0, 0}, {1, 2, 3, 4}}},
        {"RLE4 rows coded at their padded width", 4, 3, 2,
         {8, 0x56, 0, 0, 0, 8, 0x12, 0x31, 0x23, 0x12, 0, 1},
         {{1, 2, 3}, {5, 6, 5}}},
    };
    // Each case must decode with no error and no log line, with pixels outside the picture simply
    // not written. A run of 8 on a 5-pixel row writes five 3s; a delta of 5 on a 4-pixel row
    // pushes later pixels off the row until end of line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = LogText();
        Decoded d(qv::DecodeBmp, Build(RleFile(c.bits, c.width, c.height, c.data)));
        ASSERT_EQ(d.result, 0);
        // Rows of indexes are padded to 4 bytes, so width 5 gives a pitch of 8.
        EXPECT_EQ(d.image.pitch, uint32_t(c.width + 3) / 4 * 4);
        ExpectIndexes(d.image, c.rows);
        EXPECT_EQ(LogText(), before);  // nothing to report
    }
}

// ---------------------------------------------------------------------------
// Damaged and foreign files

TEST_F(BmpDecodeTest, DamagedFilesFailWithOneLogLine) {
    BmpFile good;  // 7 x 5, 8 bits, 16 colours
    for (int i = 0; i < 16; ++i) good.palette.push_back(PaletteColor(i));
    good.colorsUsed = 16;
    // Every pixel is index 3, inside the 16-entry palette, and the good file must decode before
    // any copy is damaged.
    good.data = PackRows(std::vector<std::vector<uint32_t>>(5, std::vector<uint32_t>(7, 3)), 8, false);
    ASSERT_EQ(Decoded(qv::DecodeBmp, Build(good)).result, 0);

    // Copies the good file, applies one change and builds it.
    const auto with = [&](const std::function<void(BmpFile&)>& change) {
        BmpFile f = good;
        change(f);
        return Build(f);
    };
    // Builds a 4 x 2 RLE8 file with 16 colours around the given data.
    const auto rle = [&](const Bytes& data) { return Build(RleFile(8, 4, 2, data)); };
    Bytes goodBytes = Build(good);
    // Cut by constructing from a range: resize() to a smaller size draws a
    // false -Wstringop-overflow from g++ 12 here.
    const Bytes cut(goodBytes.begin(), goodBytes.end() - 2);  // one byte short of the last row (its padding may go)
    // The pixel data is 5 rows of 8 bytes, but only 4 * 8 + 7 = 39 are needed. Cutting 2 leaves 38
    // of 39 and is refused, while cutting 1 drops only padding and decodes.
    const Bytes paddingCut(goodBytes.begin(), goodBytes.end() - 1);
    // Byte 10 holds the pixel data offset; byte 14 starts the information header with its size.
    Bytes farOffset = goodBytes;
    Set32(farOffset, 10, 0x7FFFFFF0);
    Bytes hugeHeader = goodBytes;
    Set32(hugeHeader, 14, 200);

    const struct {
        const char* name;
        Bytes bytes;
        std::string line;
    } cases[] = {
        {"not a bitmap", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"empty", {}, ""},
        {"signature only", {'B', 'M'}, "BMP: the file ends inside its header"},
        {"header cut short", Bytes(goodBytes.begin(), goodBytes.begin() + 30), "BMP: the file ends inside its header"},
        {"unknown header size", hugeHeader, "BMP: unknown information header size 200"},
        {"zero width", with([](BmpFile& f) { f.width = 0; }), "BMP: image size 0 x 5 is outside 1 to 16384"},
        {"most negative height", with([](BmpFile& f) { f.height = INT32_MIN; }),
         "BMP: image size 7 x 2147483648 is outside 1 to 16384"},
        {"too wide", with([](BmpFile& f) { f.width = 16385; }), "BMP: image size 16385 x 5 is outside 1 to 16384"},
        {"2 bits", with([](BmpFile& f) { f.bits = 2; }), "BMP: 2 bits with compression 0 is not supported"},
        {"embedded JPEG", with([](BmpFile& f) { f.compression = 4; }), "BMP: 8 bits with compression 4 is not supported"},
        {"RLE8 on 24 bits", with([](BmpFile& f) { f.bits = 24; f.compression = 1; }),
         "BMP: 24 bits with compression 1 is not supported"},
        {"OS/2 Huffman", with([](BmpFile& f) { f.headerSize = 64; f.bits = 1; f.compression = 3; }),
         "BMP: OS/2 compression 3 is not supported"},
        {"bit fields cut short", Build(BmpFile{1, 1, 16, 3, 40, {}, 0, {}, {}}), "BMP: the file ends inside its colour masks"},
        {"palette cut short", Bytes(goodBytes.begin(), goodBytes.begin() + 54 + 30), "BMP: the file ends inside its colour table"},
        {"pixel offset past the end", farOffset, "BMP: pixel data offset 2147483632 is past the end of the file"},
        {"pixel data cut short", cut, "BMP: pixel data is truncated (38 of 39 bytes)"},
        {"index past the palette", with([](BmpFile& f) { f.data[9] = 16; }), "BMP: pixel uses palette entry 16 of 16"},
        {"4-bit index past the palette", with([](BmpFile& f) {
             f.bits = 4;
             f.colorsUsed = 3;
             f.data = PackRows(std::vector<std::vector<uint32_t>>(5, {0, 1, 2, 3, 0, 0, 0}), 4, false);
         }),
         "BMP: pixel uses palette entry 3 of 3"},
        {"1-bit index past a one-entry palette", with([](BmpFile& f) {
             f.bits = 1;
             f.colorsUsed = 1;
             f.data = PackRows(std::vector<std::vector<uint32_t>>(5, {0, 0, 1, 0, 0, 0, 0}), 1, false);
         }),
         "BMP: pixel uses palette entry 1 of 1"},
        {"RLE8 index past the palette", rle({2, 16, 0, 1}), "BMP: pixel uses palette entry 16 of 16"},
        {"RLE8 literal index past the palette", rle({0, 3, 1, 200, 3, 0, 0, 1}), "BMP: pixel uses palette entry 200 of 16"},
        {"RLE8 cut inside a packet", rle({2, 1, 0}), "BMP: RLE data is truncated"},
        {"RLE8 cut inside a literal", rle({0, 4, 1, 2}), "BMP: RLE data is truncated"},
        {"RLE8 cut inside a delta", rle({0, 2, 1}), "BMP: RLE data is truncated"},
        {"RLE8 ends before the last row", rle({4, 1, 0, 0}), "BMP: RLE data is truncated"},
        {"RLE8 with no data", rle({}), "BMP: RLE data is truncated"},
        {"RLE4 index past the palette", Build(RleFile(4, 4, 2, {2, 0x0F, 0, 1}, 15)), "BMP: pixel uses palette entry 15 of 15"},
    };
    // Each file is expected to be refused with its line, and an empty line marks bytes not taken
    // as BMP at all. "palette cut short" ends 30 bytes into a 64-byte table after 14 + 40 header
    // bytes, and data[9] sits in the second stored row at x = 1.
    for (const auto& c : cases) ExpectRejected(qv::DecodeBmp, c.bytes, c.line, c.name);
    // A missing last padding is no loss.
    EXPECT_EQ(Decoded(qv::DecodeBmp, paddingCut).result, 0);
}

TEST_F(BmpDecodeTest, ImagesOverTheByteLimitAreRefused) {
    qv::GetImageLimits().maxBytes = 100;
    BmpFile f;  // 7 x 5: 8-bit rows of 8 bytes fit, 24-bit rows of 24 do not
    f.bits = 24;
    f.data = Bytes(24 * 5, 0x55);
    // The 7 x 5 24-bit image needs 24 * 5 = 120 bytes, over the limit of 100.
    ExpectRejected(qv::DecodeBmp, Build(f), "BMP: cannot allocate a 7 x 5 image", "24 bits");
    // Pictures that become 24-bit report the conversion's own message.
    f.bits = 16;
    // 16-bit rows of 14 bytes are stored padded to 16; the decoded 24-bit image still needs 120
    // bytes.
    f.data = Bytes(16 * 5, 0x55);
    ExpectRejected(qv::DecodeBmp, Build(f), "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました",
                   "16 bits");
}

}  // namespace
