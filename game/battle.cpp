// A battle: the enemy appears, the two sides take turns by their gauges
// until one falls or the hero flees, and a victory brings experience and
// perhaps a level-up. Every text is a page in the message box that waits for Z.
#include "battle.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "QvLib.h"
#include "field.h"
#include "messages.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

namespace {

enum Command { kAttack = 0, kEnvy = 1, kFlee = 2, kSpecial = 3 };

constexpr uint32_t kHighlightColor = 0x7E0;  // pure green on the 16-bit screen
constexpr int kPageWait = 100;               // the message wait counter for a new page
constexpr int kSpecialCost = 30;
constexpr int kSpecialBoost = 50;

// The command cross: each command's key and the box round its word.
struct CommandEntry {
    int key;
    int x1, y1, x2, y2;
};
constexpr CommandEntry kCommands[4] = {
    {kKeyUp, 100, 393, 150, 417},     // attack
    {kKeyRight, 150, 413, 200, 437},  // envy
    {kKeyDown, 100, 433, 150, 457},   // flee
    {kKeyLeft, 55, 413, 105, 437},    // special
};

void PushLine(std::string line) { PushMessagePage(std::move(line), "", "", "", ""); }

// The counter wraps from below -300 to 0 in this loop only; it starts from
// whatever value the counter has, so the page may go at once.
bool ShowAppearance() {
    while (PumpMessages() == 0 && ReadKeyboardState(g_game.keyState) == 0) {
        if (g_game.messageWait <= g_game.messageWaitThreshold && KeyHeld(kKeyZ)) return true;
        ClearScreen();
        g_game.messageWait -= 1;
        if (g_game.messageWait < -300) g_game.messageWait = 0;
        PushLine(g_game.enemy.name + "が現れた！");
        DrawFieldScreen();
        PresentScreen();
    }
    return false;
}

Outcome EnemyTurn() {
    g_game.actionName = "攻撃";
    DealDamage(g_game.enemy, g_game.hero);
    return WaitForAcknowledgement() ? Outcome::Return : Outcome::Quit;
}

// Return: the round goes on; Resume: the hero got away.
Outcome HeroTurn() {
    Character& hero = g_game.hero;
    Character& enemy = g_game.enemy;
    if (!RunCommandMenu()) return Outcome::Quit;
    // The special attack without its MP says so and asks once more, with the
    // menu's full wait so that a Z still held from the message does not choose
    // for the player; the new choice is carried out in this round.
    while (g_game.commandChoice == kSpecial && hero.mp < kSpecialCost) {
        g_game.messageWait = kPageWait;
        PushLine("MPが足りない・・");
        if (!WaitForAcknowledgement()) return Outcome::Quit;
        g_game.messageWait = kPageWait;
        if (!RunCommandMenu()) return Outcome::Quit;
    }
    g_game.messageWait = kPageWait;
    switch (g_game.commandChoice) {
    case kAttack:
        g_game.actionName = "攻撃";
        DealDamage(hero, enemy);
        break;
    case kEnvy:
        PushLine(EnvySucceeds(RandomUpTo(100), enemy.hp, enemy.maxHp) ? "成功" : "失敗…");
        break;
    case kFlee:
        if (FleeSucceeds(RandomUpTo(100), hero.escape, enemy.escape)) {
            PushLine("全力で逃げ出した");
            return WaitForAcknowledgement() ? Outcome::Resume : Outcome::Quit;
        }
        PushLine("逃げ切れなかった･･");
        if (!WaitForAcknowledgement()) return Outcome::Quit;
        break;
    case kSpecial:
        hero.mp -= kSpecialCost;
        hero.attack += kSpecialBoost;
        g_game.actionName = "特殊攻撃！";
        DealDamage(hero, enemy);
        hero.attack -= kSpecialBoost;
        break;
    }
    return WaitForAcknowledgement() ? Outcome::Return : Outcome::Quit;
}

Outcome Victory() {
    Character& hero = g_game.hero;
    const Character& enemy = g_game.enemy;
    g_game.overlayPicture = enemy.defeatPicture;
    PushMessagePage(enemy.name + "を倒した！", "経験値" + std::to_string(enemy.experience) + "を手に入れた。", "",
                    "", "");
    hero.experience += enemy.experience;
    if (!WaitForAcknowledgement()) return Outcome::Quit;
    g_game.overlayPicture = 0;
    if (!CheckLevelUp()) return Outcome::Quit;
    g_game.messageWait = kPageWait;
    return Outcome::Resume;
}

Outcome Defeat() {
    PushLine("とわは死んだ！");
    if (!WaitForAcknowledgement()) return Outcome::Quit;
    g_game.overlayPicture = 0;
    RunTitleScene();
    return Outcome::Return;
}

int32_t Grown(int32_t value) {
    const double grown = value * 0.1 + value;
    if (grown >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(grown);
}

}  // namespace

void SetUpEnemy() {
    Character& enemy = g_game.enemy;
    enemy.level = 3;
    enemy.name = "鉄扇　朧月";
    enemy.maxHp = 100;
    enemy.hp = 100;
    enemy.maxMp = 25;
    enemy.mp = 25;
    enemy.attack = 30;
    enemy.defence = 30;
    enemy.speed = 30;
    enemy.escape = 30;
    enemy.experience = 30;
    if (enemy.picture == 0) {
        enemy.picture = LoadGraphFromFile("data\\teki.png", 0);
        enemy.defeatPicture = LoadGraphFromFile("data\\tekisibou.png", 0);
    }
}

Outcome RunBattle() {
    Character& hero = g_game.hero;
    Character& enemy = g_game.enemy;
    SetUpEnemy();
    hero.turnGauge = hero.speed;
    enemy.turnGauge = enemy.speed;
    const int32_t turnStep = std::min(hero.turnGauge, enemy.turnGauge);
    g_game.overlayPicture = enemy.picture;
    if (!ShowAppearance()) return Outcome::Quit;

    g_game.messageWait = kPageWait;
    while (hero.hp > 0 && enemy.hp > 0) {
        ClearScreen();
        DrawFieldScreen();
        // Gauges are never refilled: after the first turn the two sides alternate.
        const bool heroActs = hero.turnGauge > enemy.turnGauge;
        (heroActs ? hero : enemy).turnGauge -= turnStep;
        g_game.messageWait = kPageWait;
        const Outcome outcome = heroActs ? HeroTurn() : EnemyTurn();
        if (outcome == Outcome::Quit) return outcome;
        if (outcome == Outcome::Resume) {
            g_game.overlayPicture = 0;
            return outcome;
        }
        PresentScreen();
    }
    g_game.messageWait = kPageWait;
    if (enemy.hp < 1) return Victory();
    return Defeat();
}

bool RunCommandMenu() {
    while (PumpMessages() == 0) {
        if (ReadKeyboardState(g_game.keyState) != 0) return false;
        if (g_game.messageWait <= g_game.messageWaitThreshold && KeyHeld(kKeyZ)) return true;
        ClearScreen();
        g_game.messageWait -= 1;
        DrawFieldScreen();
        PushMessagePage("どうするか？", "", "　　　　攻撃", "　特殊 　　　嫉妬", "　　　　逃走");
        for (int choice = 0; choice < 4; ++choice) {
            if (KeyHeld(kCommands[choice].key)) g_game.commandChoice = choice;
        }
        const CommandEntry& box = kCommands[g_game.commandChoice];
        DrawRectangle(box.x1, box.y1, box.x2, box.y2, kHighlightColor, 0);
        PresentScreen();
    }
    return false;
}

int32_t DamageOf(const Character& attacker, const Character& defender) {
    // The game's defences are never below 30; the guard keeps a zero from dividing.
    const int64_t defence = std::max<int32_t>(defender.defence, 1);
    const int64_t damage = int64_t{attacker.attack} * attacker.attack / defence;
    return static_cast<int32_t>(std::min<int64_t>(damage, std::numeric_limits<int32_t>::max()));
}

void DealDamage(Character& attacker, Character& defender) {
    const int32_t damage = DamageOf(attacker, defender);
    defender.hp = defender.hp > damage ? defender.hp - damage : 0;
    PushMessagePage(attacker.name + "の" + g_game.actionName,
                    defender.name + "は" + std::to_string(damage) + "のダメージ!", "", "", "");
    g_game.actionName.clear();
}

bool CheckLevelUp() {
    Character& hero = g_game.hero;
    if (hero.experience < hero.nextLevelExperience) return true;
    PushLine("とわはれべるあっぷした！");
    ApplyLevelUp(hero);
    g_game.messageWait = kPageWait;
    return WaitForAcknowledgement();
}

// Each value grows by a tenth, truncated; speed and the next level's
// experience are set, not grown.
void ApplyLevelUp(Character& hero) {
    hero.level += 1;
    hero.maxHp = Grown(hero.maxHp);
    hero.hp = hero.maxHp;
    hero.maxMp = Grown(hero.maxMp);
    hero.mp = hero.maxMp;
    hero.attack = Grown(hero.attack);
    hero.defence = Grown(hero.defence);
    hero.speed = 50;
    hero.nextLevelExperience = 100;
}

bool EnvySucceeds(int roll, int32_t enemyHp, int32_t enemyMaxHp) {
    if (enemyMaxHp <= 0) return false;
    return roll > int64_t{enemyHp} * 100 / enemyMaxHp;
}

bool FleeSucceeds(int roll, int32_t heroEscape, int32_t enemyEscape) {
    if (enemyEscape <= 0) return true;
    return roll < int64_t{heroEscape} * 200 / enemyEscape;
}

}  // namespace vorlindo
