// The software blitters side by side with their peers on one 640 × 480 5:6:5
// screen that the engine, SDL2 and pixman all draw into: an opaque
// full-screen draw against memcpy of the same bytes; 64 × 64 and 256 × 256
// alpha sprites (blend mode 0 with transparency: per-pixel alpha) against
// SDL_BlitSurface with SDL_BLENDMODE_BLEND from ARGB8888 and pixman's OVER
// from premultiplied a8r8g8b8; a colour-keyed sprite against SDL's
// colour-key blit; additive blending (mode 2 at 255) of the alpha sprite
// against SDL's SDL_BLENDMODE_ADD; a 320 × 240 picture stretched to the whole
// screen against SDL_BlitScaled. SDL's RLE acceleration, its counterpart of
// the engine's run tables, is measured beside its plain blits. Every sprite
// benchmark draws the same positions, some clipped at the screen's edges.
// Before timing, each benchmark draws once on a fresh background and
// compares its result loosely with the engine's (rounding differs, the
// picture must not), so that nothing times a draw that draws nothing.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/blit.h"
#include "render/draw_state.h"
#include "render/mem_image.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPositions = 64;          // sprite draws per iteration
constexpr uint16_t kKeyColor = 0xF81F;  // magenta, as sprite sheets key it

using Pixels = std::vector<uint16_t>;

uint16_t To565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// 8-bit channels of a 5:6:5 colour, so that every peer sees the engine's colours.
int Red8(uint16_t c) { return (c >> 11) << 3 | (c >> 13); }
int Green8(uint16_t c) { return ((c >> 5) & 63) << 2 | ((c >> 9) & 3); }
int Blue8(uint16_t c) { return (c & 31) << 3 | ((c >> 2) & 7); }

// A backdrop as a game's: sky gradient, a flat ground band, a textured strip.
uint16_t BackgroundPixel(int x, int y) {
    if (y < kScreenHeight / 2) return To565(40 + x / 8, 80 + y / 3, 200 - y / 4);
    if (y < kScreenHeight * 3 / 4) return To565(60, 110, 40);
    const uint32_t noise = uint32_t(x * 1103515245u + y * 12345u) * 2654435761u;
    return To565(90 + int(noise >> 27), 70 + int(noise >> 26 & 31), 50);
}

// A sprite as game art has it: an opaque body with shading and a stripe, a
// soft edge four pixels wide, a translucent glow below it and fully
// transparent surroundings. Returns the alpha; *color gets the 5:6:5 colour.
int SpritePixel(int x, int y, int size, uint16_t* color) {
    const double c = (size - 1) / 2.0;
    const double radius = size * 0.42;
    const double edge = 4.0;
    const double d = std::hypot(x - c, y - c * 0.9);
    const bool stripe = std::abs(x - y) < size / 16 + 1;
    *color = stripe ? To565(250, 230, 60) : To565(200 - 100 * y / size, 60 + 150 * x / size, 120);
    if (*color == kKeyColor) *color ^= 0x20;
    if (d <= radius - edge) return 255;
    if (d < radius) return int(255 * (radius - d) / edge);
    // The glow: a translucent ellipse under the body.
    const double gx = (x - c) / (size * 0.45), gy = (y - size * 0.85) / (size * 0.12);
    if (gx * gx + gy * gy < 1) {
        *color = To565(255, 200, 120);
        return 112;
    }
    return 0;
}

// Sprite positions spread over the screen; a good share lie partly off it,
// the more so the larger the sprite.
struct Point {
    int x, y;
};
std::vector<Point> Positions(int size) {
    std::vector<Point> points;
    uint32_t seed = 2024;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(range));
    };
    for (int i = 0; i < kPositions; ++i) {
        points.push_back(Point{next(kScreenWidth + size / 2) - size / 4, next(kScreenHeight + size / 2) - size / 4});
    }
    return points;
}

void CheckOk(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "draw_bench: %s\n", what);
        std::abort();
    }
}

// The one screen: an SDL surface whose pixels the engine image and the
// pixman image borrow.
struct Screen {
    SDL_Surface* surface = nullptr;
    pixman_image_t* pixman = nullptr;
    qv::MemImg image;
    qv::MemImg background;  // an engine image of its own, the full-screen source
    Pixels backgroundPixels;

