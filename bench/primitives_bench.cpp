// The software primitives side by side with SDL2 on one 640 × 480 5:6:5
// surface that both draw into: a full-screen box and filled boxes (opaque, and alpha-blended at
// parameter 128) against SDL_FillRect and the software renderer's
// SDL_RenderFillRect with SDL_BLENDMODE_BLEND, and lines against the software
// renderer's SDL_RenderDrawLine (SDL_CreateSoftwareRenderer on the same
// surface, flushed every iteration). Every benchmark draws the same boxes or
// lines per iteration, some reaching past the screen's edges. Before timing,
// each benchmark draws once with the engine and once with its peer and
// compares how many pixels changed, so that nothing times a draw that draws
// nothing.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/primitives.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kShapes = 256;  // boxes or lines per iteration
constexpr uint16_t kColor = 0xFD20;

void CheckOk(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "primitives_bench: %s\n", what);
        std::abort();
    }
}

// Shapes spread over the screen and a little past it: each a rectangle
// (x, y, width, height) for boxes, or two end points for lines.
struct Shape {
    int x1, y1, x2, y2;
};
std::vector<Shape> Shapes(int maxSize) {
    std::vector<Shape> shapes;
    uint32_t seed = 77;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(range));
    };
    for (int i = 0; i < kShapes; ++i) {
        const int x = next(kScreenWidth + 40) - 20, y = next(kScreenHeight + 40) - 20;
        shapes.push_back(Shape{x, y, x + next(2 * maxSize) - maxSize / 2, y + next(2 * maxSize) - maxSize / 2});
    }
    return shapes;
}

struct Screen {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    qv::MemImg image;

    Screen() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 16, SDL_PIXELFORMAT_RGB565);
        CheckOk(surface != nullptr, "no screen surface");
        renderer = SDL_CreateSoftwareRenderer(surface);
        CheckOk(renderer != nullptr, "no software renderer");
        const int r = (kColor >> 11) << 3, g = ((kColor >> 5) & 63) << 2, b = (kColor & 31) << 3;
        CheckOk(SDL_SetRenderDrawColor(renderer, Uint8(r), Uint8(g), Uint8(b), 255) == 0, "no draw colour");
        CheckOk(qv::CreateMemImg(&image, kScreenWidth, kScreenHeight, surface->pitch, 0x10000, qv::kMemImgColor16,
                                 false, false, false, surface->pixels) == 0,
                "no engine screen");
    }
    void Clear() { std::memset(surface->pixels, 0, size_t(surface->pitch) * kScreenHeight); }
    int Changed() const {
        int count = 0;
        for (int y = 0; y < kScreenHeight; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                                y * surface->pitch);
            for (int x = 0; x < kScreenWidth; ++x) count += row[x] != 0;
        }
        return count;
    }
};

Screen& GetScreen() {
    static Screen screen;
    return screen;
}

const std::vector<Shape>& Boxes() {
    static const std::vector<Shape> boxes = Shapes(128);
    return boxes;
}
const std::vector<Shape>& Lines() {
    static const std::vector<Shape> lines = Shapes(400);
    return lines;
}

void SetDrawState(int mode, int param) {
    qv::ResetDrawState(kScreenWidth, kScreenHeight);
    qv::Draw().blendMode = mode;
    qv::Draw().blendParam = param;
}

void EngineBoxes() {
    for (const Shape& s : Boxes()) {
        const qv::PixelRect rect{s.x1, s.y1, s.x2, s.y2};
        qv::DrawMemImgBox(&GetScreen().image, &rect, kColor);
    }
}

// SDL's rectangles are a corner and a size: the same sorted corners.
SDL_Rect SdlRect(const Shape& s) {
    const int left = s.x1 < s.x2 ? s.x1 : s.x2, top = s.y1 < s.y2 ? s.y1 : s.y2;
    return SDL_Rect{left, top, std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1)};
}

void SdlFillRects() {
    for (const Shape& s : Boxes()) {
        const SDL_Rect rect = SdlRect(s);
        SDL_FillRect(GetScreen().surface, &rect, kColor);
    }
}

void SdlRenderFillRects() {
    SDL_Renderer* renderer = GetScreen().renderer;
    for (const Shape& s : Boxes()) {
        const SDL_Rect rect = SdlRect(s);
        SDL_RenderFillRect(renderer, &rect);
    }
    SDL_RenderFlush(renderer);
}

