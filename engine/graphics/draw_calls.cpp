// The drawing front end's state calls: the screen mode, the draw target and
// its draw area, blending, colour scale, the blend graphic, clearing and
// presenting. The engine renders in software, so every target is a software
// image: a screen of the back end or the rectangle of a drawable graphic in
// its pixel store. The graphic draws are in draw_graph.cpp.
#include "graphics/draw_calls.h"

#include <algorithm>
#include <utility>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
#include "core/window.h"
#include "graphics/graph_handles.h"
#include "graphics/masks.h"
#include "graphics/surface_data.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/present.h"

namespace qv {

namespace {

// The blend graphic's pixels as the blitters read them: one 8-bit value per
// pixel, the grey nearest to the pixel's colour.
MemImg g_blendImage;

int Clamp255(int v) { return std::clamp(v, 0, 255); }

void ReleaseBlendImage() {
    ReleaseMemImg(&g_blendImage);
    Draw().blendImage = nullptr;
}

// The size of a target the back end can draw into: a screen, or a drawable
// plain graphic. False for anything else.
bool TargetSize(int target, int* width, int* height) {
    if (target == kFrontScreen || target == kBackBuffer) {
        *width = ScreenWidth();
        *height = ScreenHeight();
        return true;
    }
    const GraphRecord* g = Graph(target);
    if (!g || !g->flags.drawValid || g->flags.texture) return false;
    *width = g->width;
    *height = g->height;
    return true;
}

// The draw area, swapped into order and clamped to the target's bounds.
void ApplyDrawArea(int x1, int y1, int x2, int y2, int width, int height) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    SetDrawArea(PixelRect{std::clamp(x1, 0, width), std::clamp(y1, 0, height), std::clamp(x2, 0, width),
                          std::clamp(y2, 0, height)});
}

// The blend graphic's pixels as 8-bit values: converted through the grey
// ramp of the single-channel format, so a grey picture gives its own levels.
bool MakeBlendImage(int graph, MemImg* out) {
    MemImg view;
    if (!MakeGraphView(graph, &view)) return false;
    bool made = CreateMemImg(out, view.width, view.height, -1, 0, kMemImgChannel8, false, false, false, nullptr) == 0;
    if (made && CopyMemImg(out, &view, nullptr, 0, 0) != 0) {
        ReleaseMemImg(out);
        made = false;
    }
    ReleaseMemImg(&view);
    return made;
}

// After a mode change the graphics are gone: a screen target stays, a graphic
// target gives way to the front screen as at start, and the draw area is the
// whole new screen.
void ReapplyDrawTarget() {
    DrawState& s = Draw();
    if (s.blendGraph != -1 && !Graph(s.blendGraph)) {
        ReleaseBlendImage();
        s.blendGraph = -1;
    }
    if (s.target != kBackBuffer) s.target = kFrontScreen;
    s.targetWidth = ScreenWidth();
    s.targetHeight = ScreenHeight();
    ApplyDrawArea(0, 0, s.targetWidth, s.targetHeight, s.targetWidth, s.targetHeight);
}

void ResetDrawCallsForTests() { ReleaseMemImg(&g_blendImage); }
const TestReset kTestReset{ResetDrawCallsForTests};

}  // namespace

void StartDrawing() {
    ReleaseBlendImage();
    ResetDrawState(ScreenWidth(), ScreenHeight());
    StartMasks();
}

void EndDrawing() {
    EndMasks();
    ReleaseBlendImage();
}

int GetDrawTarget() { return Draw().target; }

void SetDrawArea(const PixelRect& area) {
    DrawState& s = Draw();
    s.area = area;
    s.areaF[0] = float(area.left);
    s.areaF[1] = float(area.top);
    s.areaF[2] = float(area.right);
    s.areaF[3] = float(area.bottom);
    s.areaEmpty = area.left == area.right || area.top == area.bottom;
}

bool MakeGraphView(int graph, MemImg* view) {
    const GraphRecord* g = Graph(graph);
    if (!g) return false;
    const MemImg* store = SurfaceDataImage(GraphSurfaceData(graph));
    if (!store) return false;
    int x = 0, y = 0;
    GraphStorePosition(graph, &x, &y);
    return MakeSubMemImg(view, store, x, y, g->width, g->height) == 0;
}

bool MakeTargetView(MemImg* view) {
    const int target = Draw().target;
    const MemImg* screen = target == kFrontScreen ? PrimaryScreenImage()
                           : target == kBackBuffer ? BackScreenImage()
                                                   : nullptr;
    if (screen) return MakeSubMemImg(view, screen, 0, 0, screen->width, screen->height) == 0;
    return target != kFrontScreen && target != kBackBuffer && MakeGraphView(target, view);
}

}  // namespace qv

using qv::Draw;

