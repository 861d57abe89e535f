// The PNG decoder: the PngSuite images against their expected pixels, the
// output format each kind of PNG gives, interlaced files, malformed files
// and where libpng's own messages go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "graphics/image_loading.h"
#include "graphics/base_image.h"
#include "image_fixtures.h"
#include "platform/headless/headless.h"

namespace {

using imgtest::Bytes;
using imgtest::PngPicture;
using imgtest::ScopedImage;

std::string SuiteDir() { return imgtest::TestDataDir() + "/pngsuite"; }

std::vector<std::string> SuiteNames(bool corrupt) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        if ((name[0] == 'x') == corrupt) names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Compares the decoded picture with the file's size and the suite's expected
// RGBA bytes. Grey images keep no alpha (the format drops it); every other
// image whose expected pixels are not all opaque must decode with alpha, and
// then alpha is compared too.
void ExpectSuitePixels(const std::string& name, const Bytes& file, const BaseImage& image) {
    // IHDR follows the signature: width and height big-endian at 16 and 20, the colour type at 25.
    ASSERT_GE(file.size(), 26u) << name;
    EXPECT_EQ(uint32_t(image.width), Big32(&file[16])) << name;
    EXPECT_EQ(uint32_t(image.height), Big32(&file[20])) << name;
    const int colorType = file[25];
    const bool sixteenBit = name.substr(6, 2) == "16";
    const std::string reduced = SuiteDir() + "/expected/" + name + "_to8.json";
    const bool hasReduced = sixteenBit && std::filesystem::exists(reduced);
    std::vector<int> expected = imgtest::ReadJsonInts(hasReduced ? reduced : SuiteDir() + "/expected/" + name + ".json");
    // A 16-bit image listed only with its 16-bit samples: 8 bits are the high byte.
    if (sixteenBit && !hasReduced) {
        for (int& v : expected) v >>= 8;
    }
    ASSERT_EQ(expected.size(), size_t(Big32(&file[16])) * Big32(&file[20]) * 4) << name;
    ASSERT_EQ(expected.size(), size_t(image.width) * image.height * 4) << name;
    bool translucent = false;
    for (size_t i = 3; i < expected.size(); i += 4) translucent = translucent || expected[i] != 255;
    const bool grey = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (translucent && !grey) {
        EXPECT_GT(image.color.alphaWidth, 0) << name << " lost its alpha";
    }
    // The suite's 16-to-8 reduction may round where libpng truncates.
    const int tolerance = sixteenBit ? 1 : 0;
    const bool alpha = image.color.alphaWidth > 0;
    int mismatches = 0;
    for (int y = 0; y < image.height && mismatches < 3; ++y) {
        for (int x = 0; x < image.width && mismatches < 3; ++x) {
            const uint32_t pixel = GetBaseImagePixel(&image, x, y);
            const int got[4] = {int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255), int(pixel >> 24)};
            const int* want = &expected[(size_t(y) * image.width + x) * 4];
            for (int c = 0; c < (alpha ? 4 : 3); ++c) {
                if (std::abs(got[c] - want[c]) > tolerance) {
                    ADD_FAILURE() << name << " (" << x << ", " << y << ") channel " << c << ": " << got[c]
                                  << ", expected " << want[c];
                    ++mismatches;
                    break;
                }
            }
        }
    }
}

TEST(PngSuite, EveryImageDecodesToItsExpectedPixels) {
    QV_REQUIRE_TESTDATA();
    const std::vector<std::string> names = SuiteNames(false);
    ASSERT_GT(names.size(), 150u);
    for (const std::string& name : names) {
        const Bytes file = imgtest::ReadBytes(SuiteDir() + "/" + name + ".png");
        ScopedImage image;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, image.get()), 0) << name;
        ExpectSuitePixels(name, file, image.image);
    }
}

