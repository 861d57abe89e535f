// The geometric blits: scaled (DrawMemImgExtend), rotated (DrawMemImgRota)
// and onto a free quadrilateral (DrawMemImgModi, as two textured triangles of
// DrawMemImgTriangle). Each maps the destination pixels of one row back into
// the source, gathers the source pixels of the row's span (and the raw
// blend-image values at the same source positions) into a contiguous buffer
// and hands the span to the row kernel of DrawMemImg, so every blit shares
// one per-pixel arithmetic.
//
// The rotated and triangle blits sample each destination pixel at its centre
// and read the source pixel whose square holds the mapped position: a
// position is fixed point with 18 fraction bits, its integer part the source
// column or row. The scaled blit counts whole pixels in 16.16 steps instead.
#include "render/blit_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/memory.h"
#include "render/blit.h"
#include "render/draw_state.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvMemImgDrawFunction3";

using Int128 = __int128;

constexpr int kFractionBits = 18;
constexpr int64_t kFixedOne = int64_t(1) << kFractionBits;
constexpr int64_t kFixedHalf = kFixedOne / 2;
constexpr int64_t kExtendOne = 65536;  // the scaled blit's 16.16 steps

// Below this scale a rotated image is far smaller than a pixel, and the
// steps back into the source would no longer fit 64 bits.
constexpr double kMinRotaScale = 1.0 / (1 << 30);
// Half extents beyond this many pixels only widen the bounding box past any
// draw area; capping them keeps the corners inside 64 bits.
constexpr double kMaxHalfExtent = double(int64_t(1) << 40);
// Triangle source positions are kept to this magnitude, so that the exact
// interpolation fits 128 bits.
constexpr int64_t kMaxSourcePosition = int64_t(1) << 50;

int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

int64_t ClampToInt64(Int128 v) {
    return int64_t(std::clamp<Int128>(v, INT64_MIN, INT64_MAX));
}

// Rounding toward minus and plus infinity; den > 0.
Int128 FloorDiv(Int128 num, Int128 den) {
    const Int128 q = num / den;
    return (num % den != 0 && num < 0) ? q - 1 : q;
}
Int128 CeilDiv(Int128 num, Int128 den) {
    const Int128 q = num / den;
    return (num % den != 0 && num > 0) ? q + 1 : q;
}

// A fixed-point value from a double that may lie far outside the image:
// clamped well inside 64 bits, so that it can still take steps.
int64_t ToFixed(double v) {
    constexpr double kLimit = double(int64_t(1) << 60);
    return int64_t(std::clamp(v, -kLimit, kLimit));
}

uint8_t* DestPixel(MemImg* dest, int x, int y, int bytes) {
    return dest->pixels + int64_t(y) * dest->body->pitch + int64_t(x) * bytes;
}

// What one blit reads: the source pixels and, with a blend image, its
// values at the same positions.
struct SourceView {
    const uint8_t* pixels;
    int64_t pitch;
    int bytes;  // 1 (palette indices), 2 or 4
    int width, height;
    const uint8_t* blend;  // null without a blend image
    int64_t blendPitch;
};

// Everything a blit fixes once per call.
struct BlitCall {
    MemImg* dest;
    int destBytes;
    SourceView source;
    RowKernel kernel;
};

// False when nothing is to be drawn.
bool PrepareCall(MemImg* dest, const MemImg* src, bool transparent, const MemImg* blendImage, BlitCall* call) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(src)) return false;
    if (blendImage && !BlendImageFits(blendImage, src)) return false;
    if (!ChooseRowKernel(dest, src, transparent, blendImage != nullptr, &call->kernel)) return false;
    call->dest = dest;
    call->destBytes = GetMemImgBytesPerPixel(dest);
    SourceView& s = call->source;
    s.pixels = src->pixels;
    s.pitch = src->body->pitch;
    s.bytes = GetMemImgBytesPerPixel(src);
    s.width = src->width;
    s.height = src->height;
    s.blend = blendImage ? blendImage->pixels : nullptr;
    s.blendPitch = blendImage ? blendImage->body->pitch : 0;
    return s.bytes == 1 || s.bytes == 2 || s.bytes == 4;
}