int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    qv::ScreenMode mode = qv::GetScreenModeSetting();
    if (width != -1) mode.width = width;
    if (height != -1) mode.height = height;
    if (colorBits != -1) mode.colorBits = colorBits;
    if (refreshRate != -1) mode.refreshRate = refreshRate;
    if (mode.width <= 0 || mode.height <= 0) return -1;
    if (mode.colorBits != 8 && mode.colorBits != 16 && mode.colorBits != 32) return -1;
    // Before start there are no graphics to discard: the mode is only recorded.
    if (!qv::IsEngineInitialised() || !qv::ScreenExists()) {
        qv::SetScreenModeSetting(mode);
        return 0;
    }
    // The request was checked before anything goes: a refused one costs the
    // program nothing.
    DiscardAllGraphs(0);
    const int result = qv::ChangeScreenMode(mode.width, mode.height, mode.colorBits, false, mode.refreshRate);
    qv::ReapplyDrawTarget();
    return result;
}

int SetTargetScreen(int target) {
    if (!qv::Engine().graphicsStarted) return -1;
    if (qv::IsScreenLocked()) return 0;
    WaitWhileInactive();
    // The mask guards each draw call on whatever target is current at that
    // moment, so switching targets leaves its state as it is.
    int width = 0, height = 0;
    // The software back end draws into screens and drawable plain graphics
    // only; for anything else the old target stays.
    if (!qv::TargetSize(target, &width, &height)) return -1;
    qv::DrawState& s = Draw();
    const bool sameSize = width == s.targetWidth && height == s.targetHeight;
    s.target = target;
    s.targetWidth = width;
    s.targetHeight = height;
    if (sameSize) qv::ApplyDrawArea(s.area.left, s.area.top, s.area.right, s.area.bottom, width, height);
    else qv::ApplyDrawArea(0, 0, width, height, width, height);
    return 0;
}

int SetClipArea(int x1, int y1, int x2, int y2) {
    int width = 0, height = 0;
    // A graphic target that is gone keeps the area it had.
    if (!qv::TargetSize(Draw().target, &width, &height)) return 0;
    qv::ApplyDrawArea(x1, y1, x2, y2, width, height);
    return 0;
}

int SetBlendingMode(int mode, int param) {
    qv::DrawState& s = Draw();
    if (qv::IsScreenLocked() || (mode == s.blendMode && param == s.blendParam)) return 0;
    WaitWhileInactive();
    s.blendMode = mode;
    s.blendParam = qv::Clamp255(param);
    return 0;
}

int GetBlendingMode(int* mode, int* param) {
    if (mode) *mode = Draw().blendMode;
    if (param) *param = Draw().blendParam;
    return 0;
}

int SetDrawColorScale(int red, int green, int blue) {
    qv::DrawState& s = Draw();
    const int r = int(s.colorScale >> 16 & 0xFF), g = int(s.colorScale >> 8 & 0xFF), b = int(s.colorScale & 0xFF);
    if (red == r && green == g && blue == b) return 0;
    s.colorScale = uint32_t(qv::Clamp255(red)) << 16 | uint32_t(qv::Clamp255(green)) << 8 |
                   uint32_t(qv::Clamp255(blue));
    return 0;
}

int GetDrawColorScale(int* red, int* green, int* blue) {
    const uint32_t scale = Draw().colorScale;
    if (red) *red = int(scale >> 16 & 0xFF);
    if (green) *green = int(scale >> 8 & 0xFF);
    if (blue) *blue = int(scale & 0xFF);
    return 0;
}

int SetBlendSourceGraph(int graph, int borderParam, int borderRange) {
    qv::DrawState& s = Draw();
    borderParam = qv::Clamp255(borderParam);
    borderRange = qv::Clamp255(borderRange);
    if (qv::IsScreenLocked()) return 0;
    if (graph == s.blendGraph && borderParam == s.blendBorderParam && borderRange == s.blendBorderRange) return 0;
    if (graph != -1 && !qv::Graph(graph)) return -1;
    if (graph != s.blendGraph) {
        qv::MemImg image;
        if (graph != -1 && !qv::MakeBlendImage(graph, &image)) return -1;
        qv::ReleaseBlendImage();
        if (graph != -1) {
            qv::g_blendImage = image;
            s.blendImage = &qv::g_blendImage;
        }
        s.blendGraph = graph;
    }
    s.blendBorderParam = borderParam;
    s.blendBorderRange = borderRange;
    return 0;
}

int SetVSyncWait(int flag) {
    Draw().vsyncWaitOff = flag == 0;
    return 0;
}

int GetVSyncWait() { return Draw().vsyncWaitOff ? 0 : 1; }

// The whole target, not only the draw area, takes the window's background colour.
int ClearScreen() {
    if (qv::IsScreenLocked()) return 0;
    WaitWhileInactive();
    qv::MemImg target;
    if (!qv::MakeTargetView(&target)) return -1;
    const int* bg = qv::WinSettings().background;
    // A drawable graphic with an alpha channel is cleared opaque.
    const uint32_t value = target.body->useAlpha ? qv::PackColor(*target.body->colorData, bg[0], bg[1], bg[2], 255)
                                                 : MakeColor(bg[0], bg[1], bg[2]);
    qv::FillMemImg(&target, nullptr, value);
    const qv::PixelRect whole{0, 0, target.width, target.height};
    qv::ReleaseMemImg(&target);
    if (Draw().target == qv::kFrontScreen) qv::UpdateWindowRect(whole);
    return 0;
}

int PresentScreen() {
    if (!qv::IsEngineInitialised()) return -1;
    return qv::PresentBackBuffer();
}
