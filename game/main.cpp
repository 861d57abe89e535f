/*
 * Registers the program's icon before the game loop, whose result becomes the exit code.
 */
#include "scenes.h"

int main() {
    vorlindo::RegisterGameResources();
    return vorlindo::RunGame();
}
