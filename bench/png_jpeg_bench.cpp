// Decoding a 1024 × 1024 photo-like picture as PNG (plain and interlaced) and
// as JPEG: the engine's decoders reading through a memory stream, side by
// side with libpng and libjpeg-turbo called directly on the same bytes into a
// plain buffer. The files are encoded once when the program starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "QvLib.h"
#include "file/stream.h"
#include "graphics/base_image.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Every picture is 1024 × 1024 RGB, which is 3 MiB of pixels. Each decode benchmark reports that
// figure as bytes processed.
constexpr int kSide = 1024;

// Smooth light and colour gradients, a few soft discs and a little noise:
// compresses like a photograph rather than like flat test art.
Bytes MakePicture() {
    // Three bytes per pixel, with rows stored top to bottom and no padding. Both encoders read
    // this layout.
    Bytes rgb(size_t(kSide) * kSide * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // A fixed-seed linear congruential generator, so the picture, and with it every
            // encoded file, is the same on every run.
            noise = noise * 1103515245u + 12345u;
            const double fx = x / double(kSide), fy = y / double(kSide);
            double r = 90 + 120 * fx + 30 * std::sin(fy * 9);
            double g = 70 + 100 * fy + 25 * std::cos(fx * 7 + fy * 3);
            double b = 140 - 80 * fx * fy + 40 * std::sin((fx + fy) * 5);
            for (int k = 0; k < 4; ++k) {
                // The disc centres run diagonally from (0.2, 0.3) to (0.8, 0.69) in picture units.
                // At a distance of 0.2, d is 0.04 and exp(-3.2) leaves about 4% of the shade.
                const double cx = 0.2 + 0.2 * k, cy = 0.3 + 0.13 * k;
                const double d = (fx - cx) * (fx - cx) + (fy - cy) * (fy - cy);
                const double shade = 60 * std::exp(-d * 80);
                // Odd discs brighten red and darken blue, even discs do the opposite, and all four
                // raise green.
                r += k % 2 ? shade : -shade / 2;
                g += shade / 3;
                b += k % 2 ? -shade / 2 : shade;
            }
            // The top 5 bits of the state give 0 to 31, so subtracting 16 makes the grain range
            // from -16 to 15.
            const double grain = int(noise >> 27) - 16;
            unsigned char* p = &rgb[(size_t(y) * kSide + x) * 3];
            // The sums can fall outside 0 to 255, so each channel is clamped before the cast.
            p[0] = uint8_t(std::fmin(255, std::fmax(0, r + grain)));
            p[1] = uint8_t(std::fmin(255, std::fmax(0, g + grain)));
            p[2] = uint8_t(std::fmin(255, std::fmax(0, b + grain)));
        }
    }
    return rgb;
}

// libpng's write callback. The io pointer is the Bytes given to png_set_write_fn, and each piece
// of encoded output is appended to it.
void AppendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes EncodePng(const Bytes& rgb, bool interlaced) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(kSide);
    // Row pointers into the RGB buffer. The const_cast only matches libpng's non-const type,
    // because png_write_png only reads these rows.
    for (int y = 0; y < kSide; ++y) rows[y] = const_cast<png_bytep>(&rgb[size_t(y) * kSide * 3]);
    png_set_rows(png, info, rows.data());
    // With identity transforms, the whole image is written from the rows set above, using Adam7
    // when interlaced was requested.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodeJpeg(const Bytes& rgb) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows buffer itself. Its final size is known only after
    // jpeg_finish_compress, so the copy into out waits until then, and the buffer is freed
    // afterwards.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 90. TRUE keeps the quantization values within the baseline range of 1 to 255.
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * kSide * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Holds the same picture encoded three ways, so each engine benchmark and its library counterpart
// decode identical bytes.
struct Files {
    Bytes png, interlacedPng, jpeg;
    Files() {
        const Bytes rgb = MakePicture();
        png = EncodePng(rgb, false);
        interlacedPng = EncodePng(rgb, true);
        jpeg = EncodeJpeg(rgb);
    }
};

// A function-local static, built on the first call. The benchmarks call this before their timing
// loops, so the encoding is never timed.
const Files& TheFiles() {
    static const Files files;
    return files;
}

// The engine's path: a memory stream, the decoder, the image released.
void DecodeThroughEngine(benchmark::State& state, ImageDecoder decode, const Bytes& file) {
    // Each iteration opens a new stream over the same bytes, so every decode starts at offset 0.
    // The image and the stream are released before the next iteration.
    for (auto _ : state) {
        void* stream = qv::OpenMemoryStream(file.data(), file.size());
        BaseImage image{};
        // Any nonzero return aborts the run, so a failed decode is never timed.
        if (decode(GetMemoryStreamOps(), stream, &image) != 0) std::abort();
        // Touches one byte of the last row so that the decode cannot be optimized away. This needs
        // a height above 0, which the 1024-row files have.
        benchmark::DoNotOptimize(image.pixels[image.pitch * (image.height - 1)]);
        qv::ReleaseBaseImage(image);
        GetMemoryStreamOps()->close(stream);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}

// The read cursor for ReadFromMemory: the file, and the offset of its next unread byte.
struct MemoryReader {
    const Bytes* file;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The check subtracts position from size, which cannot go below zero because position never
    // passes the end. png_error does not return, so no short copy follows.
    if (reader->file->size() - reader->position < length) png_error(png, "read past the end");
    std::memcpy(data, reader->file->data() + reader->position, length);
    reader->position += length;
}

// libpng alone: the same file from memory into an RGB buffer.
void DecodePngDirectly(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        MemoryReader reader{&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        // Makes png_read_image undo Adam7 so that the interlaced file fills the same full rows. It
        // must be called before png_read_update_info.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // The row size after transforms: 3072 bytes for 1024 RGB pixels at 8 bits each.
        const size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        Bytes pixels(rowBytes * height);
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = &pixels[y * rowBytes];
        png_read_image(png, rows.data());
        // Reads the rest of the stream after the image data, up to the end chunk, as a complete
        // decode does.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.back());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}

// libjpeg-turbo alone: the same file from memory into an RGB buffer.
void DecodeJpegDirectly(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        Bytes pixels(stride * cinfo.output_height);
        // Asks for up to 16 scanlines per call. jpeg_read_scanlines may return fewer, so the row
        // pointers are rebuilt from output_scanline on every pass.
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION first = cinfo.output_scanline;
            // The last pass takes only the rows that remain. For 1024 rows this is 64 full passes,
            // so count stays 16.
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = &pixels[(first + i) * stride];
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.back());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 3);
}

// Each engine benchmark and its library counterpart decode the same bytes from TheFiles, so their
// reports can be compared directly.
void BM_Png_Engine(benchmark::State& state) { DecodeThroughEngine(state, qv::DecodePng, TheFiles().png); }
void BM_Png_Libpng(benchmark::State& state) { DecodePngDirectly(state, TheFiles().png); }
void BM_InterlacedPng_Engine(benchmark::State& state) { DecodeThroughEngine(state, qv::DecodePng, TheFiles().interlacedPng); }
void BM_InterlacedPng_Libpng(benchmark::State& state) { DecodePngDirectly(state, TheFiles().interlacedPng); }
void BM_Jpeg_Engine(benchmark::State& state) { DecodeThroughEngine(state, qv::DecodeJpeg, TheFiles().jpeg); }
void BM_Jpeg_Libjpeg(benchmark::State& state) { DecodeJpegDirectly(state, TheFiles().jpeg); }

BENCHMARK(BM_Png_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterlacedPng_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterlacedPng_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Libjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
