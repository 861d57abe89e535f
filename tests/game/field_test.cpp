// The field: the map, the view's wall tests, the bars and the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field.h"
#include "game_fixture.h"
#include "messages.h"
#include "scenes.h"
#include "state.h"

using vorlindo::g_game;
using vorlindo::ViewPiece;

class FieldScene : public gametest::GameScene {};

TEST(RelativeCell, TurnsTheHerosOffsetsByTheDirection) {
    for (int right = -3; right <= 3; ++right) {
        for (int back = -3; back <= 3; ++back) {
            const int expected[4][2] = {{right, back}, {-back, right}, {-right, -back}, {back, -right}};
            for (int direction = 0; direction < 4; ++direction) {
                const vorlindo::CellOffset offset = vorlindo::RelativeCell(right, back, direction);
                EXPECT_EQ(offset.x, expected[direction][0]) << right << "," << back << " dir " << direction;
                EXPECT_EQ(offset.y, expected[direction][1]) << right << "," << back << " dir " << direction;
            }
        }
    }
}

TEST(FieldMap, CellsOffTheFloorReadAsClosedWithoutEvents) {
    vorlindo::CopyInitialMap();
    struct Case {
        int floor, x, y;
        uint32_t cell;
    };
    const Case cases[] = {
        {0, 0, 0, 258}, {0, 1, 0, 148}, {0, 3, 3, 9}, {1, 2, 2, 257}, {1, 1, 1, 133}, {1, 2, 3, 266},
        {0, -1, 0, 0},  {0, 4, 0, 0},   {0, 0, -1, 0}, {0, 0, 4, 0},  {2, 0, 0, 0},   {-1, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vorlindo::CellAt(c.floor, c.x, c.y), c.cell) << c.floor << c.x << c.y;
}

TEST(FieldMap, EveryFloorIsClosedAtItsBorder) {
    vorlindo::CopyInitialMap();
    for (int floor = 0; floor < 2; ++floor) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(vorlindo::CellAt(floor, i, 0) & vorlindo::OpenBit(0));
            EXPECT_FALSE(vorlindo::CellAt(floor, 3, i) & vorlindo::OpenBit(1));
            EXPECT_FALSE(vorlindo::CellAt(floor, i, 3) & vorlindo::OpenBit(2));
            EXPECT_FALSE(vorlindo::CellAt(floor, 0, i) & vorlindo::OpenBit(3));
        }
    }
}

TEST(FieldView, DrawsTheClosedWallsFarOnesFirst) {
    vorlindo::CopyInitialMap();
    using namespace vorlindo;
    struct Case {
        FieldPosition position;
        std::vector<ViewPiece> pieces;
    };
    const Case cases[] = {
        // The start: floor 0 (1, 0) facing south down an open corridor.
        {{0, 1, 0, 2}, {kC1, kB2, kD2, kE2, kA3, kC3}},
        // Facing the map's edge: every test finds a wall, the hero's own last.
        {{0, 1, 0, 0}, {kA1, kB1, kC1, kD1, kA2, kB2, kC2, kD2, kE2, kA3, kB3, kC3}},
        // Floor 1 (1, 2) facing north, towards the door's cell.
        {{1, 1, 2, 0}, {kB1, kC1, kA2, kB2, kD2, kA3, kC3}},
        // Floor 1 (2, 2) facing west: the chest cell's own wall.
        {{1, 2, 2, 3}, {kC1, kD1, kC2, kE2, kA3, kB3}},
    };
    for (const Case& c : cases) {
        ViewPiece pieces[kViewPieceCount];
        const int count = VisibleViewPieces(c.position, pieces);
        EXPECT_EQ(std::vector<ViewPiece>(pieces, pieces + count), c.pieces) << c.position.direction;
    }
}