// One span's gathered source pixels and blend values, and the source
// columns of a scaled blit: one block for the whole call.
class SpanBuffers {
public:
    SpanBuffers(int count, int sourceBytes, bool withColumns) {
        const size_t columnBytes = withColumns ? size_t(count) * sizeof(int32_t) : 0;
        block_ = static_cast<uint8_t*>(QV_ALLOC(columnBytes + size_t(count) * (size_t(sourceBytes) + 1)));
        if (!block_) return;
        columns = reinterpret_cast<int32_t*>(block_);
        source = block_ + columnBytes;
        blend = source + size_t(count) * sourceBytes;
    }
    ~SpanBuffers() { FreeMemory(block_); }
    SpanBuffers(const SpanBuffers&) = delete;
    SpanBuffers& operator=(const SpanBuffers&) = delete;
    bool ok() const { return block_ != nullptr; }

    int32_t* columns = nullptr;
    uint8_t* source = nullptr;
    uint8_t* blend = nullptr;

private:
    uint8_t* block_ = nullptr;
};

// Runs the kernel over the gathered span [first, first + count) whose
// position 0 is destination pixel (x, y).
void DrawSpan(const BlitCall& call, const SpanBuffers& buffers, int x, int y, int first, int count) {
    const bool withBlend = call.source.blend != nullptr;
    RunRowKernel(call.kernel, DestPixel(call.dest, x + first, y, call.destBytes),
                 buffers.source + int64_t(first) * call.source.bytes, withBlend ? buffers.blend + first : nullptr,
                 count);
}

// The gathering loops, one per pixel size and blend image, picked once per
// call: no loop tests the pixel size or the blend image per pixel.
template <template <int, bool> class Gather>
auto PickGather(const SourceView& s) {
    const bool blend = s.blend != nullptr;
    switch (s.bytes) {
    case 1: return blend ? &Gather<1, true>::Run : &Gather<1, false>::Run;
    case 2: return blend ? &Gather<2, true>::Run : &Gather<2, false>::Run;
    default: return blend ? &Gather<4, true>::Run : &Gather<4, false>::Run;
    }
}

// A scaled row: the source pixels of one source row at the given columns.
template <int Bytes, bool WithBlend>
struct ColumnGather {
    static void Run(const SourceView& s, int row, const int32_t* columns, int count, uint8_t* out,
                    uint8_t* outBlend) {
        const uint8_t* line = s.pixels + row * s.pitch;
        for (int i = 0; i < count; ++i) std::memcpy(out + i * Bytes, line + int64_t(columns[i]) * Bytes, Bytes);
        if constexpr (WithBlend) {
            const uint8_t* blendLine = s.blend + row * s.blendPitch;
            for (int i = 0; i < count; ++i) outBlend[i] = blendLine[columns[i]];
        }
    }
};

// A row of source positions (u, v) + k × (du, dv), k = 0 .. count - 1, in 18
// fraction bits. Positions outside the source are not drawn; because the
// positions lie on a line, the ones inside form one run, [*first, *last).
// With clampToSource every position is first clamped into the source (a
// triangle's edge pixels may round just outside it).
template <int Bytes, bool WithBlend>
struct LineGather {
    static void Run(const SourceView& s, int64_t u, int64_t v, int64_t du, int64_t dv, int count,
                    bool clampToSource, uint8_t* out, uint8_t* outBlend, int* first, int* last) {
        const uint64_t limitU = uint64_t(s.width) << kFractionBits;
        const uint64_t limitV = uint64_t(s.height) << kFractionBits;
        const int64_t maxU = int64_t(limitU) - 1, maxV = int64_t(limitV) - 1;
        *first = count;
        *last = 0;
        for (int k = 0; k < count; ++k, u += du, v += dv) {
            int64_t pu = u, pv = v;
            if (clampToSource) {
                pu = std::clamp<int64_t>(pu, 0, maxU);
                pv = std::clamp<int64_t>(pv, 0, maxV);
            }
            if (uint64_t(pu) >= limitU || uint64_t(pv) >= limitV) continue;
            const int64_t column = pu >> kFractionBits, row = pv >> kFractionBits;
            std::memcpy(out + k * Bytes, s.pixels + row * s.pitch + column * Bytes, Bytes);
            if constexpr (WithBlend) outBlend[k] = s.blend[row * s.blendPitch + column];
            *first = std::min(*first, k);
            *last = k + 1;
        }
    }
};