TEST(PngSuite, CorruptImagesGiveMinusOneAndLeaveNothingAllocated) {
    QV_REQUIRE_TESTDATA();
    const std::vector<std::string> names = SuiteNames(true);
    ASSERT_GE(names.size(), 10u);
    const int allocations = GetAllocationCount();
    for (const std::string& name : names) {
        const Bytes file = imgtest::ReadBytes(SuiteDir() + "/" + name + ".png");
        BaseImage image{};
        EXPECT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, &image), -1) << name;
        EXPECT_EQ(image.pixels, nullptr) << name;
        EXPECT_EQ(image.width, 0) << name;
        // No other decoder of the chain takes them either.
        void* stream = qv::OpenMemoryStream(file.data(), file.size());
        EXPECT_EQ(qv::DecodeImage(GetMemoryStreamOps(), stream, &image), -1) << name;
        GetMemoryStreamOps()->close(stream);
    }
    EXPECT_EQ(GetAllocationCount(), allocations);
}

TEST(PngSuite, InterlacedImagesMatchTheirProgressiveTwins) {
    QV_REQUIRE_TESTDATA();
    int pairs = 0;
    for (const std::string& name : SuiteNames(false)) {
        if (name.size() != 8 || name[3] != 'i') continue;
        std::string twin = name;
        twin[3] = 'n';
        const std::string twinPath = SuiteDir() + "/" + twin + ".png";
        if (!std::filesystem::exists(twinPath)) continue;
        ScopedImage a, b;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, imgtest::ReadBytes(SuiteDir() + "/" + name + ".png"), a.get()), 0);
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, imgtest::ReadBytes(twinPath), b.get()), 0);
        ASSERT_EQ(a->pitch, b->pitch) << name;
        ASSERT_EQ(a->height, b->height) << name;
        EXPECT_EQ(std::memcmp(a->pixels, b->pixels, size_t(a->pitch) * a->height), 0) << name;
        ++pairs;
    }
    EXPECT_GE(pairs, 20);
}

// ---------------------------------------------------------------------------
// Output formats
// ---------------------------------------------------------------------------

struct FormatCase {
    const char* what;
    PngPicture picture;
    int bitDepth;
    uint32_t pitch;
    int alphaWidth;
    // The decoded bytes of row y, from the fixture's own values.
    std::vector<Bytes> rows;
};

const std::vector<png_color> kPalette = {{200, 10, 20}, {0, 255, 0}, {1, 2, 3}, {90, 80, 70}};

// Two-bit palette indexes 0..3 in a 3 × 2 picture.
PngPicture PalettePicture() {
    PngPicture s;
    s.width = 3;
    s.height = 2;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.bitDepth = 2;
    s.palette = kPalette;
    // Indexes 0 1 2 / 3 0 1, packed four to a byte, first pixel highest.
    s.rows = {{0b00011000}, {0b11000100}};
    return s;
}

