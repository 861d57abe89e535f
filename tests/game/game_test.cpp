// The game's state and its entry function, run on the headless platform.
#include <gtest/gtest.h>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "engine_fixture.h"
#include "platform/headless/headless.h"
#include "scenes.h"
#include "state.h"
#include "test_support.h"

using vorlindo::g_game;

TEST(GameState, StartsWithTheDocumentedValues) {
    vorlindo::GameState fresh;
    EXPECT_EQ(fresh.messageWait, 10);
    EXPECT_EQ(fresh.messageWaitThreshold, 80);
    EXPECT_EQ(fresh.doorKey, 0);
    EXPECT_EQ(fresh.commandChoice, 0);
    EXPECT_EQ(fresh.overlayPicture, 0);
    EXPECT_TRUE(fresh.homeReply.empty());
    EXPECT_FALSE(fresh.fieldStarted);
    for (const std::string& line : fresh.history.lines) EXPECT_TRUE(line.empty());
}

TEST(GameState, ResetHeroForPlayRestoresTheHeroOnly) {
    g_game.hero.level = 7;
    g_game.hero.hp = 0;
    g_game.hero.experience = 345;
    g_game.hero.nextLevelExperience = 100;
    g_game.hero.picture = 12;
    g_game.position = vorlindo::FieldPosition{1, 3, 2, 1};
    g_game.doorKey = 1;
    g_game.history.lines[29] = std::string(1, 'x');  // not = "x": a false -Wrestrict in g++ 12

    vorlindo::ResetHeroForPlay();

    const vorlindo::Character& h = g_game.hero;
    EXPECT_EQ(h.level, 1);
    EXPECT_EQ(h.name, "とわ");
    EXPECT_EQ(h.maxHp, 100);
    EXPECT_EQ(h.hp, 100);
    EXPECT_EQ(h.maxMp, 50);
    EXPECT_EQ(h.mp, 50);
    EXPECT_EQ(h.attack, 50);
    EXPECT_EQ(h.defence, 50);
    EXPECT_EQ(h.speed, 50);
    EXPECT_EQ(h.escape, 50);
    EXPECT_EQ(h.experience, 0);
    EXPECT_EQ(h.nextLevelExperience, 50);
    EXPECT_EQ(h.turnGauge, 50);
    EXPECT_EQ(h.picture, 12);  // the picture is loaded by the play loop
    EXPECT_EQ(g_game.position.floor, 1);
    EXPECT_EQ(g_game.position.x, 3);
    EXPECT_EQ(g_game.doorKey, 1);
    EXPECT_EQ(g_game.history.lines[29], "x");
}

// The game run as a player's session: every run carries an event script
// that ends it, since a scene runs until the program must end.
class GameEntry : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::UseFreshHeadlessEngine();
        vorlindo::g_game = vorlindo::GameState{};  // as a new process has it
        vorlindo::RegisterGameResources();
    }

    static std::string Log() { return qvtest::ReadFile("Log.txt"); }

    // Each scene names its pictures in the log: the test folder has none.
    static size_t TimesNamed(const std::string& log, const std::string& picture) {
        size_t count = 0;
        for (size_t at = log.find(picture); at != std::string::npos; at = log.find(picture, at + 1)) ++count;
        return count;
    }

    // The user's close comes before engine end; engine end closes the window
    // itself after it has ended input.
    static bool UserClosedTheWindow(const std::string& log) {
        const size_t close = log.find("ウインドウを閉じようとしています");
        const size_t inputEnded = log.find("DirectInput 関連の終了処理");
        return close != std::string::npos && inputEnded != std::string::npos && close < inputEnded;
    }

    qvtest::TempDir dir;
};

TEST_F(GameEntry, ClosingTheWindowAtOnceEndsTheGameCleanlyWithZero) {
    const int blocks = GetAllocationCount();
    ASSERT_TRUE(qv::headless::LoadEventScript("0 close\n", nullptr));
    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
    EXPECT_FALSE(qv::headless::WindowExists());
    EXPECT_EQ(qv::headless::WindowTitle(), "Vorlindo");
    EXPECT_EQ(qv::headless::IconWidth(), 32);
    EXPECT_EQ(qv::headless::PresentedFrames(), 0);
    const std::string log = Log();
    EXPECT_TRUE(UserClosedTheWindow(log));
    EXPECT_EQ(TimesNamed(log, "ウインドウを閉じようとしています"), 1u);
    EXPECT_EQ(TimesNamed(log, "data\\towa.png"), 0u);
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
    EXPECT_EQ(GetAllocationCount(), blocks);
}

// The second title entry ends the program through engine end at the frame of
// the click; the close scripted long after never comes.
TEST_F(GameEntry, ChoosingTheSecondTitleEntryEndsTheGameAtTheClick) {
    ASSERT_TRUE(qv::headless::LoadEventScript("0 mouse 100 325\n2 button left down\n600 close\n", nullptr));
    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
    EXPECT_EQ(qv::headless::PresentedFrames(), 2);  // the click's frame ends the game before its present
    const std::string log = Log();
    EXPECT_FALSE(UserClosedTheWindow(log));
    EXPECT_EQ(TimesNamed(log, "data\\towa.png"), 1u);
    EXPECT_EQ(TimesNamed(log, "data\\title.png"), 3u);  // frames 0, 1 and the click's
    EXPECT_EQ(TimesNamed(log, "data\\name.png"), 0u);
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
}

// The first entry leads to name entry; closing the window there ends the game.
TEST_F(GameEntry, ClosingTheWindowDuringNameEntryEndsTheGameWithZero) {
    ASSERT_TRUE(qv::headless::LoadEventScript(
        "0 mouse 100 225\n3 button left down\n4 button left up\n20 close\n", nullptr));
    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
    const std::string log = Log();
    EXPECT_TRUE(UserClosedTheWindow(log));
    EXPECT_EQ(TimesNamed(log, "data\\title.png"), 4u);  // frames 0-2 and the click's
    EXPECT_EQ(TimesNamed(log, "data\\name.png"), 1u);
    EXPECT_EQ(TimesNamed(log, "data\\name2.png"), 1u);
    EXPECT_GE(qv::headless::PresentedFrames(), 20);  // the scripted close comes at frame 20
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
}

TEST_F(GameEntry, ExitsWithMinusOneWhenTheWindowCannotBeCreated) {
    qv::headless::SetWindowCreationFails(true);
    EXPECT_EQ(vorlindo::RunGame(), -1);
    EXPECT_FALSE(qv::IsEngineInitialised());
}

// A whole session: the first title entry, six clicks on the keyboard picture
// (one per 20 frames while the button is held), the fade, then the field
// until the player closes the window.
TEST_F(GameEntry, ClosingTheWindowInTheFieldEndsTheGameWithZero) {
    ASSERT_TRUE(qv::headless::LoadEventScript(
        "0 mouse 100 225\n3 button left down\n4 button left up\n"
        "10 mouse 100 300\n11 button left down\n140 button left up\n"
        "250 key LEFT down\n251 key LEFT up\n260 close\n",
        nullptr));
    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
    const std::string log = Log();
    EXPECT_TRUE(UserClosedTheWindow(log));
    EXPECT_EQ(TimesNamed(log, "data\\doukutu.jpg"), 1u);  // the field started once
    EXPECT_EQ(g_game.position.direction, 1);             // and took the turn
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
}