// floor(k × 65536 ÷ step) for k = start, start + 1, ...: the quotient and
// remainder are carried along, so no step divides.
class ExtendWalk {
public:
    ExtendWalk(int64_t start, int64_t step)
        : index_(start * kExtendOne / step), remainder_(start * kExtendOne % step), step_(step),
          whole_(kExtendOne / step), part_(kExtendOne % step) {}
    int64_t index() const { return index_; }
    void Next() {
        index_ += whole_;
        remainder_ += part_;
        if (remainder_ >= step_) {
            remainder_ -= step_;
            ++index_;
        }
    }

private:
    int64_t index_, remainder_, step_, whole_, part_;
};

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

// A triangle corner widened to 64 bits, so that differences of coordinates
// anywhere in the int range cannot overflow.
struct Corner {
    int64_t x, y, u, v;
};

// An edge from its upper end to its lower one (never horizontal where used).
struct Edge {
    int64_t x0, y0, x1, y1;
};

Edge MakeEdge(const Corner& a, const Corner& b) {
    return a.y <= b.y ? Edge{a.x, a.y, b.x, b.y} : Edge{b.x, b.y, a.x, a.y};
}

// The first pixel of row y whose centre lies on or right of the edge. A
// triangle draws the pixels from its left edge's value up to, not including,
// its right edge's: a pixel centre on an edge belongs to the triangle on the
// edge's right, so triangles that share an edge draw each of its pixels
// once. Exact: two triangles compute the same value for the same edge. Row
// centres never meet a vertex (vertices are whole pixels), so horizontal
// edges need no rule of their own.
int64_t EdgeStart(const Edge& e, int64_t y) {
    const Int128 dy = e.y1 - e.y0;
    // The crossing is x0 + (y + 1/2 - y0)(x1 - x0)/dy; the pixel starting
    // there has its left at the crossing minus 1/2.
    const Int128 num = 2 * Int128(e.x0) * dy + Int128(2 * y + 1 - 2 * e.y0) * (e.x1 - e.x0) - dy;
    return ClampToInt64(CeilDiv(num, 2 * dy));
}

// One source coordinate as a plane over the destination: value at a point
// = base + (a × (2x + 1 - 2x0) + b × (2y + 1 - 2y0)) ÷ (2 × det), where
// (x, y) is a pixel and (x0, y0) the first vertex; exact in 128 bits.
struct Plane {
    int64_t base;
    Int128 a, b;
    int64_t step;  // per pixel to the right, rounded down
};

Plane MakePlane(int64_t c0, int64_t c1, int64_t c2, const Corner (&v)[3], Int128 det, int sign) {
    Plane p;
    p.base = c0;
    p.a = sign * (Int128(c1 - c0) * (v[2].y - v[0].y) - Int128(c2 - c0) * (v[1].y - v[0].y));
    p.b = sign * (Int128(c2 - c0) * (v[1].x - v[0].x) - Int128(c1 - c0) * (v[2].x - v[0].x));
    p.step = ClampToInt64(FloorDiv(p.a, det));
    return p;
}

int64_t PlaneAt(const Plane& p, Int128 det, const Corner& v0, int64_t x, int64_t y) {
    return ClampToInt64(p.base + FloorDiv(p.a * (2 * x + 1 - 2 * Int128(v0.x)) + p.b * (2 * y + 1 - 2 * Int128(v0.y)),
                                          2 * det));
}