    Screen() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 16, SDL_PIXELFORMAT_RGB565);
        CheckOk(surface && surface->pitch == kScreenWidth * 2, "no screen surface");
        pixman = pixman_image_create_bits(PIXMAN_r5g6b5, kScreenWidth, kScreenHeight,
                                          static_cast<uint32_t*>(surface->pixels), surface->pitch);
        CheckOk(pixman != nullptr, "no pixman screen");
        CheckOk(qv::CreateMemImg(&image, kScreenWidth, kScreenHeight, surface->pitch, 0x10000, qv::kMemImgColor16,
                                 false, false, false, surface->pixels) == 0,
                "no engine screen");
        CheckOk(qv::CreateMemImg(&background, kScreenWidth, kScreenHeight, -1, 0x10000, qv::kMemImgColor16, false,
                                 false, false, nullptr) == 0 &&
                    background.body->pitch == surface->pitch,
                "no background image");
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) backgroundPixels.push_back(BackgroundPixel(x, y));
        }
        std::memcpy(background.pixels, backgroundPixels.data(), Bytes());
    }
    size_t Bytes() const { return backgroundPixels.size() * 2; }
    void Reset() { std::memcpy(surface->pixels, backgroundPixels.data(), Bytes()); }
    Pixels Read() const {
        Pixels out(backgroundPixels.size());
        std::memcpy(out.data(), surface->pixels, Bytes());
        return out;
    }
};

Screen& GetScreen() {
    static Screen screen;
    return screen;
}

// One sprite in every form: engine images with alpha and with a colour key,
// SDL surfaces of both (plain and RLE-accelerated), a premultiplied pixman
// image.
struct Sprite {
    int size = 0;
    std::vector<Point> positions;
    qv::MemImg alpha;  // 5:6:5 with alpha in bits 16-23
    qv::MemImg keyed;  // 5:6:5 keyed on kKeyColor
    SDL_Surface* sdlAlpha = nullptr;
    SDL_Surface* sdlAlphaRle = nullptr;
    SDL_Surface* sdlKeyed = nullptr;
    SDL_Surface* sdlKeyedRle = nullptr;
    std::vector<uint32_t> premultiplied;
    pixman_image_t* pixman = nullptr;

    explicit Sprite(int side) : size(side), positions(Positions(side)) {
        CheckOk(qv::CreateMemImg(&alpha, size, size, -1, 0, qv::kMemImgColor16, false, true, true, nullptr) == 0 &&
                    qv::CreateMemImg(&keyed, size, size, -1, kKeyColor, qv::kMemImgColor16, false, false, true,
                                     nullptr) == 0,
                "no engine sprite");
        sdlAlpha = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
        sdlAlphaRle = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
        sdlKeyed = SDL_CreateRGBSurfaceWithFormat(0, size, size, 16, SDL_PIXELFORMAT_RGB565);
        sdlKeyedRle = SDL_CreateRGBSurfaceWithFormat(0, size, size, 16, SDL_PIXELFORMAT_RGB565);
        CheckOk(sdlAlpha && sdlAlphaRle && sdlKeyed && sdlKeyedRle, "no SDL sprite");
        premultiplied.resize(size_t(size) * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint16_t c;
                const int a = SpritePixel(x, y, size, &c);
                const int r = Red8(c), g = Green8(c), b = Blue8(c);
                const uint32_t argb = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                const uint16_t key = a >= 128 ? c : kKeyColor;
                qv::StorePixel<4>(alpha.pixels + y * alpha.body->pitch + x * 4, uint32_t(a) << 16 | c);
                qv::StorePixel<2>(keyed.pixels + y * keyed.body->pitch + x * 2, key);
                for (SDL_Surface* s : {sdlAlpha, sdlAlphaRle}) {
                    std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, &argb, 4);
                }
                for (SDL_Surface* s : {sdlKeyed, sdlKeyedRle}) {
                    std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 2, &key, 2);
                }
                auto pre = [a](int v) { return uint32_t((v * a + 127) / 255); };
                premultiplied[size_t(y) * size + x] = uint32_t(a) << 24 | pre(r) << 16 | pre(g) << 8 | pre(b);
            }
        }
        // As a loaded sprite has them: run tables (and the premultiplied block) up to date.
        CheckOk(qv::RefreshMemImgAccelerators(&alpha) == 0 && qv::RefreshMemImgAccelerators(&keyed) == 0,
                "no run tables");
        CheckOk(SDL_SetSurfaceBlendMode(sdlAlpha, SDL_BLENDMODE_BLEND) == 0 &&
                    SDL_SetSurfaceBlendMode(sdlAlphaRle, SDL_BLENDMODE_BLEND) == 0 &&
                    SDL_SetSurfaceRLE(sdlAlphaRle, 1) == 0 && SDL_SetColorKey(sdlKeyed, SDL_TRUE, kKeyColor) == 0 &&
                    SDL_SetColorKey(sdlKeyedRle, SDL_TRUE, kKeyColor) == 0 && SDL_SetSurfaceRLE(sdlKeyedRle, 1) == 0,
                "SDL sprite setup failed");
        pixman = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, premultiplied.data(), size * 4);
        CheckOk(pixman != nullptr, "no pixman sprite");
    }
};

