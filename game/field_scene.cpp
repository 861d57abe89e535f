// The dungeon field. The walk, the view and the events are added with the
// field work; until then the field is a plain frame loop that runs until the
// program must end.
#include "QvLib.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

void RunFieldScene() {
    if (!g_game.fieldStarted) {
        g_game.position = FieldPosition{0, 1, 0, 2};
        g_game.fieldStarted = true;
    }
    while (PumpMessages() == 0 && ClearScreen() == 0) {
        ReadKeyboardState(g_game.keyState);
        PresentScreen();
    }
}

}  // namespace vorlindo