// Draws the triangle's pixels inside box (which lies inside the draw area),
// reusing the call's kernel and buffers (box.right - box.left pixels).
void RasteriseTriangle(const BlitCall& call, const SpanBuffers& buffers, const TriangleVertex (&vertices)[3],
                       const PixelRect& box) {
    const Corner v[3] = {{vertices[0].x, vertices[0].y, vertices[0].u, vertices[0].v},
                         {vertices[1].x, vertices[1].y, vertices[1].u, vertices[1].v},
                         {vertices[2].x, vertices[2].y, vertices[2].u, vertices[2].v}};
    Int128 det = Int128(v[1].x - v[0].x) * (v[2].y - v[0].y) - Int128(v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (det == 0) return;
    const int sign = det < 0 ? -1 : 1;
    det *= sign;
    // Within a span every position lies inside the triangle, so between its
    // corners' positions: the rounded steps only drift by a pixel's worth
    // over 2^18 pixels, and never overflow.
    const Plane planeU = MakePlane(v[0].u, v[1].u, v[2].u, v, det, sign);
    const Plane planeV = MakePlane(v[0].v, v[1].v, v[2].v, v, det, sign);

    const Corner* order[3] = {&v[0], &v[1], &v[2]};
    std::sort(order, order + 3, [](const Corner* a, const Corner* b) { return a->y < b->y; });
    const Corner& top = *order[0];
    const Corner& mid = *order[1];
    const Corner& bottom = *order[2];
    const Edge longEdge = MakeEdge(top, bottom), upperEdge = MakeEdge(top, mid), lowerEdge = MakeEdge(mid, bottom);
    // The long edge is the left one when the middle vertex lies right of it.
    const bool longOnLeft = Int128(mid.x - top.x) * (bottom.y - top.y) - Int128(mid.y - top.y) * (bottom.x - top.x) > 0;

    const auto gather = PickGather<LineGather>(call.source);
    const int yBegin = int(std::max<int64_t>(top.y, box.top)), yEnd = int(std::min<int64_t>(bottom.y, box.bottom));
    for (int y = yBegin; y < yEnd; ++y) {
        const Edge& shortEdge = y < mid.y ? upperEdge : lowerEdge;
        int64_t left = EdgeStart(longEdge, y), right = EdgeStart(shortEdge, y);
        if (!longOnLeft) std::swap(left, right);
        left = std::max<int64_t>(left, box.left);
        right = std::min<int64_t>(right, box.right);
        if (left >= right) continue;
        const int count = int(right - left);
        int first, last;
        gather(call.source, PlaneAt(planeU, det, v[0], left, y), PlaneAt(planeV, det, v[0], left, y), planeU.step,
               planeV.step, count, true, buffers.source, buffers.blend, &first, &last);
        if (first < last) DrawSpan(call, buffers, int(left), y, first, last - first);
    }
}

// The bounding box of the points, widened by 2 pixels left and top and 4
// right and bottom, clipped to the draw area. False when that is empty.
bool QuadBox(const MemImg* dest, const int64_t* xs, const int64_t* ys, int n, PixelRect* box) {
    const int64_t minX = *std::min_element(xs, xs + n), maxX = *std::max_element(xs, xs + n);
    const int64_t minY = *std::min_element(ys, ys + n), maxY = *std::max_element(ys, ys + n);
    *box = PixelRect{ClampToInt(minX - 2), ClampToInt(minY - 2), ClampToInt(maxX + 4), ClampToInt(maxY + 4)};
    PixelRect clip;
    return DrawClip(dest, &clip) && ClipRect(box, clip);
}

}  // namespace

