// Presenting a 640 × 480 5:6:5 screen in a window at window scale 1 and 2:
// the engine's SDL platform (PresentFrame without waiting for the vertical
// blank) against a plain SDL path, SDL_BlitSurface (scale 1) or SDL_BlitScaled
// (scale 2) of the same surface onto the window surface plus
// SDL_UpdateWindowSurface. Both run under SDL's dummy video driver, so what is
// timed is SDL's and the engine's own work, not an X server's; there SDL has
// only its software renderer, and the platform draws into the window surface
// too. Before timing, each scale presents once both ways and compares the
// pictures the two windows hold.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr const char* kEngineTitle = "present_bench engine";

void CheckOk(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "present_bench: %s (%s)\n", what, SDL_GetError());
        std::abort();
    }
}

// The dummy driver must be chosen before SDL starts; the engine's window
// service starts SDL's video.
qv::WindowService& StartedWindowService() {
    static qv::WindowService* service = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        qv::WindowService* w = qv::SdlPlatform().window;
        CheckOk(w->Start(), "SDL video does not start");
        return w;
    }();
    return *service;
}

// A screen with a little of everything: gradients in each channel and a grid.
SDL_Surface* MakeScreen() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 16, SDL_PIXELFORMAT_RGB565);
    CheckOk(s != nullptr, "no screen surface");
    for (int y = 0; y < kScreenHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool grid = x % 32 == 0 || y % 32 == 0;
            row[x] = grid ? 0xFFFF : uint16_t((x * 31 / kScreenWidth) << 11 | (y * 63 / kScreenHeight) << 5 | ((x + y) & 31));
        }
    }
    return s;
}

qv::ScreenFrame FrameOf(const SDL_Surface* s) {
    return qv::ScreenFrame{s->pixels, s->pitch, s->w, s->h, 16};
}

SDL_Window* EngineWindow() {
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), kEngineTitle) == 0) return w;
    }
    return nullptr;
}

std::vector<uint32_t> SurfacePicture(SDL_Surface* surface) {
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB888, 0);
    CheckOk(converted != nullptr, "the window surface cannot be converted");
    std::vector<uint32_t> pixels(size_t(converted->w) * size_t(converted->h));
    for (int y = 0; y < converted->h; ++y)
        std::memcpy(pixels.data() + size_t(y) * size_t(converted->w),
                    static_cast<uint8_t*>(converted->pixels) + y * converted->pitch, size_t(converted->w) * 4);
    SDL_FreeSurface(converted);
    return pixels;
}

// The engine window's picture as 8:8:8 pixels, row by row: from its renderer
// when it has one, else from its window surface.
std::vector<uint32_t> EnginePicture(int width, int height) {
    SDL_Window* window = EngineWindow();
    CheckOk(window != nullptr, "the engine's window is not found");
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    if (!renderer) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        CheckOk(surface != nullptr, "the engine's window has neither a renderer nor a surface");
        return SurfacePicture(surface);
    }
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    CheckOk(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) == 0,
            "the engine's window cannot be read");
    return pixels;
}

bool WithinOneStep(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int step = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (step < -1 || step > 1) return false;
    }
    return true;
}

struct Windows {
    int scale;
    SDL_Surface* screen = MakeScreen();
    SDL_Window* plain = nullptr;
    SDL_Surface* plainSurface = nullptr;

    explicit Windows(int windowScale) : scale(windowScale) {
        qv::WindowService& engine = StartedWindowService();
        qv::WindowDesc desc{};
        desc.title = kEngineTitle;
        desc.width = kScreenWidth * scale;
        desc.height = kScreenHeight * scale;
        CheckOk(engine.Create(desc), "no engine window");
        CheckOk(engine.OpenDisplay(true), "the engine's display does not open");
        plain = SDL_CreateWindow("present_bench plain", 0, 0, desc.width, desc.height, SDL_WINDOW_SHOWN);
        CheckOk(plain != nullptr, "no plain window");
        plainSurface = SDL_GetWindowSurface(plain);
        CheckOk(plainSurface != nullptr, "no window surface");
    }
    ~Windows() {
        StartedWindowService().CloseDisplay();
        StartedWindowService().Destroy();
        SDL_DestroyWindow(plain);
        SDL_FreeSurface(screen);
    }

    void PresentEngine() {
        CheckOk(StartedWindowService().PresentFrame(FrameOf(screen), qv::PresentKind::kFrameNoWait),
                "the engine's present failed");
    }
    void PresentPlain() {
        if (scale == 1) CheckOk(SDL_BlitSurface(screen, nullptr, plainSurface, nullptr) == 0, "blit failed");
        else CheckOk(SDL_BlitScaled(screen, nullptr, plainSurface, nullptr) == 0, "scaled blit failed");
        CheckOk(SDL_UpdateWindowSurface(plain) == 0, "window surface update failed");
    }

    // Both windows must hold the same picture (allowing a few scaled pixels
    // to land on a neighbour), and it must be the screen's, not a blank.
    // The engine widens 5:6:5 by repeating each channel's top bits; SDL's
    // conversion blit (the plain path at scale 1) can come out one step low
    // (0xFE for 0xFF), so channels may differ by one.
    void CheckSamePicture() {
        PresentEngine();
        PresentPlain();
        const std::vector<uint32_t> engine = EnginePicture(kScreenWidth * scale, kScreenHeight * scale);
        const std::vector<uint32_t> plainPixels = SurfacePicture(plainSurface);
        CheckOk(engine.size() == plainPixels.size(), "the windows differ in size");
        size_t differing = 0, white = 0;
        for (size_t i = 0; i < engine.size(); ++i) {
            differing += !WithinOneStep(engine[i], plainPixels[i]);
            white += (engine[i] & 0xF8F8F8) == 0xF8F8F8;  // SDL may widen 5:6:5 white to 0xFFFEFF
        }
        CheckOk(differing <= engine.size() / 100, "the engine's window shows another picture than the plain one");
        CheckOk(white >= engine.size() / 32, "the engine's window does not show the screen's grid");
    }
};

void BM_PresentEngine(benchmark::State& state) {
    Windows windows(int(state.range(0)));
    windows.CheckSamePicture();
    for (auto _ : state) windows.PresentEngine();
}
BENCHMARK(BM_PresentEngine)->Arg(1)->Arg(2)->ArgName("scale");

void BM_PresentPlainSdl(benchmark::State& state) {
    Windows windows(int(state.range(0)));
    windows.CheckSamePicture();
    for (auto _ : state) windows.PresentPlain();
}
BENCHMARK(BM_PresentPlainSdl)->Arg(1)->Arg(2)->ArgName("scale");

}  // namespace
