// The game's window icon, painted in code: a stone archway opening onto a
// torch-lit corridor, registered as icon resource 1.
#include <cmath>
#include <cstdint>

#include "QvLib.h"
#include "scenes.h"

namespace vorlindo {

namespace {

constexpr int kIconSize = 32;
uint32_t g_icon[kIconSize * kIconSize];

uint32_t Argb(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

void PaintIcon() {
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const double dx = x - 15.5, dy = y - 13.0;
            const bool insideArch = (y >= 13 && x >= 8 && x <= 23) || (y < 13 && dx * dx + dy * dy <= 7.5 * 7.5);
            const bool insideStone = (y >= 11 && x >= 3 && x <= 28) || (y < 11 && dx * dx + dy * dy <= 12.5 * 12.5);
            uint32_t colour = 0;  // transparent outside the stone
            if (insideArch) {
                // The corridor: warm light fading into darkness towards the top.
                const int glow = 40 + (y * 170) / kIconSize;
                colour = Argb(255, glow, glow * 2 / 3, glow / 4);
            } else if (insideStone) {
                // Stone blocks: mortar lines every four rows, offset every other course.
                const bool mortar = (y % 4 == 0) || ((x + (y / 4 % 2) * 3) % 6 == 0);
                const int shade = mortar ? 60 : 120 + (x * 7 + y * 3) % 30;
                colour = Argb(255, shade, shade, shade + 10);
            }
            g_icon[y * kIconSize + x] = colour;
        }
    }
}

}  // namespace

void RegisterGameResources() {
    PaintIcon();
    RegisterIconResource(1, g_icon, kIconSize, kIconSize);
}

}  // namespace vorlindo
