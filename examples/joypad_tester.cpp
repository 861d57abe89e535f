// joypad_tester: shows what every plugged-in pad reports, live: its name, the
// direction and button bits of GetJoypadInputState, both sticks
// (GetJoypadAnalogInput, GetJoypadAnalogInputRight) and the first hat
// (GetJoypadPOV). Up to four pads, one quarter of the window each; pads may
// come and go while it runs. Escape or closing the window ends it.
#include <QvLib.h>

#include <cmath>

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("Joypad tester");
    if (InitEngine() != 0) return -1;
    SetTargetScreen(-2);

    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t grey = MakeColor(90, 90, 110);
    const uint32_t lit = MakeColor(255, 200, 40);
    const uint32_t dark = MakeColor(30, 30, 45);

    while (PumpMessages() == 0 && ClearScreen() == 0) {
        if (IsKeyDown(0x01)) break;  // Escape

        const int padCount = GetJoypadCount();
        if (padCount == 0) DrawText(200, 230, "Plug in a pad to see it here.", white, 0, 0);

        for (int pad = 1; pad <= padCount && pad <= 4; ++pad) {
            // The pad's quarter of the window.
            const int left = (pad - 1) % 2 * 320;
            const int top = (pad - 1) / 2 * 240;
            DrawRectangle(left + 2, top + 2, left + 318, top + 238, dark, 1);
            DrawRectangle(left + 2, top + 2, left + 318, top + 238, grey, 0);

            char instance[260] = "";
            char product[260] = "";
            GetJoypadName(pad, instance, product);
            DrawFormattedText(left + 10, top + 8, white, "Pad %d: %.28s", pad, product);

            // Bits 0-3 are down, left, right and up; bits 4-27 buttons 1-24.
            const int state = GetJoypadInputState(pad);
            const int cx = left + 40;
            const int cy = top + 60;
            DrawRectangle(cx - 8, cy + 10, cx + 8, cy + 26, (state & 1) ? lit : grey, 1);  // down
            DrawRectangle(cx - 26, cy - 8, cx - 10, cy + 8, (state & 2) ? lit : grey, 1);  // left
            DrawRectangle(cx + 10, cy - 8, cx + 26, cy + 8, (state & 4) ? lit : grey, 1);  // right
            DrawRectangle(cx - 8, cy - 26, cx + 8, cy - 10, (state & 8) ? lit : grey, 1);  // up

            for (int button = 1; button <= 24; ++button) {
                const int bx = left + 92 + (button - 1) % 8 * 28;
                const int by = top + 44 + (button - 1) / 8 * 26;
                const bool pressed = (state >> (3 + button)) & 1;
                DrawCircle(bx, by, 11, pressed ? lit : grey, 1);
                DrawFormattedText(bx - (button < 10 ? 4 : 8), by - 8, pressed ? dark : white, "%d", button);
            }

            // The sticks read -1000 ... 1000; each box is 80 pixels across.
            int sticks[2][2];
            GetJoypadAnalogInput(&sticks[0][0], &sticks[0][1], pad);
            GetJoypadAnalogInputRight(&sticks[1][0], &sticks[1][1], pad);
            for (int stick = 0; stick < 2; ++stick) {
                const int sx = left + 20 + stick * 100;
                const int sy = top + 120;
                DrawRectangle(sx, sy, sx + 81, sy + 81, grey, 0);
                DrawLine(sx + 40, sy, sx + 40, sy + 81, grey);
                DrawLine(sx, sy + 40, sx + 81, sy + 40, grey);
                DrawCircle(sx + 40 + sticks[stick][0] * 40 / 1000, sy + 40 + sticks[stick][1] * 40 / 1000, 5, lit, 1);
                DrawFormattedText(sx, sy + 84, white, "x %d", sticks[stick][0]);
                DrawFormattedText(sx, sy + 100, white, "y %d", sticks[stick][1]);
            }

            // The hat: hundredths of a degree clockwise from up, -1 centred.
            const int pov = GetJoypadPOV(pad, 0);
            const int hx = left + 262;
            const int hy = top + 160;
            DrawCircle(hx, hy, 36, grey, 0);
            if (pov >= 0) {
                const double angle = pov / 100.0 * 3.14159265358979 / 180.0;
                DrawLine(hx, hy, hx + static_cast<int>(std::sin(angle) * 34), hy - static_cast<int>(std::cos(angle) * 34),
                         lit);
                DrawCircle(hx, hy, 4, lit, 1);
            }
            if (pov < 0) DrawText(hx - 30, hy + 42, "hat: -", white, 0, 0);
            else DrawFormattedText(hx - 30, hy + 42, white, "hat: %d", pov / 100);
        }
        PresentScreen();
    }

    EndEngine();
    return 0;
}
