// The engine's BMP and TGA decoders side by side with stb_image on the same
// bytes: a 1024 × 1024 picture as a 24-bit bottom-up BMP, a 32-bit TGA
// (bottom-up, as most tools write it) and the same TGA run-length coded. DDS
// has no peer here (stb_image does not read it): DXT1 and DXT5 are measured
// alone. Every file is made in memory when the program starts; each run
// decodes from a memory stream into a new image and releases it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "file/stream.h"
#include "graphics/base_image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kSide = 1024;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A picture with what game art has: flat areas (long runs), gradients and a
// noisy textured band (short runs and raw stretches). 0xAARRGGBB.
uint32_t PicturePixel(int x, int y) {
    if (y < kSide / 4) return 0xFF2040A0;  // sky
    if (y < kSide / 2) {                   // gradient
        return 0xFF000000 | uint32_t(x / 4) << 16 | uint32_t(y / 4) << 8 | uint32_t((x + y) / 8);
    }
    if (((x / 64) + (y / 64)) % 2 == 0) return 0xC0806040;  // tiles
    const uint32_t noise = uint32_t(x * 1103515245u + y * 12345u) * 2654435761u;
    return 0xFF000000 | (noise >> 8 & 0x3F3F3F) | 0x404040;
}

Bytes MakeBmp24() {
    const uint32_t stride = (kSide * 3 + 3) & ~3u;
    Bytes b = {'B', 'M'};
    Put32(b, 54 + stride * kSide);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, kSide);
    Put32(b, kSide);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int y = kSide - 1; y >= 0; --y) {
        for (int x = 0; x < kSide; ++x) {
            const uint32_t p = PicturePixel(x, y);
            b.push_back(uint8_t(p));
            b.push_back(uint8_t(p >> 8));
            b.push_back(uint8_t(p >> 16));
        }
        b.resize(b.size() + (stride - kSide * 3), 0);
    }
    return b;
}

// 32 bits with 8 alpha bits, bottom row first; RLE packs runs and raw stretches.
Bytes MakeTga32(bool runLength) {
    Bytes b = {0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0};
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, kSide);
    Put16(b, kSide);
    b.push_back(32);
    b.push_back(8);
    std::vector<uint32_t> pixels;
    for (int y = kSide - 1; y >= 0; --y) {
        for (int x = 0; x < kSide; ++x) pixels.push_back(PicturePixel(x, y));
    }
    if (!runLength) {
        for (uint32_t p : pixels) Put32(b, p);
        return b;
    }
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
        if (run > 1) {
            b.push_back(uint8_t(0x80 | (run - 1)));
            Put32(b, pixels[i]);
            i += run;
            continue;
        }
        size_t n = 1;
        while (i + n < pixels.size() && n < 128 && pixels[i + n] != pixels[i + n - 1]) ++n;
        b.push_back(uint8_t(n - 1));
        for (size_t k = 0; k < n; ++k) Put32(b, pixels[i + k]);
        i += n;
    }
    return b;
}

// Blocks with varied endpoints and indexes; DXT5 adds alpha blocks of both modes.
Bytes MakeDds(int kind) {
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, 0x81007);
    Put32(b, kSide);
    Put32(b, kSide);
    for (int i = 0; i < 14; ++i) Put32(b, 0);  // pitch, depth, mipmaps, reserved
    Put32(b, 32);
    Put32(b, 4);
    b.insert(b.end(), {'D', 'X', 'T', uint8_t('0' + kind)});
    for (int i = 0; i < 10; ++i) Put32(b, 0);
    const int blocks = (kSide / 4) * (kSide / 4);
    for (int i = 0; i < blocks; ++i) {
        const uint32_t h = uint32_t(i) * 2654435761u;
        if (kind == 5) {
            b.push_back(uint8_t(h >> 3));
            b.push_back(uint8_t(h >> 11));
            for (int k = 0; k < 6; ++k) b.push_back(uint8_t(h >> (k * 4)));
        }
        Put16(b, h >> 16);
        Put16(b, h & 0xFFFF);
        Put32(b, h ^ 0x9E3779B9u);
    }
    return b;
}

const Bytes g_bmp24 = MakeBmp24();
const Bytes g_tga32 = MakeTga32(false);
const Bytes g_tga32Rle = MakeTga32(true);
const Bytes g_dxt1 = MakeDds(1);
const Bytes g_dxt5 = MakeDds(5);

void Ours(benchmark::State& state, int (*decode)(const StreamOperations*, void*, BaseImage*), const Bytes* file) {
    for (auto _ : state) {
        void* stream = qv::OpenMemoryStream(file->data(), file->size());
        BaseImage image{};
        if (decode(GetMemoryStreamOps(), stream, &image) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels);
        qv::ReleaseBaseImage(image);
        GetMemoryStreamOps()->close(stream);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void Stb(benchmark::State& state, const Bytes* file) {
    for (auto _ : state) {
        int width, height, channels;
        stbi_uc* pixels = stbi_load_from_memory(file->data(), int(file->size()), &width, &height, &channels, 0);
        if (!pixels || width != kSide || height != kSide) state.SkipWithError("stb_image failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

BENCHMARK_CAPTURE(Ours, Bmp24, qv::DecodeBmp, &g_bmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Stb, Bmp24, &g_bmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, Tga32, qv::DecodeTga, &g_tga32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Stb, Tga32, &g_tga32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, Tga32Rle, qv::DecodeTga, &g_tga32Rle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Stb, Tga32Rle, &g_tga32Rle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, Dxt1, qv::DecodeDds, &g_dxt1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, Dxt5, qv::DecodeDds, &g_dxt5)->Unit(benchmark::kMicrosecond);

}  // namespace
