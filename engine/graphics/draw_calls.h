// The draw state that engine start-up touches. The draw target is a graphic
// or one of the back end's screens (kFrontScreen, kBackBuffer).
#pragma once

#include "render/display.h"

namespace qv {

int GetDrawTarget();
void ResetDrawStateForTests();

}  // namespace qv
