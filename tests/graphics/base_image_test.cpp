// Base images: the decoder chain and the program's decoder slots, loading
// with the "_a" alpha companion and mirroring, pixel reads, and the
// conversions to and from device-independent bitmaps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graphics/image_loading.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "image_fixtures.h"
#include "test_support.h"

namespace {

using imgtest::Bytes;
using imgtest::PngPicture;
using imgtest::ScopedImage;

// A w × h colour PNG whose pixel (x, y) is (x, y, seed).
Bytes ColourPng(int width, int height, int seed) {
    // Each row holds three bytes per pixel as red, green, blue, so GetBaseImagePixel later reads x
    // << 16 | y << 8 | seed; the tests check the low byte to tell pictures apart by their seed.
    PngPicture s;
    s.width = width;
    s.height = height;
    for (int y = 0; y < height; ++y) {
        Bytes row(size_t(width) * 3);
        for (int x = 0; x < width; ++x) {
            row[x * 3] = uint8_t(x);
            row[x * 3 + 1] = uint8_t(y);
            row[x * 3 + 2] = uint8_t(seed);
        }
        s.rows.push_back(row);
    }
    return imgtest::EncodePng(s);
}

// Every test must release what it allocates: the count at TearDown has to equal the one taken at
// SetUp, after the program decoder slots are reset for the next test.
class BaseImageTest : public ::testing::Test {
protected:
    void SetUp() override { allocations_ = GetAllocationCount(); }
    void TearDown() override {
        qv::ResetImageDecodersForTests();
        EXPECT_EQ(GetAllocationCount(), allocations_);
    }
    int allocations_ = 0;
};

// ---------------------------------------------------------------------------
// Decoder chain
// ---------------------------------------------------------------------------

// Program decoders that record what they saw.
int g_calls = 0;
// Stays -1 until a TakeAll runs.
long long g_offsetSeen = -1;
bool g_imageWasZero = false;

// Compares every byte of the struct, padding included, with zero.
bool IsZero(const BaseImage* image) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(image);
    for (size_t i = 0; i < sizeof *image; ++i) {
        if (bytes[i]) return false;
    }
    return true;
}

// Reads a little, scribbles on the image and refuses.
int GreedyRefuser(const StreamOperations* ops, void* stream, BaseImage* image) {
    ++g_calls;
    char buffer[5];
    ops->read(buffer, 1, 5, stream);
    image->width = 99;
    return 1;
}

// Takes everything: a 1 × 1 8-bit image of index 7.
int TakeAll(const StreamOperations* ops, void* stream, BaseImage* image) {
    ++g_calls;
    g_offsetSeen = ops->tell(stream);
    g_imageWasZero = IsZero(image);
    qv::MakeGreyRampColorData(&image->color);
    qv::AllocateBaseImage(*image, 1, 1);
    image->pixels[0] = 7;
    return 0;
}

// Same as TakeAll but leaves pixel 8, so a test can tell which of the two ran.
int TakeAllToo(const StreamOperations* ops, void* stream, BaseImage* image) {
    TakeAll(ops, stream, image);
    image->pixels[0] = 8;
    return 0;
}

// Used only as one more distinct function pointer in the slot tests.
int Refuse(const StreamOperations*, void*, BaseImage*) { return -1; }

// Runs the whole decoder chain over the bytes in memory and closes the stream before returning 0
// on success or -1 when no decoder takes them.
int DecodeMemoryBytes(const Bytes& bytes, BaseImage* image) {
    void* stream = qv::OpenMemoryStream(bytes.data(), bytes.size());
    const int result = qv::DecodeImage(GetMemoryStreamOps(), stream, image);
    GetMemoryStreamOps()->close(stream);
    return result;
}

