// Battles: the formulas, and whole battles fought with a scripted player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle.h"
#include "game_fixture.h"
#include "scenes.h"
#include "state.h"

using vorlindo::Character;
using vorlindo::g_game;
using vorlindo::Outcome;

class BattleScene : public gametest::GameScene {};

// A frame in which the first "MPが足りない・・" page is up, Z held from the start.
constexpr int kMpShortShown = 10;

namespace {

Character Fighter(int attack, int defence) {
    Character c;
    c.attack = attack;
    c.defence = defence;
    return c;
}

}  // namespace

TEST(Battle, DamageIsAttackSquaredOverDefence) {
    struct Case {
        int attack, defence, damage;
    };
    const Case cases[] = {
        {50, 30, 83},    // the hero at the start against the enemy
        {30, 50, 18},    // the enemy against the hero at the start
        {100, 30, 333},  // the special attack
        {30, 55, 16},    // the enemy against the hero after a level-up
        {0, 30, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vorlindo::DamageOf(Fighter(c.attack, 0), Fighter(0, c.defence)), c.damage) << c.attack;
    }
}

TEST(Battle, DealingDamageLowersHpToNoLessThanZeroAndTellsIt) {
    g_game = vorlindo::GameState{};
    vorlindo::ResetHeroForPlay();
    vorlindo::SetUpEnemy();
    g_game.actionName = "攻撃";
    vorlindo::DealDamage(g_game.hero, g_game.enemy);
    EXPECT_EQ(g_game.enemy.hp, 17);
    EXPECT_EQ(g_game.history.lines[25], "とわの攻撃");
    EXPECT_EQ(g_game.history.lines[26], "鉄扇　朧月は83のダメージ!");
    EXPECT_TRUE(g_game.actionName.empty());

    vorlindo::DealDamage(g_game.hero, g_game.enemy);
    EXPECT_EQ(g_game.enemy.hp, 0);  // 83 against 17 left
    EXPECT_EQ(g_game.history.lines[25], "とわの");

    g_game.hero.hp = 18;
    vorlindo::DealDamage(g_game.enemy, g_game.hero);
    EXPECT_EQ(g_game.hero.hp, 0);
    EXPECT_EQ(g_game.history.lines[26], "とわは18のダメージ!");
}

TEST(Battle, TheEnemyIsTheSameAtEveryBattle) {
    g_game = vorlindo::GameState{};
    g_game.enemy.hp = 0;
    g_game.enemy.picture = 77;  // pictures are loaded at the first battle only
    vorlindo::SetUpEnemy();
    const Character& e = g_game.enemy;
    EXPECT_EQ(e.level, 3);
    EXPECT_EQ(e.name, "鉄扇　朧月");
    EXPECT_EQ(std::vector<int>({e.maxHp, e.hp, e.maxMp, e.mp, e.attack, e.defence, e.speed, e.escape, e.experience}),
              std::vector<int>({100, 100, 25, 25, 30, 30, 30, 30, 30}));
    EXPECT_EQ(e.picture, 77);
}

TEST(Battle, LevelUpsGrowByATenthAndSetSpeedAndNextExperience) {
    Character hero;
    g_game = vorlindo::GameState{};
    vorlindo::ResetHeroForPlay();
    hero = g_game.hero;
    hero.hp = 1;
    hero.mp = 0;
    hero.speed = 70;
    vorlindo::ApplyLevelUp(hero);
    EXPECT_EQ(std::vector<int>({hero.level, hero.maxHp, hero.hp, hero.maxMp, hero.mp, hero.attack, hero.defence,
                                hero.speed, hero.nextLevelExperience}),
              std::vector<int>({2, 110, 110, 55, 55, 55, 55, 50, 100}));
    vorlindo::ApplyLevelUp(hero);
    EXPECT_EQ(std::vector<int>({hero.level, hero.maxHp, hero.maxMp, hero.attack, hero.defence}),
              std::vector<int>({3, 121, 60, 60, 60}));
}

