// One frame of Vorlindo's dungeon screen, drawn by the game's own
// DrawFieldScreen in software on the headless platform at 640 × 480 × 16:
// the cave background, the black boxes, the hero, the far view and the wall
// pieces of the view, four lines of Japanese text in the message box in the
// game's font, the two frames and the HP and MP bars. The engine is set up as
// the game sets it up (archive use with the extension "twa", the game's font),
// and the pictures come from the data.twa that the build packs beside the
// programs. A frame is ClearScreen plus DrawFieldScreen; the present is timed
// apart, since its cost is the platform's. The counter "budget%" is the share
// of the 60 Hz frame (16.7 ms) that one iteration takes, in per cent.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "QvLib.h"
#include "core/log.h"
#include "field.h"
#include "messages.h"
#include "render/display.h"
#include "render/mem_image.h"
#include "state.h"

namespace {

using vorlindo::g_game;

constexpr double kFrameSeconds = 1.0 / 60;

// Where the hero stands, and how many wall pieces the view shows there, so that
// a change of the map or of the view tests shows up as a failed benchmark
// rather than as a quietly different picture.
struct Position {
    const char* name;
    vorlindo::FieldPosition where;  // floor, x, y, direction
    int pieces;
};
constexpr Position kPositions[] = {
    // Where every play starts: walls to both sides of the hero's own cell and of the cell ahead.
    {"start", {0, 1, 0, 2}, 6},
    // An open corridor: nothing of the hero's own cell, the way ahead open for two cells.
    {"open_corridor", {1, 1, 3, 0}, 6},
    // Walls on both sides of the hero's own cell, the way ahead open.
    {"walls_both_sides", {0, 1, 1, 2}, 5},
    // A dead end: every one of the twelve pieces, the nearest wall in front covering most of the view.
    {"wall_in_front", {0, 1, 0, 0}, 12},
};

// Four lines of the game's own texts, the fifth line empty.
void PushFourLines() {
    vorlindo::PushMessagePage("壁に何か書いてある", "文字が掠れ上手く読めない▽", "真下から風の音が聞こえる･･",
                              "これ以上進むと引き返せそうに無い", "");
}

void Fail(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
    std::fprintf(stderr, "%s\n", why);
}

bool PicturesLoaded() {
    const vorlindo::FieldPictures& p = g_game.pictures;
    const int32_t all[] = {p.background, p.viewFrame, p.messageFrame, p.farView, p.closedChest, p.openChest,
                     g_game.hero.picture, g_game.font};
    for (int32_t handle : all)
        if (handle <= 0) return false;
    for (int32_t handle : p.bars)
        if (handle <= 0) return false;
    for (int32_t handle : p.view)
        if (handle <= 0) return false;
    return true;
}

// The headless engine set up as the game's entry sets it up, with the field's
// pictures loaded from data.twa and a hero as a play begins. Started once.
bool StartGame() {
    static const bool started = [] {
        setenv("QV_PLATFORM", "headless", 1);
        qv::SetLogFolder("");
        // The game names its files relative to its own folder, where data.twa lies.
        if (chdir(VORLINDO_DATA_FOLDER) != 0) return false;
        if (SetScreenMode(640, 480, 16, 60) != 0 || InitEngine() != 0) return false;
        // Ended at exit, as the game ends it, so that a sanitizer build sees no leak.
        std::atexit([] { EndEngine(); });
        if (SetTargetScreen(-2) != 0) return false;
        SetArchiveUse(1);
        SetArchiveExtension("twa");
        g_game.font = CreateFontToHandle("ＭＳ Ｐ明朝", 18, 20, 3, -1, -1, 0, -1, -1);
        vorlindo::ResetHeroForPlay();
        g_game.hero.hp = 73;  // bars partly filled, as in play
        g_game.hero.mp = 20;
        g_game.hero.picture = LoadGraphFromFile("data\\towa.png", 0);
        vorlindo::LoadFieldPictures();
        vorlindo::CopyInitialMap();
        PushFourLines();
        return PicturesLoaded();
    }();
    return started;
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

// <chrono> cannot be compiled for code page 932 (its "µs" literal), so the
// wall clock is read directly.
double WallSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The share of the 60 Hz frame that one iteration took, in per cent, from
// the wall time of the whole timed loop.
void SetBudgetCounter(benchmark::State& state, double start) {
    if (state.iterations() == 0) return;
    const double seconds = (WallSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["budget%"] = 100 * seconds / kFrameSeconds;
}

// Puts the hero at the position and draws one frame untimed, which also fills
// the glyph cache as the game's first frame would. False when the position
// does not show its pieces or the frame leaves the cleared screen unchanged.
bool PrepareFrame(benchmark::State& state, const Position& position) {
    if (!StartGame()) {
        Fail(state, "the engine did not start or the game's pictures did not load from data.twa");
        return false;
    }
    g_game.position = position.where;
    vorlindo::ViewPiece pieces[vorlindo::kViewPieceCount];
    if (vorlindo::VisibleViewPieces(g_game.position, pieces) != position.pieces) {
        Fail(state, "the view does not show the expected number of wall pieces");
        return false;
    }
    ClearScreen();
    const uint64_t cleared = ScreenSum();
    vorlindo::DrawFieldScreen();
    if (ScreenSum() == cleared) {
        Fail(state, "DrawFieldScreen drew nothing");
        return false;
    }
    state.counters["pieces"] = position.pieces;
    return true;
}

void BM_FieldFrame(benchmark::State& state) {
    const Position& position = kPositions[state.range(0)];
    state.SetLabel(position.name);
    if (!PrepareFrame(state, position)) return;
    const double start = WallSeconds();
    for (auto _ : state) {
        ClearScreen();
        vorlindo::DrawFieldScreen();
        benchmark::ClobberMemory();
    }
    SetBudgetCounter(state, start);
}

// The present of the headless platform: the back buffer copied to the primary
// screen, and the frame kept as the window's picture.
void BM_PresentScreen(benchmark::State& state) {
    if (!PrepareFrame(state, kPositions[0])) return;
    const double start = WallSeconds();
    for (auto _ : state) {
        PresentScreen();
        benchmark::ClobberMemory();
    }
    SetBudgetCounter(state, start);
}

BENCHMARK(BM_FieldFrame)->DenseRange(0, static_cast<int>(std::size(kPositions)) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
