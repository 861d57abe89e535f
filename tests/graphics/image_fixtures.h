// Small images made in the tests: PNG and JPEG files written with libpng and
// libjpeg-turbo into memory, decoding through a memory stream, and the
// shared test images' expected pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "QvLib.h"
#include "file/stream.h"
#include "graphics/base_image.h"

namespace imgtest {

using Bytes = std::vector<unsigned char>;

// What a PNG fixture holds. Rows are given as libpng stores them (packed
// sub-byte pixels, 16-bit samples big-endian).
struct PngPicture {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // tRNS of a palette image
    bool colorKey = false;               // tRNS of a grey or colour image
    png_color_16 key{};
    std::vector<Bytes> rows;
};

inline void AppendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Fixtures are valid, so a libpng error here is a broken test: libpng aborts.
inline Bytes EncodePng(const PngPicture& s) {
    Bytes out;
    // Warnings about the odd fixtures are expected; they stay quiet.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                              [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    // Some fixtures are meant to be odd (indexes past the palette).
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.paletteAlpha.empty()) {
        png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
    } else if (s.colorKey) {
        png_set_tRNS(png, info, nullptr, 0, &s.key);
    }
    std::vector<png_bytep> rows;
    for (const Bytes& row : s.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A width × height picture with every channel different, in RGB order.
inline Bytes MakeRgbPicture(int width, int height, int channels) {
    Bytes pixels(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * width + x) * channels];
            for (int c = 0; c < channels; ++c) p[c] = uint8_t(x * 37 + y * 11 + c * 71 + (x * y) % 13);
        }
    }
    return pixels;
}

inline std::vector<Bytes> SplitRows(const Bytes& pixels, int height) {
    std::vector<Bytes> rows;
    const size_t stride = pixels.size() / height;
    for (int y = 0; y < height; ++y) rows.emplace_back(pixels.begin() + y * stride, pixels.begin() + (y + 1) * stride);
    return rows;
}

struct JpegPicture {
    int width = 8;
    int height = 8;
    int components = 3;
    J_COLOR_SPACE colorSpace = JCS_RGB;
    int quality = 90;
    bool progressive = false;
    Bytes pixels;  // width × height × components
};

inline Bytes EncodeJpeg(const JpegPicture& s) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(s.width);
    cinfo.image_height = JDIMENSION(s.height);
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.colorSpace;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&s.pixels[size_t(cinfo.next_scanline) * s.width * s.components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The library's own decoding of a JPEG, in its default output (RGB or grey).
inline Bytes DecodeJpegDirectly(const Bytes& file, int* width = nullptr, int* height = nullptr) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    Bytes out(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out[cinfo.output_scanline * stride];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (width) *width = int(cinfo.output_width);
    if (height) *height = int(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Runs one decoder over a memory stream of the bytes.
inline int DecodeBytes(ImageDecoder decoder, const Bytes& bytes, BaseImage* image) {
    *image = BaseImage{};
    void* stream = qv::OpenMemoryStream(bytes.data(), bytes.size());
    const int result = decoder(GetMemoryStreamOps(), stream, image);
    GetMemoryStreamOps()->close(stream);
    return result;
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every integer of a flat JSON array.
inline std::vector<int> ReadJsonInts(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> values;
    for (size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            size_t end = i;
            values.push_back(std::stoi(text.substr(i), &end));
            i += end;
        } else {
            ++i;
        }
    }
    return values;
}

// The third-party conformance images, or "" where the build found none.
inline std::string TestDataDir() { return QV_TESTDATA_DIR; }
// Skips a test that reads the conformance images where the checkout has none.
#define QV_REQUIRE_TESTDATA() \
    if (imgtest::TestDataDir().empty()) GTEST_SKIP() << "no conformance images: configure QV_TESTDATA_DIR"

// A base image released at the end of a test's scope.
struct ScopedImage {
    BaseImage image{};
    ~ScopedImage() { qv::ReleaseBaseImage(image); }
    BaseImage* get() { return &image; }
    BaseImage* operator->() { return &image; }
};

}  // namespace imgtest