std::vector<FormatCase> FormatCases() {
    std::vector<FormatCase> cases;

    cases.push_back({"palette without transparency", PalettePicture(), 8, 3, 0, {{0, 1, 2}, {3, 0, 1}}});

    {
        PngPicture s = PalettePicture();
        s.paletteAlpha = {0, 128};  // entries 2 and 3 stay opaque
        auto argb = [](int i, int a) {
            const png_color& c = kPalette[i];
            return Bytes{c.blue, c.green, c.red, uint8_t(a)};
        };
        Bytes row0, row1;
        for (auto [i, a] : {std::pair{0, 0}, {1, 128}, {2, 255}}) {
            Bytes p = argb(i, a);
            row0.insert(row0.end(), p.begin(), p.end());
        }
        for (auto [i, a] : {std::pair{3, 255}, {0, 0}, {1, 128}}) {
            Bytes p = argb(i, a);
            row1.insert(row1.end(), p.begin(), p.end());
        }
        cases.push_back({"palette with transparency", s, 32, 12, 8, {row0, row1}});
    }
    {
        PngPicture s;
        s.width = 5;
        s.height = 1;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.rows = {{0, 1, 127, 128, 255}};
        cases.push_back({"grey 8 bits", s, 8, 5, 0, s.rows});
    }
    {
        PngPicture s;
        s.width = 4;
        s.height = 1;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.bitDepth = 2;
        s.rows = {{0b00011011}};
        cases.push_back({"grey 2 bits widens to 8", s, 8, 4, 0, {{0, 85, 170, 255}}});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 1;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.bitDepth = 16;
        s.rows = {{0x12, 0x34, 0xFE, 0x01}};
        cases.push_back({"grey 16 bits keeps the high byte", s, 8, 2, 0, {{0x12, 0xFE}}});
    }
    {
        PngPicture s;
        s.width = 3;
        s.height = 1;
        s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {{10, 255, 20, 0, 30, 77}};
        cases.push_back({"grey and alpha", s, 16, 6, 0, s.rows});
    }
    {
        PngPicture s;
        s.width = 3;
        s.height = 1;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.colorKey = true;
        s.key.gray = 20;
        s.rows = {{10, 20, 30}};
        cases.push_back({"grey with a transparent value", s, 16, 6, 0, {{10, 255, 20, 0, 30, 255}}});
    }
    {
        PngPicture s;
        s.width = 5;
        s.height = 3;
        const Bytes rgb = imgtest::MakeRgbPicture(5, 3, 3);
        s.rows = imgtest::SplitRows(rgb, 3);
        std::vector<Bytes> bgr = s.rows;
        for (Bytes& row : bgr) {
            for (size_t i = 0; i < row.size(); i += 3) std::swap(row[i], row[i + 2]);
        }
        cases.push_back({"colour, rows not padded", s, 24, 15, 0, bgr});
        s.interlaced = true;
        cases.push_back({"colour interlaced", s, 24, 15, 0, bgr});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 1;
        s.colorKey = true;
        s.key.red = 1;
        s.key.green = 2;
        s.key.blue = 3;
        s.rows = {{1, 2, 3, 4, 5, 6}};
        cases.push_back({"colour with a transparent value", s, 32, 8, 8, {{3, 2, 1, 0, 6, 5, 4, 255}}});
    }
    {
        PngPicture s;
        s.width = 2;
        s.height = 2;
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.rows = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
        cases.push_back({"colour and alpha", s, 32, 8, 8, {{3, 2, 1, 4, 7, 6, 5, 8}, {11, 10, 9, 12, 15, 14, 13, 16}}});
        s.interlaced = true;
        cases.push_back({"colour and alpha interlaced", s, 32, 8, 8, {{3, 2, 1, 4, 7, 6, 5, 8}, {11, 10, 9, 12, 15, 14, 13, 16}}});
    }
    {
        PngPicture s;
        s.width = 1;
        s.height = 1;
        s.bitDepth = 16;
        s.rows = {{0xA1, 0x01, 0xB2, 0x02, 0xC3, 0x03}};
        cases.push_back({"colour 16 bits keeps the high bytes", s, 24, 3, 0, {{0xC3, 0xB2, 0xA1}}});
    }
    return cases;
}

TEST(PngDecoder, EachKindOfPngGivesItsFormat) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.what);
        ScopedImage image;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, imgtest::EncodePng(c.picture), image.get()), 0);
        EXPECT_EQ(image->color.bitDepth, c.bitDepth);
        EXPECT_EQ(image->width, c.picture.width);
        EXPECT_EQ(image->height, c.picture.height);
        EXPECT_EQ(image->pitch, c.pitch);
        EXPECT_EQ(image->color.alphaWidth, c.alphaWidth);
        ASSERT_EQ(c.rows.size(), size_t(image->height));
        for (int y = 0; y < image->height; ++y) {
            EXPECT_EQ(Bytes(image->pixels + y * image->pitch, image->pixels + y * image->pitch + c.pitch), c.rows[y])
                << "row " << y;
        }
    }
}

TEST(PngDecoder, PaletteEntriesAreReorderedAndTheRestAreZero) {
    ScopedImage image;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, imgtest::EncodePng(PalettePicture()), image.get()), 0);
    for (size_t i = 0; i < kPalette.size(); ++i) {
        const uint8_t* e = image->color.palette[i];
        EXPECT_EQ(Bytes(e, e + 4), (Bytes{kPalette[i].blue, kPalette[i].green, kPalette[i].red, 0})) << i;
    }
    for (int i = int(kPalette.size()); i < 256; ++i) {
        const uint8_t* e = image->color.palette[i];
        EXPECT_EQ(e[0] | e[1] | e[2] | e[3], 0) << i;
    }
}

