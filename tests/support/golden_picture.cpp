/*
 * Compares a region of a rendered RGB frame with a PNG stored on disk, or writes that PNG instead
 * when the environment variable QV_REGENERATE_GOLDEN is exactly 1. Pictures are packed 8-bit RGB
 * rows. ReadPicture and WritePicture go through libpng's simplified API, Crop copies a region row
 * by row, and PictureFromArgb turns 32-bit ARGB words into that layout.
 */
#include "golden_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qvtest {

namespace {

bool Regenerating() {
    const char* v = std::getenv("QV_REGENERATE_GOLDEN");
    return v && std::string(v) == "1";
}

}  // namespace

bool ReadPicture(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after the header is read so that libpng converts any stored format to
    // 8-bit RGB, which PNG_IMAGE_SIZE then sizes the buffer for. A stride of 0 means packed rows.
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

bool WritePicture(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

Picture Crop(const Picture& frame, Region r) {
    Picture out;
    out.width = r.width;
    out.height = r.height;
    for (int y = r.y; y < r.y + r.height; ++y) {
        const unsigned char* row = frame.At(r.x, y);
        out.rgb.insert(out.rgb.end(), row, row + size_t(r.width) * 3);
    }
    return out;
}

// Alpha is dropped and the lower three bytes are kept as red, green and blue: 0xFF336699 gives
// 0x33, 0x66 and 0x99.
Picture PictureFromArgb(int width, int height, const std::vector<uint32_t>& argb) {
    Picture out;
    out.width = width;
    out.height = height;
    out.rgb.reserve(argb.size() * 3);
    for (uint32_t v : argb) {
        out.rgb.push_back(static_cast<unsigned char>(v >> 16));
        out.rgb.push_back(static_cast<unsigned char>(v >> 8));
        out.rgb.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

void ExpectGolden(const Picture& frame, Region region, const std::string& folder, const std::string& name) {
    const Picture got = Crop(frame, region);
    const std::string path = folder + "/" + name + ".png";
    // When regenerating, the crop is written and the function returns without comparing.
    if (Regenerating()) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WritePicture(path, got)) << "cannot write " << path;
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    Picture golden;
    ASSERT_TRUE(ReadPicture(path, golden)) << "no golden picture " << path << " (QV_REGENERATE_GOLDEN=1 writes it)";
    ASSERT_EQ(golden.width, got.width) << name;
    ASSERT_EQ(golden.height, got.height) << name;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3) {
        if (got.rgb[i] == golden.rgb[i] && got.rgb[i + 1] == golden.rgb[i + 1] && got.rgb[i + 2] == golden.rgb[i + 2])
            continue;
        if (differing++ == 0) first = i / 3;
    }
    // The first differing pixel is reported in frame coordinates: index 130 in a 100-wide crop
    // taken at region (10, 20) is (40, 21).
    EXPECT_EQ(differing, 0u) << name << ": the first differing pixel is (" << first % got.width + region.x << ", "
                             << first / got.width + region.y << ")";
}

}  // namespace qvtest
