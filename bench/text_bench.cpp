// String drawing side by side with SDL_ttf: a 40-character Japanese line
// drawn onto a 640 × 480 5:6:5 screen. The engine runs headless with the
// game's font ("ＭＳ Ｐ明朝" size 18, thickness 20: IPAPMincho, bold) in the
// game's type (anti-aliased with an edge, composed on the font's surface and
// blended) and in the plain 1-bit type (drawn straight into the screen). The
// peer renders the same line from the same face file at the same pixel size,
// bold, with TTF_RenderUTF8_Blended and blits it onto a 16-bit 5:6:5 SDL
// surface with SDL_BlitSurface. Cached: the glyphs are in the engine's cache
// (and SDL_ttf's) from the previous iteration; cold: the engine's cache is
// emptied before every line, so every glyph is rasterised again. Before
// timing, each side draws once and must change the screen.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "font/font_record.h"
#include "render/display.h"
#include "render/mem_image.h"

namespace {

constexpr const char* kFaceFile = "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf";
// The engine asks for a cell height of 18, which IPAPMincho meets at 16 pixels per em.
constexpr int kPixelsPerEm = 16;

// 40 characters, in code page 932 for the engine and in UTF-8 for SDL_ttf.
constexpr const char* kLine = "勇者は古い洞窟の奥で錆びた宝箱を見つけた。中には小さな地図と銀の鍵が入っていた。";
const char* LineUtf8() {
    return reinterpret_cast<const char*>(
        u8"勇者は古い洞窟の奥で錆びた宝箱を見つけた。中には小さな地図と銀の鍵が入っていた。");
}

constexpr int kX = 8, kY = 200;

void Fail(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
    std::fprintf(stderr, "%s\n", why);
}

// The headless engine with the game's screen, started once.
bool StartEngine() {
    static const bool started = [] {
        setenv("QV_PLATFORM", "headless", 1);
        qv::SetLogFolder("");
        if (SetScreenMode(640, 480, 16, 60) != 0 || InitEngine() != 0) return false;
        // Ending the engine closes the fonts, so a leak checker sees nothing left.
        std::atexit([] { EndEngine(); });
        return SetTargetScreen(-2) == 0;
    }();
    return started;
}

int GameFont(int type) {
    static int fonts[4] = {-1, -1, -1, -1};
    if (fonts[type] == -1) fonts[type] = CreateFontToHandle("ＭＳ Ｐ明朝", 18, 20, type, -1, -1, 0, -1, -1);
    return fonts[type];
}

// A checksum of the back buffer, to see that drawing changed it.
uint64_t ScreenSum() {
    const qv::MemImg* screen = qv::BackScreenImage();
    uint64_t sum = 0;
    for (int y = 0; y < screen->height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(screen->pixels + y * screen->body->pitch);
        for (int x = 0; x < screen->width; ++x) sum = sum * 31 + row[x];
    }
    return sum;
}

void EngineLine(benchmark::State& state, int type, bool cold) {
    if (!StartEngine()) return Fail(state, "the engine did not start");
    const int font = GameFont(type);
    if (font == -1) return Fail(state, "the game's font could not be made");
    ClearScreen();
    const uint64_t before = ScreenSum();
    DrawTextToHandle(kX, kY, kLine, 0xFFFF, font, 0, 0);
    if (ScreenSum() == before) return Fail(state, "the engine drew nothing");
    for (auto _ : state) {
        if (cold) qv::ResetGlyphCache(font);
        DrawTextToHandle(kX, kY, kLine, 0xFFFF, font, 0, 0);
        benchmark::ClobberMemory();
    }
    state.counters["width"] = GetDrawTextWidthToHandle(kLine, -1, font, 0);
}

void BM_EngineCached_Type3(benchmark::State& state) { EngineLine(state, FontTypeAntialiasingEdge, false); }
void BM_EngineCached_Type0(benchmark::State& state) { EngineLine(state, FontTypeNormal, false); }
void BM_EngineCold_Type3(benchmark::State& state) { EngineLine(state, FontTypeAntialiasingEdge, true); }
void BM_EngineCold_Type0(benchmark::State& state) { EngineLine(state, FontTypeNormal, true); }

void BM_SdlTtfBlendedBlit(benchmark::State& state) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) return Fail(state, "TTF_Init failed");
    TTF_Font* font = TTF_OpenFont(kFaceFile, kPixelsPerEm);
    if (!font) return Fail(state, "IPAPMincho could not be opened");
    TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    SDL_FillRect(screen, nullptr, 0);
    const SDL_Color white{255, 255, 255, 255};
    SDL_Rect where{kX, kY, 0, 0};
    SDL_Surface* probe = TTF_RenderUTF8_Blended(font, LineUtf8(), white);
    if (!probe || SDL_BlitSurface(probe, nullptr, screen, &where) != 0) {
        SDL_FreeSurface(probe);
        SDL_FreeSurface(screen);
        TTF_CloseFont(font);
        return Fail(state, "SDL_ttf drew nothing");
    }
    state.counters["width"] = probe->w;
    SDL_FreeSurface(probe);
    for (auto _ : state) {
        SDL_Surface* line = TTF_RenderUTF8_Blended(font, LineUtf8(), white);
        where = SDL_Rect{kX, kY, 0, 0};
        SDL_BlitSurface(line, nullptr, screen, &where);
        SDL_FreeSurface(line);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(screen);
    TTF_CloseFont(font);
}

BENCHMARK(BM_EngineCached_Type3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCached_Type0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCold_Type3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCold_Type0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlTtfBlendedBlit)->Unit(benchmark::kMicrosecond);

}  // namespace