TEST(PngDecoder, GreyAndAlphaFormatKeepsTheGreyValueInEveryChannel) {
    PngPicture s;
    s.width = 1;
    s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.rows = {{0x5A, 0x10}};
    ScopedImage image;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, imgtest::EncodePng(s), image.get()), 0);
    EXPECT_EQ(image->color.redMask, 0x00FFu);
    EXPECT_EQ(image->color.greenMask, 0x00FFu);
    EXPECT_EQ(image->color.blueMask, 0x00FFu);
    EXPECT_EQ(image->color.unusedMask, 0xFF00u);
    EXPECT_EQ(GetBaseImagePixel(&image.image, 0, 0), 0x005A5A5Au);
}

// ---------------------------------------------------------------------------
// Malformed files
// ---------------------------------------------------------------------------

uint32_t Crc32(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBig32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The offset of a chunk's length field, or npos.
size_t FindChunk(const Bytes& png, const char* type) {
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + size_t(length);
    }
    return std::string::npos;
}

// Rewrites IHDR fields (offsets within its data) and fixes its CRC.
Bytes WithHeader(Bytes png, uint32_t width, uint32_t height, int bitDepth = -1, int colorType = -1) {
    const size_t at = FindChunk(png, "IHDR");
    PutBig32(png, at + 8, width);
    PutBig32(png, at + 12, height);
    if (bitDepth >= 0) png[at + 16] = uint8_t(bitDepth);
    if (colorType >= 0) png[at + 17] = uint8_t(colorType);
    PutBig32(png, at + 8 + 13, Crc32(&png[at + 4], 17));
    return png;
}

Bytes WithoutChunk(Bytes png, const char* type) {
    const size_t at = FindChunk(png, type);
    const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    png.erase(png.begin() + at, png.begin() + at + 12 + length);
    return png;
}

// Inserts a chunk right before the first chunk of type `before`.
Bytes WithChunk(Bytes png, const char* before, const char* type, const Bytes& data) {
    Bytes chunk(8 + data.size() + 4);
    PutBig32(chunk, 0, uint32_t(data.size()));
    std::memcpy(&chunk[4], type, 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    PutBig32(chunk, 8 + data.size(), Crc32(&chunk[4], 4 + data.size()));
    const size_t at = FindChunk(png, before);
    png.insert(png.begin() + at, chunk.begin(), chunk.end());
    return png;
}

Bytes Truncated(Bytes png, size_t size) {
    png.resize(std::min(size, png.size()));
    return png;
}

Bytes Flipped(Bytes png, size_t at) {
    png[at] ^= 0x40;
    return png;
}

TEST(PngDecoder, MalformedFilesFailCleanly) {
    PngPicture rgb;
    rgb.width = 16;
    rgb.height = 16;
    rgb.rows = imgtest::SplitRows(imgtest::MakeRgbPicture(16, 16, 3), 16);
    const Bytes good = imgtest::EncodePng(rgb);
    const size_t idat = FindChunk(good, "IDAT");

    PngPicture wide = PalettePicture();
    wide.bitDepth = 8;
    wide.palette.resize(2);
    wide.rows = {{0, 1, 255}, {200, 1, 0}};  // indexes past the two entries

    PngPicture twoColours = PalettePicture();
    twoColours.palette.resize(2);
    twoColours.bitDepth = 1;
    twoColours.width = 2;
    twoColours.rows = {{0b01000000}, {0b10000000}};
    // More transparency entries than the palette has (the writer refuses to make one).
    const Bytes longAlpha = WithChunk(imgtest::EncodePng(twoColours), "IDAT", "tRNS", {1, 2, 3, 4, 5});

    const struct {
        const char* what;
        Bytes file;
        int result;
    } cases[] = {
        {"empty", {}, -1},
        {"signature only", Truncated(good, 8), -1},
        {"cut inside the header", Truncated(good, 20), -1},
        {"cut after the header", Truncated(good, idat), -1},
        {"cut inside the image data", Truncated(good, idat + 20), -1},
        {"cut before the end chunk", Truncated(good, good.size() - 12), -1},
        {"width 0", WithHeader(good, 0, 16), -1},
        {"height 0", WithHeader(good, 16, 0), -1},
        {"width past 2^31", WithHeader(good, 0x80000000u, 16), -1},
        {"wider than the side limit", WithHeader(good, 20000, 1), -1},
        {"pixels past the byte limit", WithHeader(good, 16384, 16384, 8, PNG_COLOR_TYPE_RGB_ALPHA), -1},
        {"bit depth 3", WithHeader(good, 16, 16, 3), -1},
        {"colour type 5", WithHeader(good, 16, 16, 8, 5), -1},
        {"damaged image data CRC", Flipped(good, idat + 30), -1},
        {"no image data", WithoutChunk(good, "IDAT"), -1},
        {"palette image without a palette", WithoutChunk(imgtest::EncodePng(PalettePicture()), "PLTE"), -1},
        {"indexes past a short palette", imgtest::EncodePng(wide), 0},
        {"transparency longer than the palette", longAlpha, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int allocations = GetAllocationCount();
        BaseImage image{};
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, c.file, &image), c.result);
        if (c.result != 0) {
            EXPECT_EQ(image.pixels, nullptr);
        } else {
            // Whatever an index past the palette shows, it comes from zeroed entries.
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    const uint32_t p = GetBaseImagePixel(&image, x, y);
                    if (image.color.bytesPerPixel == 1 && image.pixels[y * image.pitch + x] >= 2) {
                        EXPECT_EQ(p, 0u);
                    }
                }
            }
        }
        qv::ReleaseBaseImage(image);
        EXPECT_EQ(GetAllocationCount(), allocations);
    }
}