void DrawMemImgExtend(MemImg* dest, const MemImg* src, const PixelRect& destRect, bool transparent,
                      const MemImg* blendImage) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(src)) return;
    PixelRect rect = destRect;
    const bool mirrorX = rect.right < rect.left, mirrorY = rect.bottom < rect.top;
    if (mirrorX) std::swap(rect.left, rect.right);
    if (mirrorY) std::swap(rect.top, rect.bottom);
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    if (!mirrorX && !mirrorY && width == src->width && height == src->height) {
        DrawMemImg(dest, src, rect.left, rect.top, transparent, blendImage);
        return;
    }
    PixelRect span = rect, clip;
    if (!DrawClip(dest, &clip) || !ClipRect(&span, clip)) return;
    BlitCall call;
    if (!PrepareCall(dest, src, transparent, blendImage, &call)) return;

    // A source more than 65536 times wider than the rectangle would make a
    // step of 0; the smallest step instead reads its first column.
    const int64_t stepX = std::max<int64_t>(width * kExtendOne / src->width, 1);
    const int64_t stepY = std::max<int64_t>(height * kExtendOne / src->height, 1);
    const int count = span.right - span.left, rows = span.bottom - span.top;
    SpanBuffers buffers(count, call.source.bytes, true);
    if (!buffers.ok()) return;

    // Source columns are counted from the unclipped rectangle's edge that
    // shows the source's first column: the right one when mirrored. The
    // index is clamped for sources so wide that the rounded step overshoots.
    ExtendWalk columns(mirrorX ? int64_t(rect.right) - span.right : int64_t(span.left) - rect.left, stepX);
    for (int j = 0; j < count; ++j, columns.Next()) {
        buffers.columns[mirrorX ? count - 1 - j : j] = int32_t(std::min<int64_t>(columns.index(), src->width - 1));
    }
    // At the source's own width the row is read in place.
    const bool inPlace = !mirrorX && width == src->width;
    const auto gather = PickGather<ColumnGather>(call.source);
    const SourceView& s = call.source;
    ExtendWalk sourceRows(mirrorY ? int64_t(rect.bottom) - span.bottom : int64_t(span.top) - rect.top, stepY);
    int gatheredRow = -1;
    for (int j = 0; j < rows; ++j, sourceRows.Next()) {
        const int y = mirrorY ? span.bottom - 1 - j : span.top + j;
        const int row = int(std::min<int64_t>(sourceRows.index(), src->height - 1));
        uint8_t* out = DestPixel(dest, span.left, y, call.destBytes);
        if (inPlace) {
            const int64_t column = buffers.columns[0];
            RunRowKernel(call.kernel, out, s.pixels + row * s.pitch + column * s.bytes,
                         s.blend ? s.blend + row * s.blendPitch + column : nullptr, count);
            continue;
        }
        // Rows an enlargement repeats are gathered once.
        if (row != gatheredRow) {
            gather(s, row, buffers.columns, count, buffers.source, buffers.blend);
            gatheredRow = row;
        }
        RunRowKernel(call.kernel, out, buffers.source, s.blend ? buffers.blend : nullptr, count);
    }
    MemImgPixelsChanged(dest);
}

void DrawMemImgRota(MemImg* dest, const MemImg* src, int centreX, int centreY, double scale, double angle,
                    bool transparent, bool turn, const MemImg* blendImage) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(src)) return;
    // Not finite, negative or vanishingly small: nothing to draw.
    if (!std::isfinite(scale) || !std::isfinite(angle) || !(scale >= kMinRotaScale)) return;
    const int64_t cosine = int64_t(std::cos(angle) * double(kFixedOne));
    const int64_t sine = int64_t(std::sin(angle) * double(kFixedOne));

    // The corners (top-left, top-right, bottom-right, bottom-left of the
    // source) in 14.18 fixed point: the centre plus the rotated half extents.
    const double halfW = std::min(scale * src->width * 0.5, kMaxHalfExtent);
    const double halfH = std::min(scale * src->height * 0.5, kMaxHalfExtent);
    const double offsetX[4] = {-halfW, halfW, halfW, -halfW};
    const double offsetY[4] = {-halfH, -halfH, halfH, halfH};
    int64_t cornerX[4], cornerY[4];
    for (int i = 0; i < 4; ++i) {
        cornerX[i] = (int64_t(centreX) << kFractionBits) + int64_t(offsetX[i] * cosine - offsetY[i] * sine);
        cornerY[i] = (int64_t(centreY) << kFractionBits) + int64_t(offsetX[i] * sine + offsetY[i] * cosine);
    }

    if (turn) {
        // Turned left to right: each source corner goes where its mirror
        // image's corner would. Whole pixels are rounded down, so that a
        // quadrilateral keeps its size on both sides of 0.
        constexpr int kMirror[4] = {1, 0, 3, 2};
        QuadPoints quad;
        for (int i = 0; i < 4; ++i) {
            quad.x[i] = ClampToInt(cornerX[kMirror[i]] >> kFractionBits);
            quad.y[i] = ClampToInt(cornerY[kMirror[i]] >> kFractionBits);
        }
        DrawMemImgModi(dest, src, quad, transparent, blendImage);
        return;
    }

    int64_t pixelX[4], pixelY[4];
    for (int i = 0; i < 4; ++i) {
        pixelX[i] = cornerX[i] >> kFractionBits;
        pixelY[i] = cornerY[i] >> kFractionBits;
    }
    PixelRect box;
    if (!QuadBox(dest, pixelX, pixelY, 4, &box)) return;
    BlitCall call;
    if (!PrepareCall(dest, src, transparent, blendImage, &call)) return;
    const int count = box.right - box.left;
    SpanBuffers buffers(count, call.source.bytes, false);
    if (!buffers.ok()) return;

    // Back into the source: the inverse rotation divided by the scale, about
    // the source centre (half the width and height, exactly). Each row's
    // start is computed afresh, the steps along a row are constant.
    const double toSource = double(kFixedOne) * scale;
    const int64_t stepU = int64_t(double(cosine) / scale), stepV = int64_t(double(-sine) / scale);
    const int64_t originU = int64_t(src->width) << (kFractionBits - 1);
    const int64_t originV = int64_t(src->height) << (kFractionBits - 1);
    const double dx = double(((int64_t(box.left) - centreX) << kFractionBits) + kFixedHalf);
    const auto gather = PickGather<LineGather>(call.source);
    for (int y = box.top; y < box.bottom; ++y) {
        const double dy = double(((int64_t(y) - centreY) << kFractionBits) + kFixedHalf);
        const int64_t u = ToFixed((dx * double(cosine) + dy * double(sine)) / toSource) + originU;
        const int64_t v = ToFixed((dy * double(cosine) - dx * double(sine)) / toSource) + originV;
        int first, last;
        gather(call.source, u, v, stepU, stepV, count, false, buffers.source, buffers.blend, &first, &last);
        if (first < last) DrawSpan(call, buffers, box.left, y, first, last - first);
    }
    MemImgPixelsChanged(dest);
}

