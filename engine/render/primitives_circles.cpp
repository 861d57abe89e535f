// Circles and ellipses, outlined and filled, with the midpoint method. A
// filled shape gives each row its first span only (a flag per row of the
// clip, allocated for the call), so no pixel is blended twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "QvLib.h"
#include "core/memory.h"
#include "render/blit.h"
#include "render/primitive_pixels.h"
#include "render/primitives.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvMemImgDrawFunction3";

using primitive::Inside;
using primitive::WithPixelOp;

// An ellipse's decision values reach radius x² × radius y² × 4: past 64 bits.
__extension__ typedef __int128 Wide;

// An ellipse is traced point by point, so its radii are bounded to keep a
// call short; no image comes near this size.
constexpr int64_t kMaxOvalRadius = int64_t(1) << 20;

// The first-span-wins rows of a filled shape, clipped to the clip rectangle.
class RowSpans {
public:
    RowSpans(const PixelRect& clip, int64_t firstRow, int64_t lastRow) : clip_(clip) {
        flags_ = static_cast<uint8_t*>(QV_ALLOC_ZEROED(size_t(clip.bottom - clip.top)));
        // The shape gives a span to every row from its first to its last:
        // once those inside the clip have theirs, nothing more is drawn.
        const int64_t from = std::max(firstRow, int64_t(clip.top)), to = std::min(lastRow, int64_t(clip.bottom) - 1);
        rowsLeft_ = to >= from ? to - from + 1 : 0;
    }
    RowSpans(const RowSpans&) = delete;
    RowSpans& operator=(const RowSpans&) = delete;
    ~RowSpans() { FreeMemory(flags_); }

    bool ok() const { return flags_ != nullptr; }
    bool done() const { return rowsLeft_ == 0; }

    // The span [x0, x1] of row y, cut to the clip, when the row has none yet.
    template <int Bytes, typename Op>
    void Span(MemImg* image, int64_t y, int64_t x0, int64_t x1, Op op) {
        if (y < clip_.top || y >= clip_.bottom || flags_[y - clip_.top]) return;
        flags_[y - clip_.top] = 1;
        --rowsLeft_;
        const int64_t from = std::max(x0, int64_t(clip_.left)), to = std::min(x1 + 1, int64_t(clip_.right));
        if (from < to) primitive::ApplyToSpan<Bytes>(image, int(y), int(from), int(to), op);
    }

private:
    PixelRect clip_;
    uint8_t* flags_ = nullptr;
    int64_t rowsLeft_ = 0;
};

template <int Bytes, typename Op>
inline void Point(MemImg* image, const PixelRect& clip, int64_t x, int64_t y, Op op) {
    if (Inside(clip, x, y)) primitive::ApplyToPixel<Bytes>(image, int(x), int(y), op);
}

