// The game's state and its entry function, run on the headless platform.
#include <gtest/gtest.h>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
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
    g_game.history.lines[29] = "x";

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

class GameEntry : public ::testing::Test {
protected:
    void SetUp() override {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::headless::Reset();
        qv::ResetEngineForTests();
    }
    qvtest::TempDir dir;
};

TEST_F(GameEntry, RunsAndEndsCleanlyWithExitCodeZero) {
    vorlindo::RegisterGameResources();
    const int start = GetAllocationCount();
    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
    EXPECT_EQ(qv::headless::WindowTitle(), "Vorlindo");
    EXPECT_EQ(qv::headless::IconWidth(), 32);
    EXPECT_EQ(GetAllocationCount(), start);
    EXPECT_NE(qvtest::ReadFile("Log.txt").find("Alloc num:0"), std::string::npos);
}

TEST_F(GameEntry, ScriptedCloseEndsTheGameWithZero) {
    ASSERT_TRUE(qv::headless::LoadEventScript("0 close\n", nullptr));
    EXPECT_EQ(vorlindo::RunGame(), 0);
    EXPECT_FALSE(qv::IsEngineInitialised());
}

TEST_F(GameEntry, ExitsWithMinusOneWhenTheWindowCannotBeCreated) {
    qv::headless::SetWindowCreationFails(true);
    EXPECT_EQ(vorlindo::RunGame(), -1);
    EXPECT_FALSE(qv::IsEngineInitialised());
}
