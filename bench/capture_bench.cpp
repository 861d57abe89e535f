// Recording the 640 × 480 5:6:5 screen: the engine's CaptureScreenFrame (the
// frame as a 24-bit BMP file under a temporary name, renamed when complete,
// plus one frame of sound mixed into the recording's WAVE file) against
// writing the same frame with plain code: libpng at compression level 1, and
// a raw 24-bit BMP written with fwrite. Every side converts the screen's
// pixels itself and writes a whole file per frame. The joining of 60 recorded
// frames into the AVI file at EndScreenCapture is timed on its own. The
// engine runs headless; the files go to a fresh folder under the temporary
// folder, removed at the end.
#include <benchmark/benchmark.h>

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "core/log.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Gradients, a grid and a little noise: a screen as a game shows it.
uint16_t ScreenPixel(int x, int y) {
    if (x % 32 == 0 || y % 32 == 0) return 0xFFFF;
    const uint32_t noise = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u) >> 29;
    return uint16_t((x * 31 / kWidth) << 11 | ((y * 63 / kHeight + noise) & 63) << 5 | ((x + y) & 31));
}

// The headless engine in a fresh folder, its back buffer holding the screen.
bool StartEngine() {
    static const bool started = [] {
        const std::string folder = std::filesystem::temp_directory_path() / "capture_bench_XXXXXX";
        std::vector<char> name(folder.begin(), folder.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) return false;
        const std::string made = name.data();
        std::filesystem::current_path(made);
        std::atexit([] {
            EndEngine();
            const std::filesystem::path here = std::filesystem::current_path();
            std::filesystem::current_path(here.parent_path());
            std::filesystem::remove_all(here);
        });
        setenv("QV_PLATFORM", "headless", 1);
        qv::SetLogFolder("");
        if (SetScreenMode(kWidth, kHeight, 16, 60) != 0 || InitEngine() != 0 || SetTargetScreen(-2) != 0) {
            return false;
        }
        int pitch = 0;
        void* pixels = nullptr;
        const ColorData* format = nullptr;
        if (LockGraph(-2, &pitch, &pixels, &format) != 0) return false;
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
            for (int x = 0; x < kWidth; ++x) row[x] = ScreenPixel(x, y);
        }
        UnlockGraph(-2);
        return true;
    }();
    return started;
}

// The screen's pixels as the peers read them.
const std::vector<uint16_t>& Screen() {
    static const std::vector<uint16_t> screen = [] {
        std::vector<uint16_t> s(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) s[size_t(y) * kWidth + x] = ScreenPixel(x, y);
        }
        return s;
    }();
    return screen;
}

void BM_EngineCaptureScreenFrame(benchmark::State& state) {
    if (!StartEngine()) {
        state.SkipWithError("the engine does not start");
        return;
    }
    std::filesystem::remove_all("rec");
    if (StartScreenCapture("rec", 1.0, 1, 60) != 0) {
        state.SkipWithError("StartScreenCapture failed");
        return;
    }
    for (auto _ : state) {
        if (CaptureScreenFrame() != 0) state.SkipWithError("CaptureScreenFrame failed");
    }
    EndScreenCapture();
    std::filesystem::remove_all("rec");
}

void BM_EngineEndScreenCapture60Frames(benchmark::State& state) {
    if (!StartEngine()) {
        state.SkipWithError("the engine does not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all("end");
        StartScreenCapture("end", 1.0, 1, 60);
        for (int i = 0; i < 60; ++i) CaptureScreenFrame();
        state.ResumeTiming();
        if (EndScreenCapture() != 0) state.SkipWithError("EndScreenCapture failed");
    }
    std::filesystem::remove_all("end");
}

// 5:6:5 to red, green, blue bytes, scaled as a PNG wants them.
void ScaledRow(const uint16_t* in, uint8_t* out) {
    for (int x = 0; x < kWidth; ++x, out += 3) {
        const uint32_t p = in[x];
        out[0] = uint8_t((p >> 11) * 255 / 31);
        out[1] = uint8_t((p >> 5 & 63) * 255 / 63);
        out[2] = uint8_t((p & 31) * 255 / 31);
    }
}

void BM_LibpngLevel1(benchmark::State& state) {
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (auto _ : state) {
        FILE* file = std::fopen("peer.png", "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kHeight; ++y) {
            ScaledRow(&Screen()[size_t(y) * kWidth], row.data());
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    std::remove("peer.png");
}

void BM_RawBmpFwrite(benchmark::State& state) {
    constexpr uint32_t kRowBytes = kWidth * 3;
    std::vector<uint8_t> pixels(size_t(kRowBytes) * kHeight);
    uint8_t header[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
    put32(2, 54 + uint32_t(pixels.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    header[26] = 1;
    header[28] = 24;
    for (auto _ : state) {
        // Bottom row first, each channel shifted up to 8 bits.
        for (int y = 0; y < kHeight; ++y) {
            const uint16_t* in = &Screen()[size_t(y) * kWidth];
            uint8_t* out = &pixels[size_t(kHeight - 1 - y) * kRowBytes];
            for (int x = 0; x < kWidth; ++x, out += 3) {
                const uint32_t p = in[x];
                out[0] = uint8_t((p & 31) << 3);
                out[1] = uint8_t((p >> 5 & 63) << 2);
                out[2] = uint8_t((p >> 11) << 3);
            }
        }
        FILE* file = std::fopen("peer.bmp", "wb");
        std::fwrite(header, 1, sizeof header, file);
        std::fwrite(pixels.data(), 1, pixels.size(), file);
        std::fclose(file);
    }
    std::remove("peer.bmp");
}

}  // namespace

BENCHMARK(BM_EngineCaptureScreenFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEndScreenCapture60Frames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibpngLevel1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawBmpFwrite)->Unit(benchmark::kMillisecond);
