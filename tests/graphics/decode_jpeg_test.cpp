// The JPEG decoder: grey and colour files against libjpeg-turbo's own
// decoding, cut-off files, four-component files, the limits, and malformed
// headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "image_fixtures.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

using imgtest::Bytes;
using imgtest::JpegPicture;
using imgtest::ScopedImage;

JpegPicture GreyPicture(int width, int height) {
    JpegPicture s;
    s.width = width;
    s.height = height;
    s.components = 1;
    s.colorSpace = JCS_GRAYSCALE;
    s.pixels = imgtest::MakeRgbPicture(width, height, 1);
    return s;
}

JpegPicture ColourPicture(int width, int height) {
    JpegPicture s;
    s.width = width;
    s.height = height;
    s.pixels = imgtest::MakeRgbPicture(width, height, 3);
    return s;
}

class JpegDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::headless::ClearDebugOutput();
        saved_ = qv::GetImageLimits();
        allocations_ = GetAllocationCount();
    }
    void TearDown() override {
        qv::GetImageLimits() = saved_;
        EXPECT_EQ(GetAllocationCount(), allocations_);
    }

    qv::ImageLimits saved_;
    int allocations_ = 0;
};

TEST_F(JpegDecoder, GreyFileGivesTheGreyRampWithUnpaddedRows) {
    const Bytes file = imgtest::EncodeJpeg(GreyPicture(7, 5));
    const Bytes reference = imgtest::DecodeJpegDirectly(file);
    ScopedImage image;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, file, image.get()), 0);
    EXPECT_EQ(image->width, 7);
    EXPECT_EQ(image->height, 5);
    EXPECT_EQ(image->pitch, 7u);
    EXPECT_EQ(image->color.bitDepth, 8);
    EXPECT_EQ(std::memcmp(image->color.palette, qv::GetStandardColorData(qv::StandardFormat::GreyRamp).palette,
                          sizeof image->color.palette),
              0);
    EXPECT_EQ(Bytes(image->pixels, image->pixels + 35), reference);
}

TEST_F(JpegDecoder, ColourFileGivesBlueGreenRedBytes) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        JpegPicture picture = ColourPicture(13, 9);
        picture.progressive = progressive;
        const Bytes file = imgtest::EncodeJpeg(picture);
        Bytes expected = imgtest::DecodeJpegDirectly(file);
        for (size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
        ScopedImage image;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, file, image.get()), 0);
        EXPECT_EQ(image->color.bitDepth, 24);
        EXPECT_EQ(image->color.redMask, 0xFF0000u);
        EXPECT_EQ(image->pitch, 39u);
        EXPECT_EQ(Bytes(image->pixels, image->pixels + expected.size()), expected);
    }
}

TEST_F(JpegDecoder, LargerThanOneInputBufferDecodesWhole) {
    // Noise compresses badly, so the file spans many 4096-byte refills.
    JpegPicture picture = ColourPicture(200, 150);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(i * 2654435761u >> 13);
    picture.quality = 100;
    const Bytes file = imgtest::EncodeJpeg(picture);
    ASSERT_GT(file.size(), 5u * 4096);
    Bytes expected = imgtest::DecodeJpegDirectly(file);
    for (size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
    ScopedImage image;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, file, image.get()), 0);
    EXPECT_EQ(Bytes(image->pixels, image->pixels + expected.size()), expected);
}

TEST_F(JpegDecoder, CutOffFileKeepsWhatItHasAndWarnsTheDebuggerOnly) {
    const Bytes full = imgtest::EncodeJpeg(GreyPicture(64, 64));
    const Bytes reference = imgtest::DecodeJpegDirectly(full);
    const Bytes cut(full.begin(), full.begin() + full.size() * 2 / 3);
    ScopedImage image;
    ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, cut, image.get()), 0);
    // The first row of blocks lies well inside the part that is left.
    EXPECT_EQ(Bytes(image->pixels, image->pixels + 64 * 8), Bytes(reference.begin(), reference.begin() + 64 * 8));
    EXPECT_NE(qv::headless::DebugOutput().find("libjpeg: Premature end of JPEG file"), std::string::npos);
}

TEST_F(JpegDecoder, FourComponentFileIsRefused) {
    JpegPicture picture;
    picture.width = picture.height = 8;
    picture.components = 4;
    picture.colorSpace = JCS_CMYK;
    picture.pixels = imgtest::MakeRgbPicture(8, 8, 4);
    ScopedImage image;
    EXPECT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, imgtest::EncodeJpeg(picture), image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
}