template <int Bytes, typename Op>
void CircleOutline(MemImg* image, const PixelRect& clip, int64_t cx, int64_t cy, int64_t r, Op op) {
    Point<Bytes>(image, clip, cx - r, cy, op);
    Point<Bytes>(image, clip, cx + r, cy, op);
    Point<Bytes>(image, clip, cx, cy + r, op);
    Point<Bytes>(image, clip, cx, cy - r, op);
    int64_t y = r, d = 3 - 2 * r;
    if (d >= 0) {
        d = 13 - 6 * r;
        y = r - 1;
    } else {
        d = 9 - 2 * r;
    }
    // A point of step x lies at a distance of at least x from the centre in
    // both directions (the other one being y ≥ x): past the farthest row and
    // past the farthest column of the clip nothing more can be drawn.
    const int64_t rows = std::max(std::abs(cy - clip.top), std::abs(clip.bottom - 1 - cy));
    const int64_t columns = std::max(std::abs(cx - clip.left), std::abs(clip.right - 1 - cx));
    const int64_t reach = std::min(rows, columns);
    for (int64_t x = 1; x <= y && x <= reach; ++x) {
        Point<Bytes>(image, clip, cx - y, cy + x, op);
        Point<Bytes>(image, clip, cx + y, cy + x, op);
        Point<Bytes>(image, clip, cx - y, cy - x, op);
        Point<Bytes>(image, clip, cx + y, cy - x, op);
        Point<Bytes>(image, clip, cx - x, cy + y, op);
        Point<Bytes>(image, clip, cx + x, cy + y, op);
        Point<Bytes>(image, clip, cx - x, cy - y, op);
        Point<Bytes>(image, clip, cx + x, cy - y, op);
        if (d >= 0) {
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
    }
}

template <int Bytes, typename Op>
void CircleFilled(MemImg* image, RowSpans& rows, int64_t cx, int64_t cy, int64_t r, Op op) {
    rows.Span<Bytes>(image, cy, cx - r, cx + r, op);
    rows.Span<Bytes>(image, cy + r, cx, cx, op);
    rows.Span<Bytes>(image, cy - r, cx, cx, op);
    int64_t y = r, d = 3 - 2 * r;
    if (d >= 0) {
        d = 13 - 6 * r;
        y = r - 1;
    } else {
        d = 9 - 2 * r;
    }
    for (int64_t x = 1; x <= y && !rows.done(); ++x) {
        rows.Span<Bytes>(image, cy + x, cx - y, cx + y, op);
        rows.Span<Bytes>(image, cy - x, cx - y, cx + y, op);
        if (d >= 0) {
            rows.Span<Bytes>(image, cy + y, cx - x, cx + x, op);
            rows.Span<Bytes>(image, cy - y, cx - x, cx + x, op);
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
    }
}

// The midpoint ellipse in the first quadrant, decision values scaled by 4 to
// stay integral: visit(x, y, rowEnds) for every point, rowEnds when the
// point is the last (widest) one of its row.
template <typename Visit>
void TraceEllipse(int64_t a, int64_t b, Visit visit) {
    const Wide a2 = Wide(a) * a, b2 = Wide(b) * b;
    int64_t x = 0, y = b;
    Wide dx = 0, dy = 2 * a2 * y;
    // Region 1: the slope is above -1, x steps every time.
    Wide d = 4 * b2 - 4 * a2 * b + a2;
    while (dx < dy) {
        if (d < 0) {
            visit(x, y, false);
            ++x;
            dx += 2 * b2;
            d += 4 * (dx + b2);
        } else {
            visit(x, y, true);
            ++x;
            --y;
            dx += 2 * b2;
            dy -= 2 * a2;
            d += 4 * (dx - dy + b2);
        }
    }
    // Region 2: y steps every time. 4 × (b²(x + ½)² + a²(y - 1)² - a²b²).
    d = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
    while (y >= 0) {
        // A flat ellipse reaches y = 0 before x reaches its radius: the
        // centre row runs on to it.
        if (y == 0) {
            for (; x < a; ++x) visit(x, y, false);
        }
        visit(x, y, true);
        --y;
        dy -= 2 * a2;
        if (d > 0) {
            d += 4 * (a2 - dy);
        } else {
            ++x;
            dx += 2 * b2;
            d += 4 * (dx - dy + a2);
        }
    }
}

}  // namespace

void DrawMemImgCircle(MemImg* image, int centreX, int centreY, int radius, uint32_t color, bool fill) {
    PixelRect clip;
    if (!primitive::Drawable(image) || !DrawClip(image, &clip)) return;
    const int64_t cx = centreX, cy = centreY, r = std::abs(int64_t(radius));
    if (cx + r < clip.left || cx - r >= clip.right || cy + r < clip.top || cy - r >= clip.bottom) return;
    bool drawn = false;
    if (fill) {
        RowSpans rows(clip, cy - r, cy + r);
        if (!rows.ok()) return;
        drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
            CircleFilled<decltype(bytes)::value>(image, rows, cx, cy, r, op);
        });
    } else {
        drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
            CircleOutline<decltype(bytes)::value>(image, clip, cx, cy, r, op);
        });
    }
    if (drawn) MemImgPixelsChanged(image);
}

void DrawMemImgOval(MemImg* image, int centreX, int centreY, int radiusX, int radiusY, uint32_t color, bool fill) {
    PixelRect clip;
    if (!primitive::Drawable(image) || !DrawClip(image, &clip)) return;
    const int64_t cx = centreX, cy = centreY;
    const int64_t a = std::abs(int64_t(radiusX)), b = std::abs(int64_t(radiusY));
    if (a == 0 || b == 0 || a > kMaxOvalRadius || b > kMaxOvalRadius) return;
    if (cx + a < clip.left || cx - a >= clip.right || cy + b < clip.top || cy - b >= clip.bottom) return;
    bool drawn = false;
    if (fill) {
        RowSpans rows(clip, cy - b, cy + b);
        if (!rows.ok()) return;
        drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
            constexpr int kBytes = decltype(bytes)::value;
            TraceEllipse(a, b, [&](int64_t x, int64_t y, bool rowEnds) {
                if (!rowEnds) return;
                rows.Span<kBytes>(image, cy + y, cx - x, cx + x, op);
                rows.Span<kBytes>(image, cy - y, cx - x, cx + x, op);
            });
        });
    } else {
        drawn = WithPixelOp(image, color, [&](auto bytes, auto op) {
            constexpr int kBytes = decltype(bytes)::value;
            TraceEllipse(a, b, [&](int64_t x, int64_t y, bool) {
                Point<kBytes>(image, clip, cx - x, cy + y, op);
                Point<kBytes>(image, clip, cx + x, cy + y, op);
                Point<kBytes>(image, clip, cx - x, cy - y, op);
                Point<kBytes>(image, clip, cx + x, cy - y, op);
            });
        });
    }
    if (drawn) MemImgPixelsChanged(image);
}

}  // namespace qv