TEST(Battle, EnvyNeedsARollAboveTheEnemysHpShare) {
    for (int roll = 0; roll <= 100; ++roll) {
        EXPECT_FALSE(vorlindo::EnvySucceeds(roll, 100, 100)) << roll;
        EXPECT_EQ(vorlindo::EnvySucceeds(roll, 17, 100), roll >= 18) << roll;
        EXPECT_EQ(vorlindo::EnvySucceeds(roll, 0, 100), roll >= 1) << roll;
    }
}

TEST(Battle, FlightAlwaysSucceedsWithTheStartValues) {
    for (int roll = 0; roll <= 100; ++roll) {
        EXPECT_TRUE(vorlindo::FleeSucceeds(roll, 50, 30)) << roll;
        EXPECT_EQ(vorlindo::FleeSucceeds(roll, 10, 30), roll < 66) << roll;
    }
}

// Z held throughout and the choice at attack: the hero strikes first, the
// enemy once, and the hero's second strike wins.
TEST_F(BattleScene, TwoVictoriesFromTheStartGiveOneLevelUpAndTheFourthAnother) {
    Script("0 key Z down\n");
    const int levels[4] = {1, 2, 2, 3};
    const int experience[4] = {30, 60, 90, 120};
    for (int battle = 0; battle < 4; ++battle) {
        EXPECT_EQ(vorlindo::RunBattle(), Outcome::Resume) << battle;
        EXPECT_EQ(g_game.enemy.hp, 0);
        EXPECT_EQ(g_game.hero.level, levels[battle]) << battle;
        EXPECT_EQ(g_game.hero.experience, experience[battle]) << battle;
        EXPECT_EQ(g_game.overlayPicture, 0);
        if (battle == 0) {
            EXPECT_EQ(g_game.hero.hp, 82);
        }
        if (battle == 1) {
            const Character& h = g_game.hero;
            EXPECT_EQ(std::vector<int>({h.maxHp, h.hp, h.maxMp, h.mp, h.attack, h.defence}),
                      std::vector<int>({110, 110, 55, 55, 55, 55}));
            EXPECT_EQ(g_game.history.lines[25], "とわはれべるあっぷした！");
        }
    }
}

TEST_F(BattleScene, FleeingWithTheStartValuesAlwaysGetsAway) {
    Script("0 key Z down\n");
    g_game.commandChoice = 2;
    EXPECT_EQ(vorlindo::RunBattle(), Outcome::Resume);
    EXPECT_EQ(g_game.history.lines[25], "全力で逃げ出した");
    EXPECT_EQ(g_game.enemy.hp, 100);
    EXPECT_EQ(g_game.hero.hp, 100);
    EXPECT_EQ(g_game.overlayPicture, 0);
    EXPECT_EQ(g_game.commandChoice, 2);  // kept for the next battle
}

TEST_F(BattleScene, CommandKeysChooseAroundTheCross) {
    struct Case {
        const char* keys;
        int choice;
    };
    const Case cases[] = {
        {"0 key UP down\n", 0},
        {"0 key RIGHT down\n", 1},
        {"0 key DOWN down\n", 2},
        {"0 key LEFT down\n", 3},
        {"0 key UP down\n0 key LEFT down\n", 3},  // the last held in the order up, right, down, left
        {"0 key RIGHT down\n0 key DOWN down\n", 2},
        {"", 1},  // no key: the choice stands
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) SetUp();
        first = false;
        g_game.commandChoice = 1;
        g_game.messageWait = 100;
        Script(std::string(c.keys) + "2 key Z down\n");
        EXPECT_TRUE(vorlindo::RunCommandMenu());
        EXPECT_EQ(g_game.commandChoice, c.choice) << c.keys;
        EXPECT_EQ(qv::headless::PresentedFrames(), 20);
        EXPECT_EQ(g_game.history.lines[25], "どうするか？");
        TearDown();
    }
}

