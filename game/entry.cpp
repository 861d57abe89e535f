// The game's entry function: configure the engine, start it, create the game
// font and run the play loop until the program must end.
#include "QvLib.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

int RunGame() {
    SetWindowIconResource(1);
    ChangeWindowMode(1);
    SetWindowScale(1.0);
    SetWindowTitle("Vorlindo");
    SetScreenMode(kScreenWidth, kScreenHeight, 16, 60);
    if (InitEngine() == -1) return -1;
    if (SetTargetScreen(-2) != 0) return -1;
    SetArchiveUse(1);
    SetArchiveExtension("twa");
    g_game.font = CreateFontToHandle("ＭＳ Ｐ明朝", 18, 20, 3, -1, -1, 0, -1, -1);

    while (PumpMessages() == 0 && ClearScreen() == 0 && ReadKeyboardState(g_game.keyState) == 0) {
        ResetHeroForPlay();
        g_game.hero.picture = LoadGraphFromFile("data\\towa.png", 0);
        RunTitleScene();
        RunNameEntryScene();
        SetDrawColorScale(255, 255, 255);  // undoes the name-entry fade
        RunFieldScene();
        RunEndOfContentScene();
        PresentScreen();
    }
    EndEngine();
    return 0;
}

}  // namespace vorlindo