void EngineLines() {
    for (const Shape& s : Lines()) qv::DrawMemImgLine(&GetScreen().image, s.x1, s.y1, s.x2, s.y2, kColor);
}

void SdlLines() {
    SDL_Renderer* renderer = GetScreen().renderer;
    for (const Shape& s : Lines()) SDL_RenderDrawLine(renderer, s.x1, s.y1, s.x2, s.y2);
    SDL_RenderFlush(renderer);
}

// Both draws change about as many pixels (SDL draws end points, the engine
// does not; blending rounds differently but changes the same pixels).
void CheckAlike(void (*engine)(), void (*peer)(), double tolerance) {
    Screen& screen = GetScreen();
    screen.Clear();
    engine();
    const int engineCount = screen.Changed();
    screen.Clear();
    peer();
    const int peerCount = screen.Changed();
    CheckOk(engineCount > 1000, "the engine draws nearly nothing");
    CheckOk(std::abs(engineCount - peerCount) <= tolerance * peerCount, "the engine and its peer draw unlike");
}

void Run(benchmark::State& state, void (*draw)()) {
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
}

void BM_Boxes_Engine(benchmark::State& state) {
    SetDrawState(qv::kBlendNone, 0);
    CheckAlike(EngineBoxes, SdlFillRects, 0.001);
    Run(state, EngineBoxes);
}
BENCHMARK(BM_Boxes_Engine);

void BM_Boxes_SDL_FillRect(benchmark::State& state) {
    SDL_SetRenderDrawBlendMode(GetScreen().renderer, SDL_BLENDMODE_NONE);
    Run(state, SdlFillRects);
}
BENCHMARK(BM_Boxes_SDL_FillRect);

void EngineScreenBox() { qv::DrawMemImgBox(&GetScreen().image, nullptr, kColor); }
void SdlScreenFillRect() { SDL_FillRect(GetScreen().surface, nullptr, kColor); }

void BM_ScreenBox_Engine(benchmark::State& state) {
    SetDrawState(qv::kBlendNone, 0);
    CheckAlike(EngineScreenBox, SdlScreenFillRect, 0);
    Run(state, EngineScreenBox);
}
BENCHMARK(BM_ScreenBox_Engine);

void BM_ScreenBox_SDL_FillRect(benchmark::State& state) { Run(state, SdlScreenFillRect); }
BENCHMARK(BM_ScreenBox_SDL_FillRect);

void BM_AlphaBoxes_Engine(benchmark::State& state) {
    SetDrawState(qv::kBlendAlpha, 128);
    SDL_SetRenderDrawColor(GetScreen().renderer, 0xF8, 0xA4, 0x00, 128);
    SDL_SetRenderDrawBlendMode(GetScreen().renderer, SDL_BLENDMODE_BLEND);
    CheckAlike(EngineBoxes, SdlRenderFillRects, 0.001);
    Run(state, EngineBoxes);
}
BENCHMARK(BM_AlphaBoxes_Engine);

void BM_AlphaBoxes_SDL_RenderFillRect(benchmark::State& state) {
    SDL_SetRenderDrawColor(GetScreen().renderer, 0xF8, 0xA4, 0x00, 128);
    SDL_SetRenderDrawBlendMode(GetScreen().renderer, SDL_BLENDMODE_BLEND);
    Run(state, SdlRenderFillRects);
}
BENCHMARK(BM_AlphaBoxes_SDL_RenderFillRect);

void BM_Lines_Engine(benchmark::State& state) {
    SetDrawState(qv::kBlendNone, 0);
    SDL_SetRenderDrawColor(GetScreen().renderer, 0xF8, 0xA4, 0x00, 255);
    SDL_SetRenderDrawBlendMode(GetScreen().renderer, SDL_BLENDMODE_NONE);
    CheckAlike(EngineLines, SdlLines, 0.05);
    Run(state, EngineLines);
}
BENCHMARK(BM_Lines_Engine);

void BM_Lines_SDL_RenderDrawLine(benchmark::State& state) {
    SDL_SetRenderDrawColor(GetScreen().renderer, 0xF8, 0xA4, 0x00, 255);
    SDL_SetRenderDrawBlendMode(GetScreen().renderer, SDL_BLENDMODE_NONE);
    Run(state, SdlLines);
}
BENCHMARK(BM_Lines_SDL_RenderDrawLine);

}  // namespace
