// Software primitives: pixels, point lists, lines and boxes. Every shape runs
// its own loop over the per-pixel operation of render/primitive_pixels.h,
// chosen once per call.
#include "render/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "render/blit.h"
#include "render/primitive_pixels.h"

namespace qv {

namespace {

using primitive::Inside;
using primitive::WithPixelOp;

// A line after clipping: the start inside the clip, the end (not drawn) at
// most one pixel outside it.
struct ClippedLine {
    int x1, y1, x2, y2;
};

// Clips the line (x1, y1)-(x2, y2) to the clip rectangle in floating point:
// an end outside is moved onto the edge column or row and its other
// coordinate recomputed from the line and truncated toward zero; the start
// onto the first or last pixel inside, the end onto the first pixel outside.
// A last clamp keeps every pixel the stepping visits inside the clip. False
// when the line's bounding box misses the clip.
bool ClipLine(const PixelRect& clip, int64_t x1, int64_t y1, int64_t x2, int64_t y2, ClippedLine* out) {
    if (!(std::min(y1, y2) < clip.bottom && std::min(x1, x2) < clip.right && std::max(y1, y2) >= clip.top &&
          std::max(x1, x2) >= clip.left)) {
        return false;
    }
    const double fx1 = double(x1), fy1 = double(y1);
    const double xPerY = y1 != y2 ? double(x2 - x1) / double(y2 - y1) : 0.0;
    const double yPerX = x1 != x2 ? double(y2 - y1) / double(x2 - x1) : 0.0;
    const double left = clip.left, top = clip.top, right = clip.right, bottom = clip.bottom;
    double sx = fx1, sy = fy1, ex = double(x2), ey = double(y2);
    const auto toColumn = [&](double* x, double* y, double column) {
        *y = std::trunc(fy1 + (column - fx1) * yPerX);
        *x = column;
    };
    const auto toRow = [&](double* x, double* y, double row) {
        *x = std::trunc(fx1 + (row - fy1) * xPerY);
        *y = row;
    };
    if (sx < left) toColumn(&sx, &sy, left);
    else if (sx > right - 1) toColumn(&sx, &sy, right - 1);
    if (ex < left - 1) toColumn(&ex, &ey, left - 1);
    else if (ex > right) toColumn(&ex, &ey, right);
    if (sy < top) toRow(&sx, &sy, top);
    else if (sy > bottom - 1) toRow(&sx, &sy, bottom - 1);
    if (ey < top - 1) toRow(&ex, &ey, top - 1);
    else if (ey > bottom) toRow(&ex, &ey, bottom);
    out->x1 = int(std::clamp(sx, left, right - 1));
    out->y1 = int(std::clamp(sy, top, bottom - 1));
    out->x2 = int(std::clamp(ex, left - 1, right));
    out->y2 = int(std::clamp(ey, top - 1, bottom));
    return true;
}

// Steps from the start along the major axis, one pixel at a time, the error
// term starting at 0: the minor coordinate of pixel k is start + floor(k ×
// minor ÷ major). The end point is not drawn.
template <int Bytes, typename Op>
void StepLine(MemImg* image, const ClippedLine& line, Op op) {
    const int dx = line.x2 - line.x1, dy = line.y2 - line.y1;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const ptrdiff_t pitch = image->body->pitch;
    const ptrdiff_t stepX = dx < 0 ? -Bytes : Bytes;
    const ptrdiff_t stepY = dy < 0 ? -pitch : pitch;
    const bool xMajor = adx >= ady;
    const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const ptrdiff_t majorStep = xMajor ? stepX : stepY, minorStep = xMajor ? stepY : stepX;
    uint8_t* p = image->pixels + ptrdiff_t(line.y1) * pitch + ptrdiff_t(line.x1) * Bytes;
    int error = 0;
    for (int k = 0; k < major; ++k) {
        StorePixel<Bytes>(p, op(LoadPixel<Bytes>(p)));
        p += majorStep;
        error += minor;
        if (error >= major) {
            p += minorStep;
            error -= major;
        }
    }
}

struct LineEnds {
    int64_t x1, y1, x2, y2;
};

// Draws the lines one after the other with one colour and one operation.
void DrawLines(MemImg* image, const LineEnds* lines, int count, uint32_t color) {
    PixelRect clip;
    if (!primitive::Drawable(image) || !DrawClip(image, &clip)) return;
    const bool drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
        for (int i = 0; i < count; ++i) {
            ClippedLine line;
            if (ClipLine(clip, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, &line)) {
                StepLine<decltype(bytes)::value>(image, line, op);
            }
        }
    });
    if (drawn) MemImgPixelsChanged(image);
}

}  // namespace