const Sprite& GetSprite(int size) {
    static Sprite small(64), large(256);
    return size == 64 ? small : large;
}

// The 320 × 240 picture the stretch benchmarks enlarge to the screen.
struct Picture {
    qv::MemImg image;
    SDL_Surface* surface = nullptr;
    Picture() {
        constexpr int w = kScreenWidth / 2, h = kScreenHeight / 2;
        CheckOk(qv::CreateMemImg(&image, w, h, -1, 0x10000, qv::kMemImgColor16, false, false, false, nullptr) == 0,
                "no picture");
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 16, SDL_PIXELFORMAT_RGB565);
        CheckOk(surface && SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE) == 0, "no picture surface");
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint16_t c = To565(x * 255 / w, y * 255 / h, 255 - (x + y) * 255 / (w + h));
                qv::StorePixel<2>(image.pixels + y * image.body->pitch + x * 2, c);
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 2, &c, 2);
            }
        }
    }
};

const Picture& GetPicture() {
    static Picture picture;
    return picture;
}

// The draw state of a plain blit in the given mode, straight into the
// renderer's state as the drawing calls leave it.
void SetDrawState(int mode, int param) {
    qv::ResetDrawState(kScreenWidth, kScreenHeight);
    qv::Draw().blendMode = mode;
    qv::Draw().blendParam = param;
}

// ---------------------------------------------------------------------------
// The draws. Each covers one iteration: the whole screen or every position.
// ---------------------------------------------------------------------------

void EngineSprites(const Sprite& sprite, const qv::MemImg& image, bool transparent) {
    qv::MemImg* screen = &GetScreen().image;
    for (const Point& p : sprite.positions) qv::DrawMemImg(screen, &image, p.x, p.y, transparent, nullptr);
}

void SdlSprites(const Sprite& sprite, SDL_Surface* surface) {
    SDL_Surface* screen = GetScreen().surface;
    for (const Point& p : sprite.positions) {
        SDL_Rect rect{p.x, p.y, sprite.size, sprite.size};  // SDL clips it in place
        SDL_BlitSurface(surface, nullptr, screen, &rect);
    }
}

void PixmanSprites(const Sprite& sprite) {
    pixman_image_t* screen = GetScreen().pixman;
    for (const Point& p : sprite.positions) {
        pixman_image_composite32(PIXMAN_OP_OVER, sprite.pixman, nullptr, screen, 0, 0, 0, 0, p.x, p.y, sprite.size,
                                 sprite.size);
    }
}

void EngineStretch() {
    const qv::PixelRect whole{0, 0, kScreenWidth, kScreenHeight};
    qv::DrawMemImgExtend(&GetScreen().image, &GetPicture().image, whole, false, nullptr);
}

void SdlStretch() {
    SDL_Rect whole{0, 0, kScreenWidth, kScreenHeight};
    SDL_BlitScaled(GetPicture().surface, nullptr, GetScreen().surface, &whole);
}

// ---------------------------------------------------------------------------
// The look check
// ---------------------------------------------------------------------------

// Within a few steps per channel (twice as many for green's six bits): the
// peers round and weigh alpha their own way.
bool LooksAlike(uint16_t a, uint16_t b, int steps) {
    return std::abs((a >> 11) - (b >> 11)) <= steps && std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 2 * steps &&
           std::abs((a & 31) - (b & 31)) <= steps;
}

constexpr int kSteps = 2;
// The engine's saturating add drops the lowest bits of red and green on
// every pass, and the sprites overlap.
constexpr int kAddSteps = 4;