// A memory stream that counts the reads made through it: every read of an
// archive member or a threaded file is a request to a read thread.
struct CountedStream {
    void* memory;
    int reads = 0;
};

const StreamOperations* CountingStreamOps() {
    static const StreamOperations ops = {
        [](void* s) { return GetMemoryStreamOps()->tell(static_cast<CountedStream*>(s)->memory); },
        [](void* s, long long offset, int origin) {
            return GetMemoryStreamOps()->seek(static_cast<CountedStream*>(s)->memory, offset, origin);
        },
        [](void* buffer, size_t size, size_t count, void* s) {
            auto* c = static_cast<CountedStream*>(s);
            ++c->reads;
            return GetMemoryStreamOps()->read(buffer, size, count, c->memory);
        },
        [](void* s) { return GetMemoryStreamOps()->isAtEnd(static_cast<CountedStream*>(s)->memory); },
        [](void* s) { return GetMemoryStreamOps()->isReady(static_cast<CountedStream*>(s)->memory); },
        [](void* s) { return GetMemoryStreamOps()->close(static_cast<CountedStream*>(s)->memory); },
    };
    return &ops;
}

TEST(PngDecoder, ReadsTheFileInLargePieces) {
    // Noise does not compress: about 90 KB in eleven image data chunks, whose
    // headers, data and check sums libpng asks for one at a time.
    constexpr int kWidth = 200, kHeight = 150;
    std::mt19937 rng(7);
    Bytes pixels(size_t(kWidth) * kHeight * 3);
    for (auto& b : pixels) b = uint8_t(rng());
    PngPicture noise;
    noise.width = kWidth;
    noise.height = kHeight;
    noise.rows = imgtest::SplitRows(pixels, kHeight);
    const Bytes good = imgtest::EncodePng(noise);
    ASSERT_GT(good.size(), 80000u);

    const struct {
        const char* what;
        Bytes file;
        int result;
        int mostReads;
    } cases[] = {
        {"whole", good, 0, 3},
        {"cut in the second piece", Truncated(good, 70000), -1, 3},
        {"cut before the end chunk", Truncated(good, good.size() - 12), -1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountedStream stream{qv::OpenMemoryStream(c.file.data(), c.file.size())};
        ScopedImage image;
        ASSERT_EQ(qv::DecodePng(CountingStreamOps(), &stream, image.get()), c.result);
        CountingStreamOps()->close(&stream);
        EXPECT_LE(stream.reads, c.mostReads);
        if (c.result != 0) continue;
        ASSERT_EQ(image->width, kWidth);
        ASSERT_EQ(image->height, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* row = image->pixels + y * image->pitch;
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* rgb = &pixels[(size_t(y) * kWidth + x) * 3];
                // Stored blue, green, red.
                ASSERT_EQ(Bytes(row + x * 3, row + x * 3 + 3), (Bytes{rgb[2], rgb[1], rgb[0]})) << x << ", " << y;
            }
        }
    }
}