TEST_F(BaseImageTest, ProgramDecoderTakingEverythingHidesTheBuiltInOnes) {
    const Bytes png = ColourPng(2, 2, 0);
    ScopedImage image;
    ASSERT_EQ(DecodeMemoryBytes(png, image.get()), 0);
    // With no program decoder the built-in PNG decoder gives a 24-bit image.
    EXPECT_EQ(image->color.bitDepth, 24);
    // Released so the same holder can take the second decode without leaking.
    qv::ReleaseBaseImage(image.image);

    g_calls = 0;
    ASSERT_EQ(AddImageDecoder(GreedyRefuser), 0);
    ASSERT_EQ(AddImageDecoder(TakeAll), 0);
    ASSERT_EQ(DecodeMemoryBytes(png, image.get()), 0);
    // GreedyRefuser and TakeAll both ran, and TakeAll's success ended the chain before the
    // built-in PNG decoder.
    EXPECT_EQ(g_calls, 2);
    // Each decoder starts at offset 0 with a zeroed image, whatever the one before did.
    EXPECT_EQ(g_offsetSeen, 0);
    EXPECT_TRUE(g_imageWasZero);
    EXPECT_EQ(image->width, 1);
    EXPECT_EQ(image->pixels[0], 7);
}

TEST_F(BaseImageTest, BuiltInDecodersFollowWhenProgramDecodersRefuse) {
    ASSERT_EQ(AddImageDecoder(GreedyRefuser), 0);
    g_calls = 0;
    ScopedImage image;
    ASSERT_EQ(DecodeMemoryBytes(ColourPng(3, 2, 5), image.get()), 0);
    // The refusing program decoder runs once, then the built-in PNG decoder takes the picture.
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(image->width, 3);
    // Pixel (2, 1) of seed 5 is red 2, green 1, blue 5: 0x00020105.
    EXPECT_EQ(GetBaseImagePixel(&image.image, 2, 1), 0x00020105u);

    qv::ReleaseBaseImage(image.image);
    const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // Eighteen bytes no decoder accepts, built-in ones included, give -1.
    EXPECT_EQ(DecodeMemoryBytes(junk, image.get()), -1);
}

TEST_F(BaseImageTest, DecoderSlotsHoldTenAndRefuseDuplicates) {
    // Ten distinct functions: lambdas without captures convert to decoder pointers.
    const ImageDecoder decoders[] = {
        [](const StreamOperations*, void*, BaseImage*) { return 1; },
        [](const StreamOperations*, void*, BaseImage*) { return 2; },
        [](const StreamOperations*, void*, BaseImage*) { return 3; },
        [](const StreamOperations*, void*, BaseImage*) { return 4; },
        [](const StreamOperations*, void*, BaseImage*) { return 5; },
        [](const StreamOperations*, void*, BaseImage*) { return 6; },
        [](const StreamOperations*, void*, BaseImage*) { return 7; },
        [](const StreamOperations*, void*, BaseImage*) { return 8; },
        [](const StreamOperations*, void*, BaseImage*) { return 9; },
        [](const StreamOperations*, void*, BaseImage*) { return 10; },
    };
    // Each of the ten fills a slot of its own.
    for (ImageDecoder d : decoders) EXPECT_EQ(AddImageDecoder(d), 0);
    EXPECT_EQ(AddImageDecoder(Refuse), -1);        // all ten taken
    EXPECT_EQ(AddImageDecoder(decoders[3]), -1);   // already there
    EXPECT_EQ(RemoveImageDecoder(Refuse), -1);     // never added
    EXPECT_EQ(RemoveImageDecoder(decoders[3]), 0);
    EXPECT_EQ(RemoveImageDecoder(decoders[3]), -1);
    EXPECT_EQ(AddImageDecoder(Refuse), 0);         // the freed slot is taken again
    EXPECT_EQ(AddImageDecoder(nullptr), -1);
}

// The second decoder must be reached even though the slot before it was freed.
TEST_F(BaseImageTest, RemovingTheFirstOfTwoDecodersLeavesTheSecondInUse) {
    ASSERT_EQ(AddImageDecoder(TakeAll), 0);
    ASSERT_EQ(AddImageDecoder(TakeAllToo), 0);
    ASSERT_EQ(RemoveImageDecoder(TakeAll), 0);
    ScopedImage image;
    ASSERT_EQ(DecodeMemoryBytes(ColourPng(1, 1, 0), image.get()), 0);
    // Pixel 8 shows TakeAllToo decoded the picture.
    EXPECT_EQ(image->pixels[0], 8);
}