// Why the draws do not give the same kind of picture on a fresh background,
// or null. The engine must change a fair share of the screen, and the peer
// the same pixels to nearly the same colours.
template <class EngineDraw, class PeerDraw>
const char* CompareDraws(EngineDraw engineDraw, PeerDraw peerDraw, int steps) {
    Screen& screen = GetScreen();
    screen.Reset();
    engineDraw();
    const Pixels engine = screen.Read();
    screen.Reset();
    peerDraw();
    const Pixels peer = screen.Read();
    screen.Reset();
    size_t changed = 0, differing = 0;
    for (size_t i = 0; i < engine.size(); ++i) {
        if (engine[i] != screen.backgroundPixels[i]) ++changed;
        if (!LooksAlike(engine[i], peer[i], steps)) ++differing;
    }
    if (changed < engine.size() / 50) return "the engine's draw leaves the screen (almost) as it was";
    if (differing > changed / 100) return "the peer's picture differs from the engine's";
    return nullptr;
}

// Skips the benchmark with the reason when the draws do not agree.
template <class EngineDraw, class PeerDraw>
bool DrawsAgree(benchmark::State& state, EngineDraw engineDraw, PeerDraw peerDraw, int steps = kSteps) {
    if (const char* why = CompareDraws(engineDraw, peerDraw, steps)) {
        state.SkipWithError(why);
        return false;
    }
    return true;
}

void ScreenItems(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(GetScreen().Bytes()));
}

// ---------------------------------------------------------------------------
// Opaque full screen: mode 0 without transparency is a row copy.
// ---------------------------------------------------------------------------

void EngineFullScreen() {
    qv::DrawMemImg(&GetScreen().image, &GetScreen().background, 0, 0, false, nullptr);
}

void BM_OpaqueScreen_Engine(benchmark::State& state) {
    SetDrawState(qv::kBlendNone, 0);
    Screen& screen = GetScreen();
    std::memset(screen.surface->pixels, 0, screen.Bytes());
    EngineFullScreen();
    if (screen.Read() != screen.backgroundPixels) {
        state.SkipWithError("the full-screen draw does not copy the picture");
        return;
    }
    for (auto _ : state) {
        EngineFullScreen();
        benchmark::ClobberMemory();
    }
    ScreenItems(state);
}
BENCHMARK(BM_OpaqueScreen_Engine);

void BM_OpaqueScreen_Memcpy(benchmark::State& state) {
    Screen& screen = GetScreen();
    for (auto _ : state) {
        std::memcpy(screen.surface->pixels, screen.background.pixels, screen.Bytes());
        benchmark::ClobberMemory();
    }
    ScreenItems(state);
}
BENCHMARK(BM_OpaqueScreen_Memcpy);

// ---------------------------------------------------------------------------
// Alpha sprites: per-pixel alpha, over the screen.
// ---------------------------------------------------------------------------

void SpriteSizes(benchmark::internal::Benchmark* bench) { bench->Arg(64)->Arg(256); }

void SpriteItems(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kPositions); }

template <class Draw>
void RunSprites(benchmark::State& state, Draw draw) {
    GetScreen().Reset();
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
    SpriteItems(state);
}

void BM_AlphaSprite_Engine(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto engine = [&] { EngineSprites(sprite, sprite.alpha, true); };
    if (!DrawsAgree(state, engine, [&] { PixmanSprites(sprite); })) return;
    RunSprites(state, engine);
}
BENCHMARK(BM_AlphaSprite_Engine)->Apply(SpriteSizes);

void BM_AlphaSprite_SDL(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto peer = [&] { SdlSprites(sprite, sprite.sdlAlpha); };
    if (!DrawsAgree(state, [&] { EngineSprites(sprite, sprite.alpha, true); }, peer)) return;
    RunSprites(state, peer);
}
BENCHMARK(BM_AlphaSprite_SDL)->Apply(SpriteSizes);

void BM_AlphaSprite_SDL_RLE(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto peer = [&] { SdlSprites(sprite, sprite.sdlAlphaRle); };
    if (!DrawsAgree(state, [&] { EngineSprites(sprite, sprite.alpha, true); }, peer)) return;
    RunSprites(state, peer);
}
BENCHMARK(BM_AlphaSprite_SDL_RLE)->Apply(SpriteSizes);