TEST_F(JpegDecoder, LimitsAreSettings) {
    const Bytes file = imgtest::EncodeJpeg(ColourPicture(40, 30));
    JpegPicture progressivePicture = ColourPicture(40, 30);
    progressivePicture.progressive = true;
    const Bytes progressive = imgtest::EncodeJpeg(progressivePicture);
    qv::ImageLimits& limits = qv::GetImageLimits();
    ScopedImage image;

    const struct {
        const char* what;
        int maxSide;
        uint64_t maxBytes;
        int maxScans;
        const Bytes* file;
        int result;
    } cases[] = {
        {"within every limit", 40, 40 * 30 * 3, 10, &file, 0},
        {"a side over the limit", 39, saved_.maxBytes, saved_.maxJpegScans, &file, -1},
        {"pixels over the byte limit", 40, 40 * 30 * 3 - 1, saved_.maxJpegScans, &file, -1},
        {"progressive within the scan limit", 40, saved_.maxBytes, 10, &progressive, 0},
        {"progressive over the scan limit", 40, saved_.maxBytes, 9, &progressive, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        limits.maxSide = c.maxSide;
        limits.maxBytes = c.maxBytes;
        limits.maxJpegScans = c.maxScans;
        EXPECT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, *c.file, image.get()), c.result);
        qv::ReleaseBaseImage(image.image);
    }
}

// ---------------------------------------------------------------------------
// Malformed files
// ---------------------------------------------------------------------------

// The offset of the first marker FF code, or npos.
size_t FindMarker(const Bytes& jpeg, uint8_t code) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    }
    return std::string::npos;
}

// Frame header: FF C0, length, precision, height, width, component count.
Bytes WithFrame(Bytes jpeg, int width, int height, int precision = 8) {
    const size_t at = FindMarker(jpeg, 0xC0);
    jpeg[at + 4] = uint8_t(precision);
    jpeg[at + 5] = uint8_t(height >> 8);
    jpeg[at + 6] = uint8_t(height);
    jpeg[at + 7] = uint8_t(width >> 8);
    jpeg[at + 8] = uint8_t(width);
    return jpeg;
}

Bytes Cut(const Bytes& jpeg, size_t size) { return Bytes(jpeg.begin(), jpeg.begin() + std::min(size, jpeg.size())); }

TEST_F(JpegDecoder, MalformedFilesFailCleanly) {
    const Bytes good = imgtest::EncodeJpeg(ColourPicture(16, 16));
    const size_t frame = FindMarker(good, 0xC0);
    const size_t scan = FindMarker(good, 0xDA);
    const size_t dqt = FindMarker(good, 0xDB);
    ASSERT_TRUE(frame < good.size() && scan < good.size() && dqt < good.size());
    Bytes badTable = good;
    badTable.at(dqt + 2) = 0xFF;  // a table length far past the file
    // Entropy-coded noise without 0xFF, so no marker appears in it.
    Bytes garbage = good;
    const size_t data = scan + 2 + (size_t(good[scan + 2]) << 8 | good[scan + 3]);
    for (size_t i = data; i < garbage.size() - 2; ++i) garbage[i] = uint8_t(i * 7 % 255);

    const struct {
        const char* what;
        Bytes file;
        int result;
    } cases[] = {
        {"empty", {}, -1},
        {"start marker only", Cut(good, 2), -1},
        {"not a JPEG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, -1},
        {"cut inside the frame header", Cut(good, frame + 6), -1},
        {"cut before the scan", Cut(good, scan), -1},
        {"cut inside the scan data", Cut(good, scan + 40), 0},
        {"width 0", WithFrame(good, 0, 16), -1},
        {"height 0", WithFrame(good, 16, 0), -1},
        {"65500 × 65500", WithFrame(good, 65500, 65500), -1},
        {"12-bit samples", WithFrame(good, 16, 16, 12), -1},
        {"table length past the end", badTable, -1},
        {"scrambled scan data", garbage, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int allocations = GetAllocationCount();
        BaseImage image{};
        qv::headless::ClearDebugOutput();
        EXPECT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, c.file, &image), c.result) << qv::headless::DebugOutput();
        if (c.result != 0) {
            EXPECT_EQ(image.pixels, nullptr);
        }
        qv::ReleaseBaseImage(image);
        EXPECT_EQ(GetAllocationCount(), allocations);
    }
}

}  // namespace
