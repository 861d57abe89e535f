// blend_modes: one picture drawn in every blend mode, side by side over the
// same background, each labelled with its mode.
//
// SetBlendingMode(mode, parameter) sets how the next drawing calls mix with
// what is already on the screen; the parameter (0-255) is the strength. The
// up and down keys change the parameter. Escape or closing the window ends
// the program.
#include <QvLib.h>

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("blend_modes");
    if (InitEngine() != 0) return -1;

    // The picture: four coloured quarters with a grey disc over them.
    SetDrawableGraphCreation(1, 0);
    const int picture = CreateBlankGraph(112, 112, 0);
    SetDrawableGraphCreation(0, 0);
    SetTargetScreen(picture);
    DrawRectangle(0, 0, 56, 56, MakeColor(230, 40, 40), 1);
    DrawRectangle(56, 0, 112, 56, MakeColor(40, 200, 40), 1);
    DrawRectangle(0, 56, 56, 112, MakeColor(40, 80, 230), 1);
    DrawRectangle(56, 56, 112, 112, MakeColor(255, 255, 255), 1);
    DrawCircle(56, 56, 30, MakeColor(128, 128, 128), 1);
    SetTargetScreen(-2);

    // Labels with a dark edge, readable over any colour.
    const int font = CreateFontToHandle("ＭＳ Ｐゴシック", 16, 3, FontTypeAntialiasingEdge, -1, -1, -1, -1, -1);
    if (picture == -1 || font == -1) {
        EndEngine();
        return 1;
    }
    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t black = MakeColor(0, 0, 0);

    const int modes[7] = {0, 1, 2, 3, 4, 10, 11};
    const char* names[7] = {"none", "alpha", "add", "subtract", "multiply", "inverse alpha",
                            "multiply alpha"};
    int parameter = 160;

    while (PumpMessages() == 0) {
        if (IsKeyDown(0x01)) break;  // Escape
        if (IsKeyDown(0xC8) && parameter < 255) parameter += 5;
        if (IsKeyDown(0xD0) && parameter > 0) parameter -= 5;

        ClearScreen();
        // The background: a colour ramp from left to right, crossed by
        // black and white bands, so each mode shows over dark and light.
        for (int x = 0; x < 640; ++x) DrawLine(x, 0, x, 480, MakeColor(x * 255 / 639, 160, 255 - x * 255 / 639));
        for (int y = 70; y < 480; y += 220) {
            DrawRectangle(0, y, 640, y + 24, black, 1);
            DrawRectangle(0, y + 60, 640, y + 84, white, 1);
        }

        for (int i = 0; i < 7; ++i) {
            const int left = (i % 4) * 160;
            const int top = (i / 4) * 220 + 20;
            SetBlendingMode(modes[i], parameter);
            DrawGraphAt(left + 24, top + 40, picture, 0);
            SetBlendingMode(0, 0);
            DrawFormattedTextToHandle(left + 8, top, white, font, "mode %d", modes[i]);
            DrawTextToHandle(left + 8, top + 18, names[i], white, font, black, 0);
        }
        DrawFormattedTextToHandle(488, 240, white, font, "parameter %d", parameter);
        DrawTextToHandle(488, 258, "Up and Down", white, font, black, 0);
        DrawTextToHandle(488, 276, "change it", white, font, black, 0);
        PresentScreen();
    }

    DeleteFontToHandle(font);
    DeleteGraph(picture);
    EndEngine();
    return 0;
}