TEST(FieldView, BarsAreAQuarterThousandPixelsAtFull) {
    struct Case {
        int value, maximum, width;
    };
    const Case cases[] = {{0, 100, 0}, {100, 100, 250}, {82, 100, 205}, {55, 110, 125}, {1, 3, 83}, {5, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(vorlindo::BarWidth(c.value, c.maximum), c.width) << c.value;
}

namespace {

// A seed whose first roll of 0-100 does (or does not) start a battle.
uint32_t SeedWhoseFirstRoll(bool startsABattle) {
    for (uint32_t seed = 1;; ++seed) {
        SeedRandom(seed);
        if ((RandomUpTo(100) > 90) == startsABattle) {
            SeedRandom(seed);
            return seed;
        }
    }
}

void PlaceHero(vorlindo::FieldPosition position) {
    g_game.fieldStarted = true;
    g_game.position = position;
}

}  // namespace

TEST_F(FieldScene, StartsAtTheFirstFloorsSecondCellFacingSouth) {
    Script("2 close\n");
    vorlindo::RunFieldScene();
    EXPECT_TRUE(g_game.fieldStarted);
    EXPECT_EQ(g_game.position.floor, 0);
    EXPECT_EQ(g_game.position.x, 1);
    EXPECT_EQ(g_game.position.y, 0);
    EXPECT_EQ(g_game.position.direction, 2);
    EXPECT_EQ(qv::headless::PresentedFrames(), 2);
}

TEST_F(FieldScene, StepSouthFromTheStartWithoutEncounterReachesTheNextCell) {
    SeedWhoseFirstRoll(false);
    Script("0 key UP down\n1 key UP up\n5 close\n");
    vorlindo::RunFieldScene();
    EXPECT_EQ(g_game.position.x, 1);
    EXPECT_EQ(g_game.position.y, 1);
    EXPECT_TRUE(g_game.enemy.name.empty());
    EXPECT_EQ(qv::headless::PresentedFrames(), 5);
}

TEST_F(FieldScene, StepOntoAPlainCellStartsABattleWhenTheRollIsAboveNinety) {
    SeedWhoseFirstRoll(true);
    Script("0 key UP down\n1 key UP up\n5 close\n");
    vorlindo::RunFieldScene();
    EXPECT_EQ(g_game.position.y, 1);
    EXPECT_EQ(g_game.enemy.name, "鉄扇　朧月");
    EXPECT_EQ(g_game.overlayPicture, g_game.enemy.picture);  // the battle was still on at the close
}

TEST_F(FieldScene, TurningLeftAtTheStartFacesEastWithoutAnEvent) {
    Script("0 key LEFT down\n1 key LEFT up\n4 close\n");
    vorlindo::RunFieldScene();
    EXPECT_EQ(g_game.position.direction, 1);
    EXPECT_EQ(qv::headless::PresentedFrames(), 4);
    EXPECT_TRUE(vorlindo::VisiblePageIsEmpty());
}

// At the start, turning to face north or west starts that side's event at once.
TEST_F(FieldScene, TurningTowardsAnEventSideStartsItAtOnce) {
    struct Case {
        const char* key;
        int direction;
        const char* firstLine;
    };
    const Case cases[] = {{"DOWN", 0, "壁に何か書いてある"}, {"RIGHT", 3, "自宅だ"}};
    bool first = true;
    for (const Case& c : cases) {
        if (!first) SetUp();
        first = false;
        Script(std::string("0 key ") + c.key + " down\n1 key " + c.key + " up\n4 close\n");
        vorlindo::RunFieldScene();
        EXPECT_EQ(g_game.position.direction, c.direction) << c.key;
        EXPECT_EQ(g_game.history.lines[25], c.firstLine) << c.key;
        TearDown();
    }
}

// Against a wall the bump comes in the frames where the key delay has run
// out: frames 1, 11, 21, ...; its page stays up while the wall is pushed.
TEST_F(FieldScene, HoldingUpAgainstAWallBumpsEveryTenFrames) {
    for (int lastFrame : {9, 12, 21}) {
        if (lastFrame != 9) SetUp();
        SeedWhoseFirstRoll(true);
        PlaceHero({0, 1, 0, 1});
        Script("0 key UP down\n" + std::to_string(lastFrame) + " close\n");
        vorlindo::RunFieldScene();
        EXPECT_EQ(g_game.history.lines[25], "どーん！") << lastFrame;
        EXPECT_EQ(g_game.history.lines[26], "壁に激突した…。") << lastFrame;
        EXPECT_EQ(g_game.position.x, 1);
        EXPECT_TRUE(g_game.enemy.name.empty());  // no encounter after a bump
        TearDown();
    }
}

// One bump is told for three quarters of a second, or until the hero turns.
TEST_F(FieldScene, ABumpStaysOnScreenLongEnoughToReadUnlessTheHeroTurns) {
    const struct {
        const char* name;
        std::string script;
        bool shown;
    } cases[] = {
        {"read", "0 key UP down\n1 key UP up\n40 close\n", true},
        {"gone", "0 key UP down\n1 key UP up\n60 close\n", false},
        {"turned away", "0 key UP down\n1 key UP up\n12 key RIGHT down\n13 key RIGHT up\n20 close\n", false},
    };
    bool first = true;
    for (const auto& c : cases) {
        if (!first) SetUp();
        first = false;
        SeedWhoseFirstRoll(true);
        PlaceHero({0, 1, 0, 1});
        Script(c.script);
        vorlindo::RunFieldScene();
        EXPECT_EQ(g_game.history.lines[25] == "どーん！", c.shown) << c.name;
        TearDown();
    }
}

TEST_F(FieldScene, StepOntoACellEventRollsNoEncounter) {
    const uint32_t seed = SeedWhoseFirstRoll(true);
    PlaceHero({0, 0, 2, 0});
    Script("0 key UP down\n0 key Z down\n1 key UP up\n6 close\n");
    vorlindo::RunFieldScene();
    EXPECT_EQ(g_game.position.y, 1);
    EXPECT_TRUE(g_game.enemy.name.empty());
    const int nextRoll = RandomUpTo(100);
    SeedRandom(seed);
    EXPECT_EQ(nextRoll, RandomUpTo(100));  // the roll was never drawn
}

// The pit drops the hero onto a plain cell of floor 1, and the roll follows.
TEST_F(FieldScene, FallingIntoThePitLandsOnTheSecondFloorAndMayMeetAnEnemy) {
    SeedWhoseFirstRoll(true);
    PlaceHero({0, 2, 0, 1});
    Script("0 key UP down\n0 key Z down\n1 key UP up\n300 close\n");
    vorlindo::RunFieldScene();
    EXPECT_EQ(g_game.position.floor, 1);
    EXPECT_EQ(g_game.position.x, 3);
    EXPECT_EQ(g_game.position.y, 0);
    EXPECT_EQ(g_game.position.direction, 1);
    EXPECT_EQ(g_game.hero.experience, 30);  // the battle was fought and won with the held Z
}
