// The game state and the per-play reset of the hero.
#include "state.h"

namespace vorlindo {

GameState g_game;

void ResetHeroForPlay() {
    Character& hero = g_game.hero;
    hero.level = 1;
    hero.name = "とわ";
    hero.maxHp = 100;
    hero.hp = 100;
    hero.maxMp = 50;
    hero.mp = 50;
    hero.attack = 50;
    hero.defence = 50;
    hero.speed = 50;
    hero.escape = 50;
    hero.experience = 0;
    hero.nextLevelExperience = 50;
    hero.turnGauge = hero.speed;
}

}  // namespace vorlindo
