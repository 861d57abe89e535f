// The drawing front end: screen mode, draw target and the draw calls. The
// screen mode and the target selection are here now; clearing, presenting
// and every draw reach a back end with the drawing work, and until then they
// report failure with -1 (so a frame loop ends at its first ClearScreen).
#include "graphics/draw_calls.h"

#include "QvLib.h"
#include "core/lifecycle.h"
#include "platform/platform.h"
#include "render/display.h"
#include "core/test_reset.h"

namespace qv {

namespace {
int g_drawTarget = kFrontScreen;
int g_colorScale[3] = {255, 255, 255};

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
}  // namespace

int GetDrawTarget() { return g_drawTarget; }

void ResetDrawStateForTests() {
    g_drawTarget = kFrontScreen;
    g_colorScale[0] = g_colorScale[1] = g_colorScale[2] = 255;
}
const TestReset kTestReset{ResetDrawStateForTests};

}  // namespace qv

int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    qv::ScreenMode mode = qv::GetScreenModeSetting();
    if (width != -1) mode.width = width;
    if (height != -1) mode.height = height;
    if (colorBits != -1) mode.colorBits = colorBits;
    if (refreshRate != -1) mode.refreshRate = refreshRate;
    if (mode.width <= 0 || mode.height <= 0) return -1;
    if (mode.colorBits != 8 && mode.colorBits != 16 && mode.colorBits != 32) return -1;
    // The screen is built once, at engine start; the back end cannot rebuild
    // a live one yet. Refusing keeps the screen, the graphics and every query
    // about them as they are, rather than reporting a mode nobody made.
    if (qv::IsEngineInitialised() || qv::ScreenExists()) return -1;
    // Before start there are no graphics to discard: the mode is only recorded.
    qv::SetScreenModeSetting(mode);
    return 0;
}

int SetTargetScreen(int target) {
    if (!qv::Engine().graphicsStarted) return -1;
    WaitWhileInactive();
    // Drawable graphics as targets come with graphic handles.
    if (target != qv::kBackBuffer && target != qv::kFrontScreen) return -1;
    qv::g_drawTarget = target;
    return 0;
}

int ClearScreen() {
    WaitWhileInactive();
    return -1;
}

// The back buffer reaches the window with the display back end; until then a
// present only marks the end of a frame.
int PresentScreen() {
    if (!qv::IsEngineInitialised()) return -1;
    WaitWhileInactive();
    qv::GetPlatform().window->FramePresented();
    return 0;
}

int SetDrawColorScale(int red, int green, int blue) {
    qv::g_colorScale[0] = qv::Clamp255(red);
    qv::g_colorScale[1] = qv::Clamp255(green);
    qv::g_colorScale[2] = qv::Clamp255(blue);
    return 0;
}

int DrawRectangle(int, int, int, int, uint32_t, int) { return -1; }
int DrawGraphAt(int, int, int, int) { return -1; }
int DrawGraphPart(int, int, int, int, int, int, int, int, int) { return -1; }

int LoadAndDrawGraph(int x, int y, const char* fileName, int transparent) {
    int graph = LoadGraphFromFile(fileName, 0);
    if (graph == -1) return -1;
    DrawGraphAt(x, y, graph, transparent);
    DeleteGraph(graph);
    return 0;
}
