// The drawing calls for shapes in one colour: pixels, lines, boxes, circles,
// ovals, triangles, quadrangles, point and line lists. Each takes the common
// steps of a drawing call that apply without a graphic, then hands the
// target's pixels to the software primitives, which read the blend mode,
// colour scale and draw area themselves.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "QvLib.h"
#include "graphics/draw_calls.h"
#include "graphics/masks.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/present.h"
#include "render/primitives.h"

namespace qv {

namespace {

constexpr int kGo = 1;

// The box spanning two corners, both included, with a pixel to spare on each
// side: what a shape between them can touch.
PixelRect Spanning(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return PixelRect{clamp(std::min(x1, x2) - 1), clamp(std::min(y1, y2) - 1), clamp(std::max(x1, x2) + 2),
                     clamp(std::max(y1, y2) + 2)};
}

PixelRect AroundCentre(int x, int y, int radiusX, int radiusY) {
    const int64_t rx = std::abs(int64_t(radiusX)), ry = std::abs(int64_t(radiusY));
    return Spanning(x - rx, y - ry, x + rx, y + ry);
}

// One shape draw: the draw target's pixels as a view held for the call.
class ShapeDraw {
public:
    ShapeDraw() = default;
    ShapeDraw(const ShapeDraw&) = delete;
    ShapeDraw& operator=(const ShapeDraw&) = delete;
    ~ShapeDraw() { ReleaseMemImg(&target); }

    // kGo when the caller is to draw; otherwise the call's result (0:
    // nothing to do while the screen is locked or the draw area empty, -1).
    // reach: the rectangle the shape can touch; the draw area holds them all.
    int Begin(const PixelRect& reach = Draw().area) {
        if (IsScreenLocked() || Draw().areaEmpty) return 0;
        WaitWhileInactive();
        // Shapes would go to a 3D device when one is in use; there is none.
        if (!MakeTargetView(&target)) return -1;
        if (MaskDrawing()) {
            MaskBeforeDraw(reach);
            masked = true;
        }
        return kGo;
    }

    int End() {
        if (masked) MaskAfterDraw();
        // The draw area holds every pixel the call could have drawn.
        if (Draw().target == kFrontScreen) UpdateWindowRect(Draw().area);
        return 0;
    }

    MemImg target;
    bool masked = false;
};

}  // namespace

}  // namespace qv

using qv::kGo;

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(qv::Spanning(x1, y1, x2, y2)); gate != kGo) return gate;
    if (fill) {
        const qv::PixelRect rect{x1, y1, x2, y2};
        qv::DrawMemImgBox(&draw.target, &rect, color);
    } else {
        qv::DrawMemImgBoxFrame(&draw.target, x1, y1, x2, y2, color);
    }
    return draw.End();
}

int DrawPixel(int x, int y, uint32_t color) {
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(qv::Spanning(x, y, x, y)); gate != kGo) return gate;
    qv::DrawMemImgPixel(&draw.target, x, y, color);
    return draw.End();
}

int DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(qv::Spanning(x1, y1, x2, y2)); gate != kGo) return gate;
    qv::DrawMemImgLine(&draw.target, x1, y1, x2, y2, color);
    return draw.End();
}

int DrawCircle(int x, int y, int radius, uint32_t color, int fill) {
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(qv::AroundCentre(x, y, radius, radius)); gate != kGo) return gate;
    qv::DrawMemImgCircle(&draw.target, x, y, radius, color, fill != 0);
    return draw.End();
}

int DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill) {
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(qv::AroundCentre(x, y, radiusX, radiusY)); gate != kGo) return gate;
    qv::DrawMemImgOval(&draw.target, x, y, radiusX, radiusY, color, fill != 0);
    return draw.End();
}

namespace {

// A closed polygon: filled, or its edges as lines that leave their end
// points out, so that every corner is drawn once.
int DrawPolygon(const int* xs, const int* ys, int count, uint32_t color, int fill) {
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(); gate != kGo) return gate;
    if (fill) {
        qv::DrawMemImgPolygon(&draw.target, xs, ys, count, color);
    } else {
        for (int i = 0; i < count; ++i) {
            const int j = (i + 1) % count;
            qv::DrawMemImgLine(&draw.target, xs[i], ys[i], xs[j], ys[j], color);
        }
    }
    return draw.End();
}

}  // namespace

int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    const int xs[] = {x1, x2, x3}, ys[] = {y1, y2, y3};
    return DrawPolygon(xs, ys, 3, color, fill);
}

int DrawQuadrangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill) {
    const int xs[] = {x1, x2, x3, x4}, ys[] = {y1, y2, y3, y4};
    return DrawPolygon(xs, ys, 4, color, fill);
}

int DrawPixelSet(const PointData* points, int count) {
    if (count < 0 || (!points && count > 0)) return -1;
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(); gate != kGo) return gate;
    qv::DrawMemImgPoints(&draw.target, points, count);
    return draw.End();
}

int DrawLineSet(const LineData* lines, int count) {
    if (count < 0 || (!lines && count > 0)) return -1;
    qv::ShapeDraw draw;
    if (const int gate = draw.Begin(); gate != kGo) return gate;
    qv::DrawMemImgLines(&draw.target, lines, count);
    return draw.End();
}
