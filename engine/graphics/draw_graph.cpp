// The drawing calls of graphics: whole, a part, stretched, mirrored, rotated,
// on a quadrilateral, into the draw target. Every call takes the same steps
// before it touches pixels and then hands them to the software blitters,
// which read the rest of the draw state themselves. Shapes in one colour are
// drawn by graphics/draw_primitives.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "QvLib.h"
#include "graphics/draw_calls.h"
#include "graphics/graph_handles.h"
#include "graphics/masks.h"
#include "movie/movie.h"
#include "render/blit.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/present.h"

namespace qv {

namespace {

// A graphic placed this far out lies outside every image (sides are below
// 65536 pixels), so moving a position in to it changes nothing that is drawn
// and keeps position + size inside int.
constexpr int64_t kFar = int64_t(1) << 30;

int Placed(int64_t position) { return int(std::clamp(position, -kFar, kFar)); }

// A float coordinate truncated toward zero; NaN counts as 0 and values past
// the int range stop at its ends.
int Truncated(double v) {
    if (std::isnan(v)) return 0;
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

// The rectangle of a graphic drawn unscaled at (x, y).
PixelRect At(int x, int y, const MemImg& source) {
    return PixelRect{x, y, Placed(int64_t(x) + source.width), Placed(int64_t(y) + source.height)};
}

// Every pixel within radius of (x, y), with a pixel to spare on each side. A
// radius that is no number reaches the whole draw area.
PixelRect Around(double x, double y, double radius) {
    if (!(radius >= 0) || !std::isfinite(x) || !std::isfinite(y)) return Draw().area;
    const auto edge = [](double v) { return Placed(int64_t(std::clamp(std::floor(v), double(-kFar), double(kFar)))); };
    return PixelRect{edge(x - radius) - 1, edge(y - radius) - 1, edge(x + radius) + 2, edge(y + radius) + 2};
}

constexpr int kGo = 1;

// One graphic draw: the graphic's pixels and the target's, as views held for
// the length of the call.
class GraphDraw {
public:
    GraphDraw() = default;
    GraphDraw(const GraphDraw&) = delete;
    GraphDraw& operator=(const GraphDraw&) = delete;
    ~GraphDraw() {
        ReleaseMemImg(&source);
        ReleaseMemImg(&target);
    }

    // The steps every graphic draw takes first, in their order. reach gives,
    // from the graphic's pixels, the rectangle the draw can touch (asked for
    // only while a mask is on). kGo when the caller is to draw; otherwise the
    // call's result (0: nothing to do, -1).
    template <class Reach>
    int Begin(int graph, Reach reach) {
        const DrawState& s = Draw();
        if (IsScreenLocked() || s.areaEmpty) return 0;
        const GraphRecord* g = Graph(graph);
        if (!g) return -1;
        if (s.blendGraph != -1) {
            const GraphRecord* b = Graph(s.blendGraph);
            if (!b || b->width < g->width || b->height < g->height) return -1;
        }
        WaitWhileInactive();
        // A graphic that shows a movie takes the movie's latest frame first.
        if (g->movie != -1) RefreshMovieFrame(g->movie, 0);
        // Texture graphics would go to a 3D device; there is none, so every graphic is plain.
        if (!MakeGraphView(graph, &source) || !MakeTargetView(&target)) return -1;
        if (MaskDrawing()) {
            MaskBeforeDraw(reach(source));
            masked = true;
        }
        blend = s.blendGraph != -1 ? s.blendImage : nullptr;
        return kGo;
    }

    // After the blit (which has marked the target's pixels as changed).
    int End() {
        if (masked) MaskAfterDraw();
        // The draw area holds every pixel the call could have drawn.
        if (Draw().target == kFrontScreen) UpdateWindowRect(Draw().area);
        return 0;
    }

    MemImg source;
    MemImg target;
    const MemImg* blend = nullptr;
    bool masked = false;
};

// The draw area for the length of a call, put back on every way out.
class SavedDrawArea {
public:
    SavedDrawArea() : area_(Draw().area) {}
    SavedDrawArea(const SavedDrawArea&) = delete;
    SavedDrawArea& operator=(const SavedDrawArea&) = delete;
    ~SavedDrawArea() { SetDrawArea(area_); }

private:
    PixelRect area_;
};

// Narrows the draw area to its intersection with the rectangle. A rectangle
// of no width or height leaves an empty area, never a swapped one.
void IntersectDrawArea(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const PixelRect& area = Draw().area;
    left = std::max(left, int64_t(area.left));
    top = std::max(top, int64_t(area.top));
    right = std::min(right, int64_t(area.right));
    bottom = std::min(bottom, int64_t(area.bottom));
    if (left >= right || top >= bottom) SetDrawArea(PixelRect{area.left, area.top, area.left, area.top});
    else SetDrawArea(PixelRect{int(left), int(top), int(right), int(bottom)});
}

}  // namespace

}  // namespace qv

using qv::kGo;

int DrawGraphAt(int x, int y, int graph, int transparent) {
    qv::GraphDraw draw;
    const int left = qv::Placed(x), top = qv::Placed(y);
    const auto reach = [&](const qv::MemImg& source) { return qv::At(left, top, source); };
    if (const int gate = draw.Begin(graph, reach); gate != kGo) return gate;
    qv::DrawMemImg(&draw.target, &draw.source, left, top, transparent != 0, draw.blend);
    return draw.End();
}

int DrawGraphAtF(float x, float y, int graph, int transparent) {
    return DrawGraphAt(qv::Truncated(x), qv::Truncated(y), graph, transparent);
}

int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent, int mirror) {
    if (qv::IsScreenLocked() || qv::Draw().areaEmpty) return 0;
    const qv::GraphRecord* g = qv::Graph(graph);
    if (!g) return -1;
    const int graphWidth = g->width;
    const qv::SavedDrawArea saved;
    qv::IntersectDrawArea(x, y, int64_t(x) + width, int64_t(y) + height);
    // The part's top-left source pixel lands on (x, y); mirrored, its top-right one does.
    if (!mirror) return DrawGraphAt(qv::Placed(int64_t(x) - srcX), qv::Placed(int64_t(y) - srcY), graph, transparent);
    return DrawGraphMirrored(qv::Placed(int64_t(x) + srcX + width - graphWidth), qv::Placed(int64_t(y) - srcY), graph,
                             transparent);
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    qv::GraphDraw draw;
    // A reversed rectangle mirrors within the same pixels.
    const auto reach = [&](const qv::MemImg&) {
        return qv::PixelRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    };
    if (const int gate = draw.Begin(graph, reach); gate != kGo) return gate;
    qv::DrawMemImgExtend(&draw.target, &draw.source, qv::PixelRect{x1, y1, x2, y2}, transparent != 0, draw.blend);
    return draw.End();
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent) {
    return DrawGraphStretched(qv::Truncated(x1), qv::Truncated(y1), qv::Truncated(x2), qv::Truncated(y2), graph,
                              transparent);
}

