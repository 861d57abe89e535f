// moving_sprite: a window with a sprite that the arrow keys move.
//
// The sprite is painted once, at start, into a blank graphic with the
// drawing calls (SetTargetScreen points them at the graphic), then drawn
// every frame with its black pixels transparent. Escape or closing the
// window ends the program.
#include <QvLib.h>

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("moving_sprite");
    if (InitEngine() != 0) return -1;

    // A 48 x 48 face. Black is the transparent colour, so what is not
    // painted here does not show.
    SetDrawableGraphCreation(1, 0);
    const int sprite = CreateBlankGraph(48, 48, 0);
    SetDrawableGraphCreation(0, 0);
    SetTargetScreen(sprite);
    DrawCircle(24, 24, 22, MakeColor(250, 200, 40), 1);
    DrawCircle(24, 24, 22, MakeColor(120, 70, 0), 0);
    DrawCircle(16, 18, 4, MakeColor(40, 40, 80), 1);
    DrawCircle(32, 18, 4, MakeColor(40, 40, 80), 1);
    DrawLine(14, 32, 24, 37, MakeColor(120, 40, 20));
    DrawLine(24, 37, 34, 32, MakeColor(120, 40, 20));
    SetTargetScreen(-2);
    if (sprite == -1) {
        EndEngine();
        return 1;
    }

    int x = 296, y = 216;
    const int speed = 4;
    while (PumpMessages() == 0) {
        if (IsKeyDown(0x01)) break;  // Escape
        if (IsKeyDown(0xCB)) x -= speed;
        if (IsKeyDown(0xCD)) x += speed;
        if (IsKeyDown(0xC8)) y -= speed;
        if (IsKeyDown(0xD0)) y += speed;
        if (x < 0) x = 0;
        if (x > 640 - 48) x = 640 - 48;
        if (y < 0) y = 0;
        if (y > 480 - 48) y = 480 - 48;

        ClearScreen();
        // A floor of tiles, so that the movement shows.
        for (int ty = 0; ty < 480; ty += 40)
            for (int tx = 0; tx < 640; tx += 40) {
                const bool dark = ((tx + ty) / 40) % 2 == 0;
                DrawRectangle(tx, ty, tx + 40, ty + 40, dark ? MakeColor(40, 90, 60) : MakeColor(50, 110, 70), 1);
            }
        DrawGraphAt(x, y, sprite, 1);
        DrawFormattedText(8, 8, MakeColor(255, 255, 255), "Arrow keys move the sprite: (%d, %d)", x, y);
        DrawText(8, 456, "Escape ends", MakeColor(255, 255, 255), 0, 0);
        PresentScreen();
    }

    DeleteGraph(sprite);
    EndEngine();
    return 0;
}
