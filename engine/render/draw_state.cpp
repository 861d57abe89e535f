/*
 * Holds the process's single draw state and rebuilds it on reset: the front screen as target, the
 * whole target as draw area, white colour scale, no blend graphic, keeping only the
 * primitives-in-2D flag.
 */
#include "render/draw_state.h"

#include "core/test_reset.h"

namespace qv {

namespace {

DrawState g_draw;

void ResetDrawStateForTests() {
    g_draw = DrawState{};
    ResetDrawState(640, 480);
    // ResetDrawState keeps this flag, so tests clear it here.
    g_draw.primitivesIn2D = false;
}
const TestReset kTestReset{ResetDrawStateForTests};

}  // namespace

DrawState& Draw() { return g_draw; }

void ResetDrawState(int screenWidth, int screenHeight) {
    // Saved first, since assigning DrawState{} would clear it.
    const bool primitivesIn2D = g_draw.primitivesIn2D;
    g_draw = DrawState{};
    g_draw.target = -4;
    g_draw.targetWidth = screenWidth;
    g_draw.targetHeight = screenHeight;
    g_draw.area = PixelRect{0, 0, screenWidth, screenHeight};
    g_draw.areaF[0] = 0;
    g_draw.areaF[1] = 0;
    g_draw.areaF[2] = float(screenWidth);
    g_draw.areaF[3] = float(screenHeight);
    g_draw.areaEmpty = screenWidth <= 0 || screenHeight <= 0;
    g_draw.colorScale = 0xFFFFFF;
    g_draw.blendGraph = -1;
    g_draw.primitivesIn2D = primitivesIn2D;
}

}  // namespace qv