void DrawMemImgModi(MemImg* dest, const MemImg* src, const QuadPoints& corners, bool transparent,
                    const MemImg* blendImage) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(src)) return;
    const int64_t xs[4] = {corners.x[0], corners.x[1], corners.x[2], corners.x[3]};
    const int64_t ys[4] = {corners.y[0], corners.y[1], corners.y[2], corners.y[3]};
    PixelRect box;
    if (!QuadBox(dest, xs, ys, 4, &box)) return;
    BlitCall call;
    if (!PrepareCall(dest, src, transparent, blendImage, &call)) return;
    SpanBuffers buffers(box.right - box.left, call.source.bytes, false);
    if (!buffers.ok()) return;

    const int64_t w = int64_t(src->width) << kFractionBits, h = int64_t(src->height) << kFractionBits;
    const TriangleVertex topLeft{corners.x[0], corners.y[0], 0, 0};
    const TriangleVertex topRight{corners.x[1], corners.y[1], w, 0};
    const TriangleVertex bottomRight{corners.x[2], corners.y[2], w, h};
    const TriangleVertex bottomLeft{corners.x[3], corners.y[3], 0, h};
    const TriangleVertex upper[3] = {topLeft, topRight, bottomRight};
    const TriangleVertex lower[3] = {topLeft, bottomRight, bottomLeft};
    RasteriseTriangle(call, buffers, upper, box);
    RasteriseTriangle(call, buffers, lower, box);
    MemImgPixelsChanged(dest);
}

void DrawMemImgTriangle(MemImg* dest, const MemImg* src, const TriangleVertex (&vertices)[3], bool transparent,
                        const MemImg* blendImage) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(src)) return;
    TriangleVertex v[3];
    int64_t xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = vertices[i];
        v[i].u = std::clamp(v[i].u, -kMaxSourcePosition, kMaxSourcePosition);
        v[i].v = std::clamp(v[i].v, -kMaxSourcePosition, kMaxSourcePosition);
        xs[i] = v[i].x;
        ys[i] = v[i].y;
    }
    PixelRect box;
    if (!QuadBox(dest, xs, ys, 3, &box)) return;
    BlitCall call;
    if (!PrepareCall(dest, src, transparent, blendImage, &call)) return;
    SpanBuffers buffers(box.right - box.left, call.source.bytes, false);
    if (!buffers.ok()) return;
    RasteriseTriangle(call, buffers, v, box);
    MemImgPixelsChanged(dest);
}

}  // namespace qv
