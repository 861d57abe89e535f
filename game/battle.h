// Battles: a turn-based fight between the hero and one enemy on the dungeon
// screen, with a command cross, damage, envy, flight and a special attack.
#pragma once

#include <cstdint>

#include "scenes.h"
#include "state.h"

namespace vorlindo {

// Resumes the field after a victory or a flight; returns after a defeat.
Outcome RunBattle();
// Sets the command choice; false when the pump reported the end or the keyboard could not be read.
bool RunCommandMenu();
void DealDamage(Character& attacker, Character& defender);
// After a victory: a level-up when the hero has the experience for it.
// False when its page's wait ended for the pump or the keyboard.
bool CheckLevelUp();

// The enemy as every battle meets it; its pictures are loaded once.
void SetUpEnemy();
int32_t DamageOf(const Character& attacker, const Character& defender);
void ApplyLevelUp(Character& hero);
// Rolls are RandomUpTo(100).
bool EnvySucceeds(int roll, int32_t enemyHp, int32_t enemyMaxHp);
bool FleeSucceeds(int roll, int32_t heroEscape, int32_t enemyEscape);

}  // namespace vorlindo