void BM_AlphaSprite_Pixman(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto peer = [&] { PixmanSprites(sprite); };
    if (!DrawsAgree(state, [&] { EngineSprites(sprite, sprite.alpha, true); }, peer)) return;
    RunSprites(state, peer);
}
BENCHMARK(BM_AlphaSprite_Pixman)->Apply(SpriteSizes);

// ---------------------------------------------------------------------------
// Colour-keyed sprites.
// ---------------------------------------------------------------------------

void BM_KeyedSprite_Engine(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto engine = [&] { EngineSprites(sprite, sprite.keyed, true); };
    if (!DrawsAgree(state, engine, [&] { SdlSprites(sprite, sprite.sdlKeyed); })) return;
    RunSprites(state, engine);
}
BENCHMARK(BM_KeyedSprite_Engine)->Apply(SpriteSizes);

void BM_KeyedSprite_SDL(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto peer = [&] { SdlSprites(sprite, sprite.sdlKeyed); };
    if (!DrawsAgree(state, [&] { EngineSprites(sprite, sprite.keyed, true); }, peer)) return;
    RunSprites(state, peer);
}
BENCHMARK(BM_KeyedSprite_SDL)->Apply(SpriteSizes);

void BM_KeyedSprite_SDL_RLE(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendNone, 0);
    auto peer = [&] { SdlSprites(sprite, sprite.sdlKeyedRle); };
    if (!DrawsAgree(state, [&] { EngineSprites(sprite, sprite.keyed, true); }, peer)) return;
    RunSprites(state, peer);
}
BENCHMARK(BM_KeyedSprite_SDL_RLE)->Apply(SpriteSizes);

// ---------------------------------------------------------------------------
// Additive blending of the alpha sprite: source × alpha added, saturating.
// ---------------------------------------------------------------------------

void BM_AddSprite_Engine(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendAdd, 255);
    auto engine = [&] { EngineSprites(sprite, sprite.alpha, true); };
    CheckOk(SDL_SetSurfaceBlendMode(sprite.sdlAlpha, SDL_BLENDMODE_ADD) == 0, "no SDL add mode");
    const bool agree = DrawsAgree(state, engine, [&] { SdlSprites(sprite, sprite.sdlAlpha); }, kAddSteps);
    SDL_SetSurfaceBlendMode(sprite.sdlAlpha, SDL_BLENDMODE_BLEND);
    if (!agree) return;
    RunSprites(state, engine);
}
BENCHMARK(BM_AddSprite_Engine)->Apply(SpriteSizes);

void BM_AddSprite_SDL(benchmark::State& state) {
    const Sprite& sprite = GetSprite(int(state.range(0)));
    SetDrawState(qv::kBlendAdd, 255);
    CheckOk(SDL_SetSurfaceBlendMode(sprite.sdlAlpha, SDL_BLENDMODE_ADD) == 0, "no SDL add mode");
    auto peer = [&] { SdlSprites(sprite, sprite.sdlAlpha); };
    if (DrawsAgree(state, [&] { EngineSprites(sprite, sprite.alpha, true); }, peer, kAddSteps)) {
        RunSprites(state, peer);
    }
    SDL_SetSurfaceBlendMode(sprite.sdlAlpha, SDL_BLENDMODE_BLEND);
}
BENCHMARK(BM_AddSprite_SDL)->Apply(SpriteSizes);

// ---------------------------------------------------------------------------
// Stretched: 320 × 240 doubled to the whole screen, opaque.
// ---------------------------------------------------------------------------

void BM_Stretch_Engine(benchmark::State& state) {
    SetDrawState(qv::kBlendNone, 0);
    if (!DrawsAgree(state, EngineStretch, SdlStretch)) return;
    for (auto _ : state) {
        EngineStretch();
        benchmark::ClobberMemory();
    }
    ScreenItems(state);
}
BENCHMARK(BM_Stretch_Engine);

void BM_Stretch_SDL(benchmark::State& state) {
    SetDrawState(qv::kBlendNone, 0);
    if (!DrawsAgree(state, EngineStretch, SdlStretch)) return;
    for (auto _ : state) {
        SdlStretch();
        benchmark::ClobberMemory();
    }
    ScreenItems(state);
}
BENCHMARK(BM_Stretch_SDL);

}  // namespace