// ---------------------------------------------------------------------------
// Loading with the alpha companion
// ---------------------------------------------------------------------------

TEST_F(BaseImageTest, CompanionNameInsertsBeforeTheLastDot) {
    const struct {
        const char* name;
        const char* companion;
    } cases[] = {
        {"data\\title.png", "data\\title_a.png"},
        {"picture", "picture_a"},
        {"a.b\\c.d.png", "a.b\\c.d_a.png"},
        {"x.", "x_a."},
        {".png", "_a.png"},
    };
    for (const auto& c : cases) {
        char out[260];
        // "_a" goes before the last dot of the whole string, even when an earlier dot sits in a
        // directory name; a name with no dot gets "_a" at its end.
        ASSERT_TRUE(qv::MakeAlphaCompanionName(c.name, out, sizeof out)) << c.name;
        EXPECT_STREQ(out, c.companion);
    }
    // A name whose companion does not fit is refused, not cut.
    const std::string longName(258, 'n');
    char out[260];
    EXPECT_FALSE(qv::MakeAlphaCompanionName(longName.c_str(), out, sizeof out));
    // 257 characters give a companion of 259 characters plus the zero: exactly 260 bytes.
    EXPECT_TRUE(qv::MakeAlphaCompanionName(longName.substr(1).c_str(), out, sizeof out));
    EXPECT_EQ(std::strlen(out), 259u);
}