// With MP 50 the special attack works once (MP 20 left); chosen again, it
// tells that MP is short and the menu asks once more: the attack chosen then
// is carried out in the same round.
TEST_F(BattleScene, SpecialAttackSpendsThirtyMpAndThenRunsShort) {
    g_game.hero.attack = 0;  // only the special attack's boost hurts
    g_game.commandChoice = 3;
    Script("0 key Z down\n200 close\n");  // special chosen every time
    EXPECT_EQ(vorlindo::RunBattle(), Outcome::Quit);
    EXPECT_EQ(g_game.hero.mp, 20);
    EXPECT_EQ(g_game.hero.attack, 0);
    EXPECT_EQ(g_game.enemy.hp, 17);
}

TEST_F(BattleScene, AfterMpRunsShortTheNewChoiceActsInTheSameRound) {
    g_game.hero.mp = 10;
    g_game.commandChoice = 3;
    Script("0 key Z down\n" + std::to_string(kMpShortShown) + " key UP down\n" + std::to_string(kMpShortShown + 60) +
           " close\n");
    EXPECT_EQ(vorlindo::RunBattle(), Outcome::Quit);
    EXPECT_EQ(g_game.hero.mp, 10);
    EXPECT_EQ(g_game.enemy.hp, 17) << "the attack chosen after the message hit";
}

struct TurnCase {
    int heroSpeed;
    int heroHp;  // after the first page
};

// Equal gauges give the first turn to the enemy; a faster hero opens with the menu.
TEST_F(BattleScene, EqualGaugesGiveTheTurnToTheEnemy) {
    const TurnCase cases[] = {{30, 82}, {31, 100}, {50, 100}};
    bool first = true;
    for (const TurnCase& c : cases) {
        if (!first) SetUp();
        first = false;
        g_game.hero.speed = c.heroSpeed;
        Script("0 key Z down\n15 close\n");
        EXPECT_EQ(vorlindo::RunBattle(), Outcome::Quit);
        EXPECT_EQ(g_game.hero.hp, c.heroHp) << c.heroSpeed;
        EXPECT_EQ(g_game.enemy.hp, 100) << c.heroSpeed;
        EXPECT_EQ(g_game.overlayPicture, g_game.enemy.picture);  // shown until the battle ends
        TearDown();
    }
}

// A hero at 0 HP skips the rounds: the defeat page, then the title scene.
TEST_F(BattleScene, DefeatShowsItsPageAndGoesBackToTheTitle) {
    g_game.hero.hp = 0;
    Script("0 key Z down\n40 close\n");
    EXPECT_EQ(vorlindo::RunBattle(), Outcome::Return);
    EXPECT_EQ(g_game.history.lines[25], "とわは死んだ！");
    EXPECT_EQ(g_game.enemy.hp, 100);
    EXPECT_EQ(g_game.overlayPicture, 0);
    EXPECT_NE(qvtest::ReadFile("Log.txt").find("data\\title.png"), std::string::npos);
    EXPECT_EQ(qv::headless::PresentedFrames(), 40);
}

// The enemy's picture lies over the view from the appearance on; its defeat
// picture only while the victory page is up.
TEST_F(BattleScene, TheDefeatPictureShowsDuringTheVictoryPageOnly) {
    struct Case {
        int closeAt;
        int overlay;
    };
    const Case cases[] = {{10, 101}, {30, 101}, {50, 102}};  // menu, damage page, victory page
    bool first = true;
    for (const Case& c : cases) {
        if (!first) SetUp();
        first = false;
        g_game.enemy.picture = 101;
        g_game.enemy.defeatPicture = 102;
        g_game.hero.attack = 200;  // one blow wins
        Script("0 key Z down\n" + std::to_string(c.closeAt) + " close\n");
        EXPECT_EQ(vorlindo::RunBattle(), Outcome::Quit);
        EXPECT_EQ(g_game.overlayPicture, c.overlay) << c.closeAt;
        TearDown();
    }
}
