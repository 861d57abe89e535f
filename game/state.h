// All of the game's state: plain globals that every scene reads and writes.
// Nothing is saved; the state lives as long as the program runs.
#pragma once

#include <cstdint>
#include <string>

namespace vorlindo {

// One layout for the hero and the enemy.
struct Character {
    int32_t level = 0;
    std::string name;
    int32_t maxHp = 0;
    int32_t hp = 0;
    int32_t maxMp = 0;
    int32_t mp = 0;
    int32_t attack = 0;
    int32_t defence = 0;
    int32_t speed = 0;
    int32_t escape = 0;
    int32_t picture = 0;          // graphic handle
    int32_t defeatPicture = 0;    // graphic handle (enemy only)
    int32_t experience = 0;       // hero: total gained; enemy: points awarded when defeated
    int32_t nextLevelExperience = 0;
    int32_t turnGauge = 0;
};

struct FieldPosition {
    int32_t floor = 0;      // 0-1
    int32_t x = 0;          // 0-3, grows to the east
    int32_t y = 0;          // 0-3, grows to the south
    int32_t direction = 0;  // 0 north, 1 east, 2 south, 3 west
};

// Thirty lines; 25-29 are the five lines of the message box, 0-24 keep the
// five pages before it.
struct MessageHistory {
    static constexpr int kLines = 30;
    static constexpr int kPageLines = 5;
    std::string lines[kLines];
};

// Engine key codes the game reads.
constexpr int kKeyZ = 44;
constexpr int kKeyUp = 200;
constexpr int kKeyLeft = 203;
constexpr int kKeyRight = 205;
constexpr int kKeyDown = 208;

// The pictures the field loads when it starts; 0 until then.
struct FieldPictures {
    int32_t background = 0;
    int32_t viewFrame = 0;
    int32_t messageFrame = 0;
    int32_t farView = 0;
    int32_t closedChest = 0;
    int32_t openChest = 0;
    int32_t bars[4] = {};        // HP back, MP back, HP fill, MP fill
    int32_t viewSources[3] = {}; // the walls two steps away, one step away and of the hero's own cell
    int32_t view[12] = {};       // the wall pieces, by ViewPiece
};

struct GameState {
    Character hero;
    Character enemy;
    FieldPosition position;
    bool fieldStarted = false;
    int32_t doorKey = 0;
    std::string homeReply;
    int32_t overlayPicture = 0;
    std::string actionName;
    int32_t commandChoice = 0;
    int32_t messageWait = 10;
    int32_t messageWaitThreshold = 80;
    MessageHistory history;
    char keyState[256] = {};
    int32_t font = 0;
    uint32_t map[2][4][4] = {};  // the working map: [floor][y][x]
    FieldPictures pictures;
    int32_t homePicture = 0;     // loaded at the first visit home
};

extern GameState g_game;

// A key held in the key-state array as last read.
inline bool KeyHeld(int keyCode) { return g_game.keyState[keyCode] != 0; }

// The hero as every play starts: level 1, "とわ", full HP and MP.
void ResetHeroForPlay();

}  // namespace vorlindo
