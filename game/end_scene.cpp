// The end of the playable content: a closing message until a left click.
#include "QvLib.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

void RunEndOfContentScene() {
    while (PumpMessages() == 0 && ClearScreen() == 0) {
        DrawTextToHandle(100, 200, "物語はここまでです。遊んでくれてありがとう！", kTextColor, g_game.font, 0, 0);
        if (GetMouseButtons() & 1) EndEngine();
        PresentScreen();
    }
}

}  // namespace vorlindo
