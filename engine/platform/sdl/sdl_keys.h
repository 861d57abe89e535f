// SDL scancodes to the engine's key codes.
#pragma once

#include <SDL.h>

namespace qv {

// The engine's key code of a physical key, or 0 for a key the engine has no code for.
int KeyCodeFromScancode(SDL_Scancode scancode);

}  // namespace qv