TEST(PngDecoder, SideLimitIsASetting) {
    PngPicture s;
    s.width = 40;
    s.height = 2;
    s.rows = imgtest::SplitRows(imgtest::MakeRgbPicture(40, 2, 3), 2);
    const Bytes file = imgtest::EncodePng(s);
    qv::ImageLimits& limits = qv::GetImageLimits();
    const qv::ImageLimits saved = limits;
    ScopedImage image;
    limits.maxSide = 39;
    EXPECT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, image.get()), -1);
    limits.maxSide = 40;
    limits.maxBytes = 40 * 2 * 3 - 1;
    EXPECT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, image.get()), -1);
    limits = saved;
    EXPECT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, image.get()), 0);
}

// ---------------------------------------------------------------------------
// libpng's memory and messages
// ---------------------------------------------------------------------------

class PngMemory : public qvtest::HeadlessEngineTest {};

TEST_F(PngMemory, ChunkLengthsClaimedByTheFileAreNotAllocated) {
    ASSERT_EQ(InitEngine(), 0);
    PngPicture s = PalettePicture();
    // An ancillary chunk that claims 2 GiB, and the file ends right after its type.
    Bytes file = WithChunk(imgtest::EncodePng(s), "IDAT", "sPLT", {});
    const size_t at = FindChunk(file, "sPLT");
    PutBig32(file, at, 0x7FFFFFFF);
    file.resize(at + 8);

    SetMemoryTraceAll(1);
    BaseImage image{};
    EXPECT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, &image), -1);
    SetMemoryTraceAll(0);
    EndEngine();

    // libpng's blocks come from the tracked allocator, and none is large.
    int blocks = 0;
    const std::string log = Log();
    for (size_t line = log.find("file:QvUseCLib"); line != std::string::npos; line = log.find("file:QvUseCLib", line + 1)) {
        const size_t size = log.rfind("size:", line);
        ASSERT_NE(size, std::string::npos);
        EXPECT_LT(std::stoull(log.substr(size + 5)), 1u << 20);
        ++blocks;
    }
    EXPECT_GE(blocks, 2);
}


class LibraryMessages : public qvtest::HeadlessEngineTest {};

TEST_F(LibraryMessages, GoToTheDebuggerAndNeverToTheLog) {
    ASSERT_EQ(InitEngine(), 0);
    qv::headless::ClearDebugOutput();
    PngPicture s = PalettePicture();
    const Bytes png = imgtest::EncodePng(s);
    const Bytes broken = Truncated(png, png.size() / 2);

    ScopedImage image, alpha;
    // The JPEG decoder tries (and fails on) the PNG first.
    EXPECT_EQ(qv::LoadGraphImageFromMemory(png.data(), png.size(), nullptr, 0, false, image.get(), alpha.get(), false), 1);
    qv::ReleaseBaseImage(image.image);
    EXPECT_EQ(qv::LoadGraphImageFromMemory(broken.data(), broken.size(), nullptr, 0, false, image.get(), alpha.get(), false), -1);
    const std::string debug = qv::headless::DebugOutput();
    EXPECT_NE(debug.find("libjpeg: Not a JPEG file"), std::string::npos) << debug;
    EXPECT_NE(debug.find("libpng error: "), std::string::npos) << debug;
    EndEngine();
    const std::string log = Log();
    EXPECT_EQ(log.find("libpng"), std::string::npos);
    EXPECT_EQ(log.find("libjpeg"), std::string::npos);
    EXPECT_EQ(log.find("JPEG"), std::string::npos);
}

}  // namespace