TEST_F(BaseImageTest, FileLoadTakesTheCompanionWhenItExists) {
    qvtest::TempDir dir;
    imgtest::WriteBytes("title.png", ColourPng(3, 2, 1));
    imgtest::WriteBytes("title_a.png", ColourPng(3, 2, 2));
    imgtest::WriteBytes("plain", ColourPng(2, 2, 3));
    imgtest::WriteBytes("plain_a", ColourPng(2, 2, 4));
    imgtest::WriteBytes("lonely.png", ColourPng(1, 1, 5));
    imgtest::WriteBytes("junk.png", {1, 2, 3});

    const struct {
        const char* name;
        int result;
        int imageSeed;
        int alphaSeed;  // -1: no alpha image
    } cases[] = {
        {"title.png", 0, 1, 2},
        {"plain", 0, 3, 4},
        {"lonely.png", 1, 5, -1},
        {"missing.png", -1, -1, -1},
        {"junk.png", -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedImage image, alpha;
        alpha->width = 123;  // stale contents must not survive
        // Result 0 means picture and companion loaded, 1 the picture alone, -1 no picture at all;
        // an extensionless name like "plain" looks for "plain_a".
        ASSERT_EQ(qv::LoadGraphImageFromFile(c.name, image.get(), alpha.get(), false), c.result);
        if (c.imageSeed >= 0) {
            // The low byte of pixel (0, 0) is the blue channel, which ColourPng set to the seed.
            EXPECT_EQ(GetBaseImagePixel(&image.image, 0, 0) & 0xFF, uint32_t(c.imageSeed));
        } else {
            EXPECT_EQ(image->pixels, nullptr);
        }
        if (c.alphaSeed >= 0) {
            EXPECT_EQ(GetBaseImagePixel(&alpha.image, 0, 0) & 0xFF, uint32_t(c.alphaSeed));
        } else {
            EXPECT_EQ(alpha->pixels, nullptr);
            // Width 0 shows the alpha image was reset even when no companion was found.
            EXPECT_EQ(alpha->width, 0);
        }
    }
}

TEST_F(BaseImageTest, MirrorFlagReversesTheImageAndItsCompanion) {
    qvtest::TempDir dir;
    imgtest::WriteBytes("m.png", ColourPng(4, 2, 1));
    imgtest::WriteBytes("m_a.png", ColourPng(4, 2, 2));
    ScopedImage image, alpha;
    // The last argument asks for mirroring, which applies to the companion as well.
    ASSERT_EQ(qv::LoadGraphImageFromFile("m.png", image.get(), alpha.get(), true), 0);
    for (int x = 0; x < 4; ++x) {
        // Column x of the mirrored picture holds source column 3 - x: pixel 0 of row 1 reads red
        // 3, green 1, blue 1.
        EXPECT_EQ(GetBaseImagePixel(&image.image, x, 1), uint32_t((3 - x) << 16 | 1 << 8 | 1));
        EXPECT_EQ(GetBaseImagePixel(&alpha.image, x, 0), uint32_t((3 - x) << 16 | 2));
    }
}

TEST_F(BaseImageTest, MemoryLoadUsesTheAlphaBlockOnlyWhenAsked) {
    const Bytes picture = ColourPng(2, 1, 1);
    const Bytes alphaBlock = ColourPng(2, 1, 2);
    const Bytes junk = {0, 1, 2};
    const struct {
        const char* what;
        const Bytes* alpha;
        bool loadAlpha;
        int result;
    } cases[] = {
        {"asked, given", &alphaBlock, true, 0},
        {"not asked", &alphaBlock, false, 1},
        {"asked, none given", nullptr, true, 1},
        {"asked, undecodable", &junk, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedImage image, alpha;
        // The no-alpha case passes a null pointer with size 0.
        const void* alphaData = c.alpha ? c.alpha->data() : nullptr;
        const size_t alphaSize = c.alpha ? c.alpha->size() : 0;
        // Result 0 only when the alpha block is asked for and decodes; otherwise the picture alone
        // loads and the result is 1.
        EXPECT_EQ(qv::LoadGraphImageFromMemory(picture.data(), picture.size(), alphaData, alphaSize, c.loadAlpha,
                                               image.get(), alpha.get(), false),
                  c.result);
        // An alpha image exists exactly in the case that returns 0.
        EXPECT_EQ(alpha->pixels != nullptr, c.result == 0);
    }
    ScopedImage image;
    // An undecodable picture fails with -1 even with no alpha image to fill.
    EXPECT_EQ(qv::LoadGraphImageFromMemory(junk.data(), junk.size(), nullptr, 0, false, image.get(), nullptr, false), -1);
}

// ---------------------------------------------------------------------------
// Pixels and mirroring
// ---------------------------------------------------------------------------

// A 3 × 2 image of the format whose pixel (x, y) has the raw value f(x, y).
BaseImage MakeImage(const ColorData& format, uint32_t (*value)(int x, int y)) {
    // The pixel value is stored low byte first, one byte per bytesPerPixel, at the row's pitch
    // offset.
    BaseImage image{};
    image.color = format;
    EXPECT_TRUE(qv::AllocateBaseImage(image, 3, 2, 0, 4));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint32_t v = value(x, y);
            for (int b = 0; b < format.bytesPerPixel; ++b) {
                image.pixels[y * image.pitch + x * format.bytesPerPixel + b] = uint8_t(v >> (8 * b));
            }
        }
    }
    return image;
}

// The low bytes are 0x04, 0x08, 0x0C on row 0 and 0x44, 0x48, 0x4C on row 1, so every pixel
// differs even at one byte per pixel.
uint32_t Distinct(int x, int y) { return uint32_t(0x01020304u * (x + 1) + 0x10203040u * y); }

