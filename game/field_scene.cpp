// The dungeon field: a two-floor map of 4 × 4 cells walked one cell per key
// press. Turning or stepping may start a field event; a step onto a plain
// cell may start a battle.
#include <cstring>

#include "QvLib.h"
#include "battle.h"
#include "field_events.h"
#include "field.h"
#include "messages.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

namespace {

constexpr int kFloors = 2;
constexpr int kSide = 4;
constexpr int kKeyDelayFrames = 10;  // a held key acts once in this many frames
constexpr int kEncounterAbove = 90;  // a roll of 0-100 above this starts a battle
// The bump is told after the frame's drawing, and the box is emptied before
// the next frame draws it: it stays this many frames, or until the hero turns
// or steps, so that the player can read it.
constexpr int kBumpPageFrames = 45;

// [floor][y][x]; the outer border of each floor is closed.
constexpr uint32_t kInitialMap[kFloors][kSide][kSide] = {
    {
        {258, 148, 6, 264},
        {260, 5, 7, 12},
        {5, 7, 9, 5},
        {3, 9, 258, 9},
    },
    {
        {260, 4, 6, 12},
        {3, 133, 5, 5},
        {4, 5, 257, 5},
        {3, 11, 266, 9},
    },
};

constexpr int kStepX[4] = {0, 1, 0, -1};
constexpr int kStepY[4] = {-1, 0, 1, 0};

void StartField() {
    LoadFieldPictures();
    CopyInitialMap();
    if (!g_game.fieldStarted) {
        g_game.position = FieldPosition{0, 1, 0, 2};
        g_game.fieldStarted = true;
    }
}

// Runs the events of the cell the hero has just stepped onto, then rolls for
// an encounter when the cell has none.
Outcome AfterStep() {
    const FieldPosition& position = g_game.position;
    if (CellUnderHero() & FacingEventBit(position.direction)) {
        const Outcome outcome = RunFacingEvent();
        if (outcome != Outcome::Return) return outcome;
    }
    if (CellUnderHero() & kCellEventBit) {
        const Outcome outcome = RunCellEvent();
        if (outcome != Outcome::Return) return outcome;
    }
    if (CellUnderHero() & (FacingEventBit(position.direction) | kCellEventBit)) return Outcome::Return;
    if (RandomUpTo(100) > kEncounterAbove) return RunBattle();
    return Outcome::Return;
}

// The first held key of right, left, down and up acts: one action a frame.
Outcome ActOnKeys(int& keyDelay, int& bumpFrames) {
    FieldPosition& position = g_game.position;
    int turn = 0;
    if (IsKeyDown(kKeyRight)) {
        turn = 1;
    } else if (IsKeyDown(kKeyLeft)) {
        turn = 3;
    } else if (IsKeyDown(kKeyDown)) {
        turn = 2;
    }
    if (turn != 0) {
        bumpFrames = 0;
        position.direction = (position.direction + turn) % 4;
        if (CellUnderHero() & FacingEventBit(position.direction)) {
            const Outcome outcome = RunFacingEvent();
            if (outcome != Outcome::Return) return outcome;
        }
        keyDelay += kKeyDelayFrames;
        return Outcome::Return;
    }
    if (!IsKeyDown(kKeyUp)) return Outcome::Return;
    keyDelay += kKeyDelayFrames;
    if (!(CellUnderHero() & OpenBit(position.direction))) {
        PushMessagePage("どーん！", "壁に激突した…。", "", "", "");
        bumpFrames = kBumpPageFrames;
        return Outcome::Return;
    }
    bumpFrames = 0;
    position.x += kStepX[position.direction];
    position.y += kStepY[position.direction];
    return AfterStep();
}

}  // namespace

void CopyInitialMap() {
    static_assert(sizeof g_game.map == sizeof kInitialMap);
    std::memcpy(g_game.map, kInitialMap, sizeof kInitialMap);
}

uint32_t CellAt(int floor, int x, int y) {
    if (floor < 0 || floor >= kFloors || x < 0 || x >= kSide || y < 0 || y >= kSide) return 0;
    return g_game.map[floor][y][x];
}

uint32_t CellUnderHero() {
    const FieldPosition& position = g_game.position;
    return CellAt(position.floor, position.x, position.y);
}

void RunFieldScene() {
    StartField();
    int keyDelay = 0;
    int bumpFrames = 0;
    while (PumpMessages() == 0 && ClearScreen() == 0) {
        if (keyDelay > 0) keyDelay -= 1;
        if (bumpFrames > 0) bumpFrames -= 1;
        else if (!VisiblePageIsEmpty()) ClearMessagePage();
        DrawFieldScreen();
        if (keyDelay == 0) {
            const Outcome outcome = ActOnKeys(keyDelay, bumpFrames);
            if (outcome == Outcome::Resume) keyDelay = 0;
            // The rest of the frame is dropped; after a Quit the pump decides.
            if (outcome != Outcome::Return) continue;
        }
        PresentScreen();
    }
}

}  // namespace vorlindo