void DrawMemImgPixel(MemImg* image, int x, int y, uint32_t color) {
    PixelRect clip;
    if (!primitive::Drawable(image) || !DrawClip(image, &clip) || !Inside(clip, x, y)) return;
    const bool drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
        primitive::ApplyToPixel<decltype(bytes)::value>(image, x, y, op);
    });
    if (drawn) MemImgPixelsChanged(image);
}

void DrawMemImgPoints(MemImg* image, const MemImgPoint* points, int count) {
    PixelRect clip;
    if (!points || count <= 0 || !primitive::Drawable(image) || !DrawClip(image, &clip)) return;
    const int bytes = image->body->kind == kMemImgColor16 ? 2 : 4;
    const ptrdiff_t pitch = image->body->pitch;
    for (int i = 0; i < count; ++i) {
        const MemImgPoint& point = points[i];
        if (!Inside(clip, point.x, point.y)) continue;
        StorePixel(image->pixels + ptrdiff_t(point.y) * pitch + ptrdiff_t(point.x) * bytes, bytes, point.color);
    }
    MemImgPixelsChanged(image);
}

void DrawMemImgLine(MemImg* image, int x1, int y1, int x2, int y2, uint32_t color) {
    const LineEnds line{x1, y1, x2, y2};
    DrawLines(image, &line, 1, color);
}

void DrawMemImgLines(MemImg* image, const MemImgLine* lines, int count) {
    if (!lines) return;
    for (int i = 0; i < count; ++i) {
        DrawMemImgLine(image, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
    }
}

void DrawMemImgBox(MemImg* image, const PixelRect* rect, uint32_t color) {
    PixelRect clip;
    if (!primitive::Drawable(image) || !DrawClip(image, &clip)) return;
    PixelRect r = rect ? *rect : PixelRect{0, 0, image->width, image->height};
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (!ClipRect(&r, clip)) return;
    const bool drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
        for (int y = r.top; y < r.bottom; ++y) {
            primitive::ApplyToSpan<decltype(bytes)::value>(image, y, r.left, r.right, op);
        }
    });
    if (drawn) MemImgPixelsChanged(image);
}

void DrawMemImgBoxFrame(MemImg* image, int x1, int y1, int x2, int y2, uint32_t color) {
    // Top, right, bottom, left. On a box of at least 2 × 2 they never meet,
    // so translucent modes blend every border pixel once.
    const int64_t l = x1, t = y1, r = x2, b = y2;
    const LineEnds lines[4] = {{l, t, r, t}, {r - 1, t + 1, r - 1, b}, {l, b - 1, r - 1, b - 1}, {l, t + 1, l, b - 1}};
    DrawLines(image, lines, 4, color);
}

void DrawMemImgPolygon(MemImg* image, const int* xs, const int* ys, int count, uint32_t color) {
    PixelRect clip;
    if (!xs || !ys || count < 3 || count > kMaxPolygonCorners || !primitive::Drawable(image) ||
        !DrawClip(image, &clip)) {
        return;
    }
    const int64_t top = std::max(int64_t(*std::min_element(ys, ys + count)), int64_t(clip.top));
    const int64_t bottom = std::min(int64_t(*std::max_element(ys, ys + count)), int64_t(clip.bottom));
    if (top >= bottom) return;
    const bool drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
        double crossings[kMaxPolygonCorners];
        for (int64_t y = top; y < bottom; ++y) {
            // Where the row's pixel centres cross the edges; an edge holds its
            // upper end and not its lower one, so a corner counts once.
            const double centreY = double(y) + 0.5;
            int found = 0;
            for (int i = 0; i < count; ++i) {
                const int j = (i + 1) % count;
                const double ya = ys[i], yb = ys[j];
                if ((ya <= centreY) == (yb <= centreY)) continue;
                crossings[found++] = xs[i] + (centreY - ya) * (double(xs[j]) - xs[i]) / (yb - ya);
            }
            std::sort(crossings, crossings + found);
            // Pixels whose centres lie in [from, to) of each pair.
            for (int k = 0; k + 1 < found; k += 2) {
                const double from = std::ceil(crossings[k] - 0.5), to = std::ceil(crossings[k + 1] - 0.5);
                const double left = std::max(from, double(clip.left)), right = std::min(to, double(clip.right));
                if (left < right) {
                    primitive::ApplyToSpan<decltype(bytes)::value>(image, int(y), int(left), int(right), op);
                }
            }
        }
    });
    if (drawn) MemImgPixelsChanged(image);
}

}  // namespace qv