TEST_F(BaseImageTest, MirrorReversesEveryRowForEachPixelSize) {
    const qv::StandardFormat formats[] = {qv::StandardFormat::Palette8, qv::StandardFormat::RGB565,
                                          qv::StandardFormat::FullColor, qv::StandardFormat::ARGB8};
    for (qv::StandardFormat f : formats) {
        const ColorData& format = qv::GetStandardColorData(f);
        SCOPED_TRACE(format.bytesPerPixel);
        BaseImage image = MakeImage(format, Distinct);
        BaseImage original = MakeImage(format, Distinct);
        ASSERT_EQ(MirrorBaseImage(&image), 0);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Pixel x of the mirrored row must equal pixel 2 - x of the same row in an
                // unmirrored copy.
                EXPECT_EQ(std::memcmp(image.pixels + y * image.pitch + x * format.bytesPerPixel,
                                      original.pixels + y * original.pitch + (2 - x) * format.bytesPerPixel,
                                      format.bytesPerPixel),
                          0);
            }
        }
        qv::ReleaseBaseImage(image);
        qv::ReleaseBaseImage(original);
    }
    BaseImage empty{};
    // An image with no pixels and a null pointer both fail with -1.
    EXPECT_EQ(MirrorBaseImage(&empty), -1);
    EXPECT_EQ(MirrorBaseImage(nullptr), -1);
}

