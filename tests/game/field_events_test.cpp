// The field events, each run at its place with a scripted player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_events.h"
#include "game_fixture.h"
#include "messages.h"
#include "scenes.h"
#include "state.h"

using vorlindo::FieldPosition;
using vorlindo::g_game;
using vorlindo::Outcome;

// Adds nothing to GameScene, so each test starts on a fresh headless engine with a new GameState
// and the hero reset as a play begins.
class EventScene : public gametest::GameScene {};

namespace {

// Z held from frame 0; in events that ask a question it takes the answer that is already chosen.
constexpr const char* kZ = "0 key Z down\n";
// RIGHT in the same frame moves the answer off the first choice before Z takes it, which every
// case using it treats as declining.
constexpr const char* kNoThenZ = "0 key RIGHT down\n0 key Z down\n";

struct EventCase {
    const char* name;
    bool facing;  // a facing event, else a cell event
    FieldPosition at;
    int doorKey;
    const char* script;
    Outcome outcome;
    FieldPosition after;
    int doorKeyAfter;
    // Frames the headless platform presented during the event; with Z held from the start most
    // events end before their first present, and the chest's 2 comes from Z only counting from its
    // second frame.
    int presented;
    const char* firstLine;  // the visible page's first line afterwards
};

// Places are {floor, x, y, direction}. Example: the door with the key, going on, moves {1, 1, 1,
// 3} to {1, 0, 1, 3}, one cell west; the stairs down keep {2, 3, 2} but go from floor 0 to floor
// 1.
const EventCase kCases[] = {
    {"writing, dismissed before it is drawn", true, {0, 1, 0, 0}, 0, kZ, Outcome::Return, {0, 1, 0, 0}, 0, 0, ""},
    {"home, declined", true, {0, 1, 0, 3}, 0, kNoThenZ, Outcome::Return, {0, 1, 0, 3}, 0, 0, "自宅だ"},
    {"door without the key", true, {1, 1, 1, 3}, 0, kZ, Outcome::Resume, {1, 1, 1, 3}, 0, 0, "ドアがある"},
    {"door with the key, go on", true, {1, 1, 1, 3}, 1, kZ, Outcome::Resume, {1, 0, 1, 3}, 1, 0,
     "鍵を使い、扉が開いた"},
    {"door with the key, stay", true, {1, 1, 1, 3}, 1, kNoThenZ, Outcome::Return, {1, 1, 1, 3}, 1, 0,
     "鍵を使い、扉が開いた"},
    {"no facing event this way", true, {0, 1, 0, 2}, 0, kZ, Outcome::Return, {0, 1, 0, 2}, 0, 0, ""},
    {"stairs down, taken", false, {0, 2, 3, 2}, 0, kZ, Outcome::Resume, {1, 2, 3, 2}, 0, 0, "階段だ"},
    {"stairs down, not taken", false, {0, 2, 3, 2}, 0, kNoThenZ, Outcome::Return, {0, 2, 3, 2}, 0, 0, "階段だ"},
    {"stairs up, taken", false, {1, 2, 3, 1}, 0, kZ, Outcome::Resume, {0, 2, 3, 1}, 0, 0, "階段だ"},
    {"chest, opened: Z counts from its second frame", false, {1, 2, 2, 2}, 0, kZ, Outcome::Resume,
     {1, 2, 2, 2}, 1, 2, "扉のカギを手に入れた▽"},
    {"chest, left shut", false, {1, 2, 2, 2}, 0, kNoThenZ, Outcome::Return, {1, 2, 2, 2}, 0, 0, "宝箱がある"},
    {"chest, already empty", false, {1, 2, 2, 2}, 1, kZ, Outcome::Resume, {1, 2, 2, 2}, 1, 0, "箱は空いている"},
    {"hint", false, {0, 0, 1, 0}, 0, kZ, Outcome::Resume, {0, 0, 1, 0}, 0, 0, "真下から風の音が聞こえる･･"},
    {"pit", false, {0, 3, 0, 1}, 0, kZ, Outcome::Return, {1, 3, 0, 1}, 0, 0, "落とし穴だ！"},
    {"point of no return, turned back", false, {1, 0, 0, 0}, 1, kNoThenZ, Outcome::Return, {1, 0, 0, 0}, 1, 0,
     "これ以上進むと引き返せそうに無い"},
    {"home cell, no event", false, {0, 0, 0, 1}, 0, kZ, Outcome::Return, {0, 0, 0, 1}, 0, 0, ""},
};

// Compares direction too, so a hero who only turned on the same cell does not count as the same
// place.
bool SamePlace(const FieldPosition& a, const FieldPosition& b) {
    return a.floor == b.floor && a.x == b.x && a.y == b.y && a.direction == b.direction;
}

}  // namespace