int DrawGraphMirrored(int x, int y, int graph, int transparent) {
    qv::GraphDraw draw;
    const int left = qv::Placed(x), top = qv::Placed(y);
    const auto reach = [&](const qv::MemImg& source) { return qv::At(left, top, source); };
    if (const int gate = draw.Begin(graph, reach); gate != kGo) return gate;
    // A rectangle with its right edge left of its left edge draws mirrored.
    const qv::PixelRect rect{left + draw.source.width, top, left, top + draw.source.height};
    qv::DrawMemImgExtend(&draw.target, &draw.source, rect, transparent != 0, draw.blend);
    return draw.End();
}

int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int mirror) {
    qv::GraphDraw draw;
    // Turned about its centre, the picture stays within half its diagonal of (x, y).
    const auto reach = [&](const qv::MemImg& source) {
        return qv::Around(x, y, std::abs(scale) * std::hypot(source.width, source.height) / 2);
    };
    if (const int gate = draw.Begin(graph, reach); gate != kGo) return gate;
    if (!std::isfinite(scale) || !std::isfinite(angle)) return -1;
    qv::DrawMemImgRota(&draw.target, &draw.source, x, y, scale, angle, transparent != 0, mirror != 0, draw.blend);
    return draw.End();
}

int DrawGraphRotatedAbout(int x, int y, int centreX, int centreY, double scale, double angle, int graph,
                          int transparent, int mirror) {
    qv::GraphDraw draw;
    // However it turns, no corner lies further from the pivot than this.
    const auto reach = [&](const qv::MemImg& source) {
        const double across = std::max(std::abs(double(centreX)), std::abs(double(source.width) - centreX));
        const double down = std::max(std::abs(double(centreY)), std::abs(double(source.height) - centreY));
        return qv::Around(x, y, std::abs(scale) * (across + down));
    };
    if (const int gate = draw.Begin(graph, reach); gate != kGo) return gate;
    if (!std::isfinite(scale) || !std::isfinite(angle)) return -1;
    const int width = draw.source.width, height = draw.source.height;
    const bool transparentFlag = transparent != 0;
    if (angle == 0 && scale == 1 && !mirror) {
        qv::DrawMemImg(&draw.target, &draw.source, qv::Placed(int64_t(x) - centreX), qv::Placed(int64_t(y) - centreY),
                       transparentFlag, draw.blend);
        return draw.End();
    }
    if (angle == 0) {
        // The pivot stays at (x, y); mirrored, the picture flips about it.
        const double before = centreX * scale, after = (width - centreX) * scale;
        const qv::PixelRect rect{qv::Truncated(mirror ? x + before : x - before), qv::Truncated(y - centreY * scale),
                                 qv::Truncated(mirror ? x - after : x + after),
                                 qv::Truncated(y + (height - centreY) * scale)};
        qv::DrawMemImgExtend(&draw.target, &draw.source, rect, transparentFlag, draw.blend);
        return draw.End();
    }
    // The rotation blit turns about the source centre: place that centre so
    // that the pivot pixel lands on (x, y). Mirroring flips the centre's
    // offset from the pivot before the turn.
    const double dx = (mirror ? centreX - width / 2.0 : width / 2.0 - centreX) * scale;
    const double dy = (height / 2.0 - centreY) * scale;
    const double c = std::cos(angle), s = std::sin(angle);
    const double px = std::clamp(x + dx * c - dy * s, double(-qv::kFar), double(qv::kFar));
    const double py = std::clamp(y + dx * s + dy * c, double(-qv::kFar), double(qv::kFar));
    // Halves round up on both sides of 0, so a picture moves by whole pixels
    // as its position does.
    qv::DrawMemImgRota(&draw.target, &draw.source, int(std::floor(px + 0.5)), int(std::floor(py + 0.5)), scale,
                       angle, transparentFlag, mirror != 0, draw.blend);
    return draw.End();
}

int DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int transparent) {
    qv::GraphDraw draw;
    const auto reach = [&](const qv::MemImg&) {
        return qv::PixelRect{qv::Placed(int64_t(std::min({x1, x2, x3, x4})) - 1),
                             qv::Placed(int64_t(std::min({y1, y2, y3, y4})) - 1),
                             qv::Placed(int64_t(std::max({x1, x2, x3, x4})) + 2),
                             qv::Placed(int64_t(std::max({y1, y2, y3, y4})) + 2)};
    };
    if (const int gate = draw.Begin(graph, reach); gate != kGo) return gate;
    const qv::QuadPoints corners{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    qv::DrawMemImgModi(&draw.target, &draw.source, corners, transparent != 0, draw.blend);
    return draw.End();
}

int LoadAndDrawGraph(int x, int y, const char* fileName, int transparent) {
    if (qv::IsScreenLocked()) return 0;
    const int graph = LoadGraphFromFile(fileName, 0);
    if (graph == -1) return -1;
    DrawGraphAt(x, y, graph, transparent);
    DiscardGraph(graph, 0);
    return 0;
}