TEST_F(BaseImageTest, PixelReadShiftsChannelsToEightBits) {
    ColorData argb4444;
    // Four bits per channel, alpha in the top nibble.
    qv::MakeColorDataFromMasks(&argb4444, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    ColorData palette;
    qv::MakePalette8ColorData(&palette);
    palette.palette[5][0] = 0x33;
    palette.palette[5][1] = 0x22;
    palette.palette[5][2] = 0x11;
    palette.palette[5][3] = 0x99;
    const struct {
        const char* what;
        ColorData format;
        uint32_t raw;
        uint32_t pixel;
    } cases[] = {
        {"5:6:5 red", qv::GetStandardColorData(qv::StandardFormat::RGB565), 0xF800, 0x00F80000},
        {"5:6:5 white", qv::GetStandardColorData(qv::StandardFormat::RGB565), 0xFFFF, 0x00F8FCF8},
        {"4:4:4:4", argb4444, 0x8421, 0x80402010},
        {"24-bit", qv::GetStandardColorData(qv::StandardFormat::FullColor), 0x123456, 0x00123456},
        {"XRGB8 drops the unused byte", qv::GetStandardColorData(qv::StandardFormat::XRGB8), 0xAB123456, 0x00123456},
        {"ARGB8", qv::GetStandardColorData(qv::StandardFormat::ARGB8), 0xAB123456, 0xAB123456},
        {"palette entry, no alpha", palette, 5, 0x00112233},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BaseImage image{};
        image.color = c.format;
        ASSERT_TRUE(qv::AllocateBaseImage(image, 2, 2));
        const int bytes = c.format.bytesPerPixel;
        // Writes the raw value low byte first into pixel (1, 1), one pitch and one pixel in.
        for (int b = 0; b < bytes; ++b) image.pixels[image.pitch + bytes + b] = uint8_t(c.raw >> (8 * b));
        EXPECT_EQ(GetBaseImagePixel(&image, 1, 1), c.pixel);
        // x 2 is past the width of 2, so the read gives 0.
        EXPECT_EQ(GetBaseImagePixel(&image, 2, 1), 0u);   // outside
        EXPECT_EQ(GetBaseImagePixel(&image, -1, 0), 0u);
        qv::ReleaseBaseImage(image);
    }
    BaseImage empty{};
    // An image with no pixels and a null image both read as 0.
    EXPECT_EQ(GetBaseImagePixel(&empty, 0, 0), 0u);
    EXPECT_EQ(GetBaseImagePixel(nullptr, 0, 0), 0u);
}

// ---------------------------------------------------------------------------
// Device-independent bitmaps
// ---------------------------------------------------------------------------

int DibStride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// A 3 × 2 bitmap; rows are given top first and stored in the header's order.
Bytes DibPixels(const DibHeader& h, const std::vector<Bytes>& topFirst) {
    const int stride = DibStride(h.width, h.bitCount);
    Bytes pixels;
    for (size_t i = 0; i < topFirst.size(); ++i) {
        // A positive height means a bottom-up bitmap, so the rows are written in reverse; a
        // negative height keeps them top first.
        Bytes row = topFirst[h.height > 0 ? topFirst.size() - 1 - i : i];
        // Rows shorter than the stride are padded with zeros and longer ones cut.
        row.resize(stride);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

// A 3-pixel-wide header whose palette entries 0 to 3 and 15 hold known blue, green, red bytes;
// every other entry stays zero.
DibHeader Header(int bits, int height = 2, uint32_t compression = 0) {
    DibHeader h{};
    h.width = 3;
    h.height = height;
    h.bitCount = uint16_t(bits);
    h.compression = compression;
    const uint8_t colours[4][4] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {1, 2, 3, 0}};
    for (int i = 0; i < 4; ++i) std::memcpy(h.palette[i], colours[i], 4);
    h.palette[15][0] = 0xF0;
    return h;
}

TEST_F(BaseImageTest, DibsBecomeTopFirstBaseImages) {
    DibHeader bitFields = Header(16, 2, 3);
    bitFields.masks[0] = 0xF800;
    bitFields.masks[1] = 0x07E0;
    bitFields.masks[2] = 0x001F;
    DibHeader bitFields32 = Header(32, 2, 3);
    bitFields32.masks[0] = 0x3FF00000;  // 10 bits per channel
    bitFields32.masks[1] = 0x000FFC00;
    bitFields32.masks[2] = 0x000003FF;
    // Nine bytes each: three pixels of blue, green, red.
    const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes bgr2 = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Palette colours of entries 0..3 and 15 as blue, green, red.
    const Bytes c0 = {10, 20, 30}, c1 = {40, 50, 60}, c2 = {70, 80, 90}, c3 = {1, 2, 3}, c15 = {0xF0, 0, 0};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct {
        const char* what;
        DibHeader header;
        std::vector<Bytes> rows;  // top first, as stored
        int bitDepth;
        uint32_t redMask;
        std::vector<Bytes> expected;  // top first, 24-bit blue, green, red unless kept
    } cases[] = {
        {"24-bit bottom-up", Header(24), {bgr, bgr2}, 24, 0xFF0000, {bgr, bgr2}},
        {"24-bit top-down", Header(24, -2), {bgr, bgr2}, 24, 0xFF0000, {bgr, bgr2}},
        {"16-bit plain is 5:5:5", Header(16), {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 16, 0x7C00,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
        {"16-bit bit fields keep their masks", bitFields, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 16, 0xF800,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
        {"8-bit palette", Header(8), {{0, 1, 2}, {3, 0, 1}}, 24, 0xFF0000, {cat({c0, c1, c2}), cat({c3, c0, c1})}},
        {"4-bit palette", Header(4), {{0x01, 0xF0}, {0x32, 0x10}}, 24, 0xFF0000,
         {cat({c0, c1, c15}), cat({c3, c2, c1})}},
        {"1-bit palette", Header(1), {{0b01000000}, {0b10100000}}, 24, 0xFF0000, {cat({c0, c1, c0}), cat({c1, c0, c1})}},
        {"32-bit plain", Header(32), {{1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}, {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}}, 24,
         0xFF0000, {bgr, {1, 1, 1, 2, 2, 2, 3, 3, 3}}},
        {"32-bit ten-bit fields narrow by shifts", bitFields32,
         {{0xFF, 0x03, 0, 0, 0, 0xFC, 0x0F, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
         24, 0xFF0000, {{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes pixels = DibPixels(c.header, c.rows);
        ScopedImage image;
        ASSERT_EQ(ConvertDIBToBaseImage(&c.header, pixels.data(), image.get()), 0);
        EXPECT_EQ(image->color.bitDepth, c.bitDepth);
        EXPECT_EQ(image->color.redMask, c.redMask);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        // Every converted row is padded to a multiple of four bytes.
        EXPECT_EQ(image->pitch % 4, 0u);
        for (int y = 0; y < 2; ++y) {
            const unsigned char* row = image->pixels + y * image->pitch;
            // Only the pixel bytes are compared, not the row padding.
            EXPECT_EQ(Bytes(row, row + c.expected[y].size()), c.expected[y]) << "row " << y;
        }
    }
}

TEST_F(BaseImageTest, RunLengthDibsBecome24BitPictures) {
    // The picture 0 1 2 / 3 0 1 of Header's palette, bottom row first, each
    // row coded past its three pixels (up to its padded width) as writers do;
    // the pixels past the row, even indexes past the palette, are dropped.
    const Bytes rle8 = {1, 3, 1, 0, 1, 1, 1, 1, 0, 0,  // 3, 0, 1 and a padding pixel
                        0, 4, 0, 1, 2, 0, 0, 1};       // a literal of four
    const Bytes rle4 = {0, 3, 0x30, 0x10, 2, 0xFF, 0, 0,          // 3, 0, 1 and two pixels more
                        0, 8, 0x01, 0x2F, 0xFF, 0xFF, 0, 0, 0, 1};  // a literal of eight
    const Bytes top = {10, 20, 30, 40, 50, 60, 70, 80, 90}, bottom = {1, 2, 3, 10, 20, 30, 40, 50, 60};
    const struct {
        const char* what;
        DibHeader header;
        const Bytes& data;
    } cases[] = {{"RLE8", Header(8, 2, 1), rle8}, {"RLE4", Header(4, 2, 2), rle4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DibHeader header = c.header;
        // The coded data size must be given; a run-length header without it is refused in
        // UnreadableDibsAreRefused.
        header.imageSize = uint32_t(c.data.size());
        ScopedImage image;
        ASSERT_EQ(ConvertDIBToBaseImage(&header, c.data.data(), image.get()), 0);
        EXPECT_EQ(image->color.bitDepth, 24);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        // The top row 0 1 2 comes first in the picture even though the coded data starts at the
        // bottom row.
        EXPECT_EQ(Bytes(image->pixels, image->pixels + 9), top);
        EXPECT_EQ(Bytes(image->pixels + image->pitch, image->pixels + image->pitch + 9), bottom);
        // A bitmap section holds plain pixels only.
        EXPECT_EQ(CreateDIBGraph(&header, c.data.data(), 0), nullptr);
    }
}

TEST_F(BaseImageTest, BaseImagesBecomeTopDownDibs) {
    // 24-bit blue-green-red is copied, an 8-bit image keeps its palette, the rest become 24-bit.
    BaseImage full = MakeImage(qv::GetStandardColorData(qv::StandardFormat::FullColor), Distinct);
    BaseImage argb = MakeImage(qv::GetStandardColorData(qv::StandardFormat::ARGB8), Distinct);
    BaseImage rgb565 = MakeImage(qv::GetStandardColorData(qv::StandardFormat::RGB565),
                                 [](int x, int y) { return uint32_t(x == 0 ? 0xF800 : y == 0 ? 0x07E0 : 0x001F); });
    BaseImage palette = MakeImage(qv::GetStandardColorData(qv::StandardFormat::FixedPalette), Distinct);
    const struct {
        const char* what;
        BaseImage* image;
        int bitCount;
    } cases[] = {{"24-bit", &full, 24}, {"ARGB", &argb, 24}, {"5:6:5", &rgb565, 24}, {"palette", &palette, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DibHeader header;
        unsigned char* pixels = nullptr;
        ASSERT_EQ(ConvertBaseImageToDIB(c.image, &header, &pixels), 0);
        EXPECT_EQ(header.width, 3);
        // A negative height: the bitmap is written top-down.
        EXPECT_EQ(header.height, -2);
        EXPECT_EQ(header.bitCount, c.bitCount);
        // Reading it back gives the same colours, as far as 24 bits hold them.
        ScopedImage back;
        ASSERT_EQ(ConvertDIBToBaseImage(&header, pixels, back.get()), 0);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Alpha is not carried, so the source pixel is compared without its top byte.
                EXPECT_EQ(GetBaseImagePixel(&back.image, x, y), GetBaseImagePixel(c.image, x, y) & 0xFFFFFF)
                    << x << ", " << y;
            }
        }
        if (c.bitCount == 8) {
            // An 8-bit image passes its palette and index bytes through unchanged.
            EXPECT_EQ(std::memcmp(header.palette, c.image->color.palette, sizeof header.palette), 0);
            EXPECT_EQ(Bytes(pixels, pixels + 3), Bytes(c.image->pixels, c.image->pixels + 3));
        }
        FreeMemory(pixels);
        qv::ReleaseBaseImage(*c.image);
    }
    BaseImage empty{};
    DibHeader header;
    // Starts non-null so the test can see a failing conversion clear it.
    unsigned char* pixels = reinterpret_cast<unsigned char*>(&header);
    EXPECT_EQ(ConvertBaseImageToDIB(&empty, &header, &pixels), -1);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(BaseImageTest, DibGraphCopiesAndMirrorsRows) {
    const struct {
        int bits;
        std::vector<Bytes> rows;
        std::vector<Bytes> mirrored;
    } cases[] = {
        {1, {{0b11000000}, {0b00100000}}, {{0b01100000}, {0b10000000}}},
        {4, {{0x12, 0x30}, {0x45, 0x60}}, {{0x32, 0x10}, {0x65, 0x40}}},
        {8, {{1, 2, 3}, {4, 5, 6}}, {{3, 2, 1}, {6, 5, 4}}},
        {24, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 1, 1, 1, 2, 2, 2}},
         {{7, 8, 9, 4, 5, 6, 1, 2, 3}, {2, 2, 2, 1, 1, 1, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const DibHeader header = Header(c.bits, -2);
        const Bytes pixels = DibPixels(header, c.rows);
        // Each depth is copied both as it is and mirrored.
        for (int mirror : {0, 1}) {
            DibBitmap* bitmap = CreateDIBGraph(&header, pixels.data(), mirror);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->header.bitCount, c.bits);
            // Mirroring reverses pixels, not bytes: 4-bit 0x12, 0x30 (pixels 1, 2, 3) becomes
            // 0x32, 0x10.
            EXPECT_EQ(Bytes(bitmap->pixels, bitmap->pixels + pixels.size()),
                      DibPixels(header, mirror ? c.mirrored : c.rows));
            EXPECT_EQ(DeleteDIBGraph(bitmap), 0);
        }
    }
}

TEST_F(BaseImageTest, UnreadableDibsAreRefused) {
    const Bytes pixels(64, 0);
    // Applies one change to a copy of a valid header.
    auto with = [](DibHeader h, void (*change)(DibHeader&)) {
        change(h);
        return h;
    };
    const struct {
        const char* what;
        DibHeader header;
    } cases[] = {
        {"width 0", with(Header(24), [](DibHeader& h) { h.width = 0; })},
        {"negative width", with(Header(24), [](DibHeader& h) { h.width = -3; })},
        {"height 0", with(Header(24), [](DibHeader& h) { h.height = 0; })},
        {"height INT_MIN", with(Header(24), [](DibHeader& h) { h.height = INT_MIN; })},
        {"7 bits", Header(7)},
        {"run-length coded without its data size", Header(8, 2, 1)},
        {"run-length coded, cut short", with(Header(4, 2, 2), [](DibHeader& h) { h.imageSize = 3; })},
        {"RLE8 at 4 bits", with(Header(4, 2, 1), [](DibHeader& h) { h.imageSize = 64; })},
        {"bit fields at 24 bits", Header(24, 2, 3)},
        {"wider than the limit", with(Header(8), [](DibHeader& h) { h.width = 1 << 20; })},
        {"more bytes than the limit", with(Header(32), [](DibHeader& h) { h.width = h.height = 16000; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BaseImage image{};
        EXPECT_EQ(ConvertDIBToBaseImage(&c.header, pixels.data(), &image), -1);
        // A refused conversion leaves no pixels behind.
        EXPECT_EQ(image.pixels, nullptr);
        // Bitmap creation refuses the same headers.
        EXPECT_EQ(CreateDIBGraph(&c.header, pixels.data(), 1), nullptr);
    }
}

}  // namespace
