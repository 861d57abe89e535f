// The title screen: a two-item mouse menu over the title picture.
#include "QvLib.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

namespace {

constexpr const char* kStartText = "妬む";
constexpr const char* kQuitText = "妬まない";

// A menu band spans the whole screen width; its bounds are exclusive.
bool InBand(int y, int top) { return top < y && y < top + 50; }

}  // namespace

void RunTitleScene() {
    bool started = false;
    while (!started && PumpMessages() == 0 && ClearScreen() == 0) {
        int x = 0, y = 0;
        GetMouseCursor(&x, &y);
        LoadAndDrawGraph(0, 0, "data\\title.png", 0);
        DrawTextToHandle(100, 200, kStartText, kTextColor, g_game.font, 0, 0);
        DrawTextToHandle(100, 300, kQuitText, kTextColor, g_game.font, 0, 0);
        if (InBand(y, 200)) {
            DrawRectangle(0, 200, kScreenWidth, 250, MakeColor(255, 255, 255), 1);
            DrawTextToHandle(100, 200, kStartText, kTextColor, g_game.font, 0, 0);
        }
        if (InBand(y, 300)) {
            DrawRectangle(0, 300, kScreenWidth, 350, MakeColor(255, 255, 255), 1);
            DrawTextToHandle(100, 300, kQuitText, kTextColor, g_game.font, 0, 0);
        }
        if (GetMouseButtons() & 1) {
            if (InBand(y, 200)) started = true;
            else if (InBand(y, 300)) EndEngine();
        }
        PresentScreen();
    }
}

}  // namespace vorlindo