// gtest's own SetUp serves the first case and each case ends with TearDown, so every later case
// calls SetUp itself to get a fresh engine and state.
TEST_F(EventScene, EveryEventEndsAsItsPageAndAnswerSay) {
    bool first = true;
    for (const EventCase& c : kCases) {
        if (!first) SetUp();
        first = false;
        g_game.position = c.at;
        g_game.doorKey = c.doorKey;
        Script(c.script);
        // The case's facing flag picks the runner for the event in front of the hero or the one on
        // his cell.
        const Outcome outcome = c.facing ? vorlindo::RunFacingEvent() : vorlindo::RunCellEvent();
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_TRUE(SamePlace(g_game.position, c.after)) << c.name;
        EXPECT_EQ(g_game.doorKey, c.doorKeyAfter) << c.name;
        EXPECT_EQ(qv::headless::PresentedFrames(), c.presented) << c.name;
        EXPECT_EQ(g_game.history.lines[25], c.firstLine) << c.name;
        TearDown();
    }
}

// The door key stays with the process: a new play keeps it.
TEST_F(EventScene, TheDoorKeySurvivesANewPlay) {
    // The chest cell on floor 1; opening it sets doorKey to 1, and ResetHeroForPlay must leave
    // that value alone.
    g_game.position = {1, 2, 2, 2};
    Script(kZ);
    ASSERT_EQ(vorlindo::RunCellEvent(), Outcome::Resume);
    vorlindo::ResetHeroForPlay();
    EXPECT_EQ(g_game.doorKey, 1);
}

TEST_F(EventScene, GoingPastThePointOfNoReturnEndsTheProgramAtTheClosingClick) {
    g_game.position = {1, 0, 0, 0};
    // The click at frame 3 ends the program, so the close at frame 100 is never reached.
    Script("0 key Z down\n3 button left down\n100 close\n");
    EXPECT_EQ(vorlindo::RunCellEvent(), Outcome::Quit);
    EXPECT_EQ(qv::headless::PresentedFrames(), 3);  // the click's frame ends the program before its present
    EXPECT_TRUE(ProgramEnding());
}

TEST_F(EventScene, ClosingTheWindowDuringAnEventEndsIt) {
    g_game.position = {0, 0, 1, 0};
    // The hint cell with no key pressed, so its page waits until the close at frame 4.
    Script("4 close\n");
    EXPECT_EQ(vorlindo::RunCellEvent(), Outcome::Quit);
    EXPECT_EQ(qv::headless::PresentedFrames(), 4);
    EXPECT_TRUE(ProgramEnding());
}

// Z at home counts from the hundredth frame on; the frame that takes it is
// not presented.
TEST_F(EventScene, RestingRestoresTheGrownMaximaAndLetsTheHeroOutAfterAHundredFrames) {
    // Maxima as after one level-up, so the rest has to fill HP and MP to these values and not to
    // the start values of 100 and 50.
    g_game.hero.maxHp = 110;
    g_game.hero.hp = 3;
    g_game.hero.maxMp = 55;
    g_game.hero.mp = 0;
    g_game.position = {0, 1, 0, 3};
    Script(kZ);
    EXPECT_EQ(vorlindo::RunFacingEvent(), Outcome::Resume);
    EXPECT_EQ(g_game.hero.hp, 110);
    EXPECT_EQ(g_game.hero.mp, 55);
    EXPECT_TRUE(SamePlace(g_game.position, {0, 1, 0, 1}));
    EXPECT_EQ(qv::headless::PresentedFrames(), 99);
    EXPECT_EQ(g_game.history.lines[25], "疲れが取れた気がする。");
    EXPECT_TRUE(g_game.homeReply.empty());
}

TEST_F(EventScene, DecliningToGoOutLeavesTheSleepyReplyForEveryLaterVisit) {
    // RIGHT held from frame 0 moves the answer to declining; the reply is stored in homeReply and
    // shown on the page's fourth line.
    Script("0 key Z down\n0 key RIGHT down\n150 key RIGHT up\n151 key LEFT down\n");
    EXPECT_EQ(vorlindo::RestAtHome(), Outcome::Resume);
    EXPECT_EQ(g_game.homeReply, "ねむい・・");
    EXPECT_EQ(g_game.history.lines[28], "ねむい・・");
    EXPECT_EQ(qv::headless::PresentedFrames(), 151);

    // The next visit, Z and left still held.
    EXPECT_EQ(vorlindo::RestAtHome(), Outcome::Resume);
    // No new script for this visit: the keys from the first script are still held, and the stored
    // reply appears again.
    EXPECT_EQ(g_game.history.lines[28], "ねむい・・");
}

// The stairs down draw a small green mark in the screen's corner while "はい"
// is chosen.
TEST_F(EventScene, StairsDownMarkTheCornerWhileYesIsChosen) {
    for (bool yes : {true, false}) {
        if (!yes) SetUp();
        g_game.position = {0, 2, 3, 2};
        // Z at frame 2 lets at least one frame be presented, so LastFrame has a picture to read.
        Script(std::string(yes ? "" : "0 key RIGHT down\n") + "2 key Z down\n");
        EXPECT_NE(vorlindo::RunCellEvent(), Outcome::Quit);
        int width = 0, height = 0;
        std::vector<uint32_t> frame;
        ASSERT_TRUE(qv::headless::LastFrame(width, height, frame));
        // The pixel at row 6, column 5, in the top-left corner of the frame.
        const uint32_t corner = frame[6 * width + 5];
        // The mark counts as green when the green byte is at least 0xF0 and the red and blue bytes
        // are zero.
        EXPECT_EQ((corner & 0xFF00) >= 0xF000 && (corner & 0xFF00FF) == 0, yes);
        TearDown();
    }
}
