// Software primitives: single-colour shapes drawn into software images. Their
// per-pixel arithmetic is close to, but not the same as, the image blits': the
// colour scale is (channel × scale) >> 8, the 8:8:8 alpha mix rounds down
// with a shift, and the packed add keeps its OR term even at full strength.
// Each call picks its loop once, by pixel layout and blend mode.
#include "render/primitives.h"

#include <algorithm>
#include <cstdint>

#include "render/blend_pixel.h"
#include "render/blend_tables.h"
#include "render/draw_state.h"

namespace qv {

namespace {

// The rectangle clipped to the draw area and to the image itself; false when
// nothing of it is left. The rectangle must be sorted.
bool ClipToAreaAndImage(const MemImg& image, int64_t left, int64_t top, int64_t right, int64_t bottom,
                        PixelRect* out) {
    const PixelRect& area = Draw().area;
    left = std::max({left, int64_t(area.left), int64_t(0)});
    top = std::max({top, int64_t(area.top), int64_t(0)});
    right = std::min({right, int64_t(area.right), int64_t(image.width)});
    bottom = std::min({bottom, int64_t(area.bottom), int64_t(image.height)});
    if (left >= right || top >= bottom) return false;
    *out = PixelRect{int(left), int(top), int(right), int(bottom)};
    return true;
}

// Applies op to every pixel of the (clipped) rectangles.
template <int Bytes, typename Op>
void ApplyToRects(MemImg* image, const PixelRect* rects, int count, Op op) {
    const int pitch = image->body->pitch;
    for (int i = 0; i < count; ++i) {
        const PixelRect& r = rects[i];
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* p = image->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(r.left) * Bytes;
            for (int x = r.left; x < r.right; ++x, p += Bytes) StorePixel<Bytes>(p, op(LoadPixel<Bytes>(p)));
        }
    }
}

// d + floor((s - d) × p ÷ 256): the arithmetic shift rounds toward minus infinity.
inline int MixFloor(int d, int s, int p) { return d + ((s - d) * p >> 8); }

struct Rgb {
    int r, g, b;
};

inline Rgb Split565(uint32_t c) { return {int(c >> 11 & 31), int(c >> 5 & 63), int(c & 31)}; }
inline uint32_t Join565(Rgb c) { return uint32_t(c.r) << 11 | uint32_t(c.g) << 5 | uint32_t(c.b); }
inline Rgb Split888(uint32_t c) { return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }
inline uint32_t Join888(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// The colour scale acts on the colour before any blending; on 5:6:5 it scales
// the 5- and 6-bit channel values themselves.
uint32_t ScaleColor(uint32_t color, bool is565) {
    const uint32_t scale = Draw().colorScale;
    if (scale == 0xFFFFFF) return color;
    const int sr = int(scale >> 16 & 255), sg = int(scale >> 8 & 255), sb = int(scale & 255);
    if (is565) {
        const Rgb c = Split565(color);
        return Join565({c.r * sr >> 8, c.g * sg >> 8, c.b * sb >> 8});
    }
    const Rgb c = Split888(color);
    return (color & 0xFF000000) | Join888({c.r * sr >> 8, c.g * sg >> 8, c.b * sb >> 8});
}

void Blend565(MemImg* image, const PixelRect* rects, int count, uint32_t color, int mode, int p) {
    const uint32_t s = ScaleColor(color, true) & 0xFFFF;
    const Rgb sc = Split565(s);
    // delta[e] = trunc(p × e ÷ 255) for e = -255..255; scale[x] = trunc(x × p ÷ 255).
    const int32_t* delta = GetBlendLookupTables().delta[p] + 255;
    const uint32_t* scale = GetBlendLookupTables().scale[p];
    switch (mode) {
    case kBlendAlpha:
        ApplyToRects<2>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split565(d);
            return Join565({dc.r + delta[sc.r - dc.r], dc.g + delta[sc.g - dc.g], dc.b + delta[sc.b - dc.b]});
        });
        break;
    case kBlendAdd: {
        const uint32_t scaled = Join565({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        ApplyToRects<2>(image, rects, count, [=](uint32_t d) { return AddPixels565(d, scaled); });
        break;
    }
    case kBlendSub: {
        const uint32_t scaled = Join565({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        ApplyToRects<2>(image, rects, count, [=](uint32_t d) { return SubPixels565(d, scaled); });
        break;
    }
    case kBlendMul:
        ApplyToRects<2>(image, rects, count, [=](uint32_t d) {
            return (((d & 0xF800) * (s & 0xF800) >> 16) & 0xF800) | (((d & 0x07E0) * (s & 0x07E0) >> 11) & 0x07E0) |
                   ((d & 0x1F) * (s & 0x1F) >> 5);
        });
        break;
    case kBlendInvertAlpha: {
        const Rgb inv = Split565(~s & 0xFFFF);
        ApplyToRects<2>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split565(d);
            return Join565(
                {dc.r + delta[inv.r - dc.r], dc.g + delta[inv.g - dc.g], dc.b + delta[inv.b - dc.b]});
        });
        break;
    }
    case kBlendMulAlpha:
        ApplyToRects<2>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split565(d);
            const Rgb m{dc.r * sc.r >> 5, dc.g * sc.g >> 6, dc.b * sc.b >> 5};
            return Join565({dc.r + delta[m.r - dc.r], dc.g + delta[m.g - dc.g], dc.b + delta[m.b - dc.b]});
        });
        break;
    default:  // none (and full-strength alpha): the colour itself
        ApplyToRects<2>(image, rects, count, [=](uint32_t) { return s; });
        break;
    }
}

// 8:8:8 results keep the destination's unused top byte.
void Blend888(MemImg* image, const PixelRect* rects, int count, uint32_t color, int mode, int p) {
    const uint32_t s = ScaleColor(color, false);
    const Rgb sc = Split888(s);
    const uint32_t* scale = GetBlendLookupTables().scale[p];
    switch (mode) {
    case kBlendAlpha:
        ApplyToRects<4>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) |
                   Join888({MixFloor(dc.r, sc.r, p), MixFloor(dc.g, sc.g, p), MixFloor(dc.b, sc.b, p)});
        });
        break;
    case kBlendAdd: {
        const uint32_t scaled = Join888({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        ApplyToRects<4>(image, rects, count, [=](uint32_t d) {
            return (d & 0xFF000000) | (AddPixels888(d & 0xFFFFFF, scaled) & 0xFFFFFF);
        });
        break;
    }
    case kBlendSub: {
        const uint32_t scaled = Join888({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        ApplyToRects<4>(image, rects, count, [=](uint32_t d) {
            return (d & 0xFF000000) | (SubPixels888(d & 0xFFFFFF, scaled) & 0xFFFFFF);
        });
        break;
    }
    case kBlendMul:
        ApplyToRects<4>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) | Join888({dc.r * sc.r >> 8, dc.g * sc.g >> 8, dc.b * sc.b >> 8});
        });
        break;
    case kBlendInvertAlpha:
        ApplyToRects<4>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) | Join888({MixFloor(dc.r, 255 - sc.r, p), MixFloor(dc.g, 255 - sc.g, p),
                                               MixFloor(dc.b, 255 - sc.b, p)});
        });
        break;
    case kBlendMulAlpha:
        ApplyToRects<4>(image, rects, count, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) | Join888({MixFloor(dc.r, dc.r * sc.r >> 8, p), MixFloor(dc.g, dc.g * sc.g >> 8, p),
                                               MixFloor(dc.b, dc.b * sc.b >> 8, p)});
        });
        break;
    default:
        ApplyToRects<4>(image, rects, count, [=](uint32_t) { return s; });
        break;
    }
}

// Draws the clipped rectangles with the draw state's blend mode.
void BlendRects(MemImg* image, const PixelRect* rects, int count, uint32_t color) {
    if (count == 0) return;
    const DrawState& state = Draw();
    int mode = state.blendMode;
    const int p = state.blendParam;
    if (mode == kBlendAlpha && p == 255) mode = kBlendNone;
    if ((mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSub) && p == 0) return;
    const bool known = mode == kBlendNone || mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSub ||
                       mode == kBlendMul || mode == kBlendInvertAlpha || mode == kBlendMulAlpha;
    if (!known) return;  // modes 5-9 belong to a 3D device
    if (image->body->kind == kMemImgColor16) Blend565(image, rects, count, color, mode, p);
    else Blend888(image, rects, count, color, mode, p);
    MemImgPixelsChanged(image);
}

bool Drawable(const MemImg* image) {
    if (!IsMemImgValid(image)) return false;
    const MemImgBody& body = *image->body;
    return (body.kind == kMemImgColor16 || body.kind == kMemImgColor32) && !body.usePalette && !body.useAlpha;
}

// The pixels a line with an exclusive end point gives when it is
// axis-parallel: from the start towards the end, the end itself left out. A
// line of length 0 gives nothing.
bool AxisLineRect(const MemImg& image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, PixelRect* out) {
    if (x1 == x2 && y1 == y2) return false;
    if (y1 == y2) {
        return x1 < x2 ? ClipToAreaAndImage(image, x1, y1, x2, y1 + 1, out)
                       : ClipToAreaAndImage(image, x2 + 1, y1, x1 + 1, y1 + 1, out);
    }
    return y1 < y2 ? ClipToAreaAndImage(image, x1, y1, x1 + 1, y2, out)
                   : ClipToAreaAndImage(image, x1, y2 + 1, x1 + 1, y1 + 1, out);
}

}  // namespace

void DrawMemImgBox(MemImg* image, const PixelRect* rect, uint32_t color) {
    if (!Drawable(image)) return;
    PixelRect r = rect ? *rect : PixelRect{0, 0, image->width, image->height};
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    PixelRect clipped;
    if (!ClipToAreaAndImage(*image, r.left, r.top, r.right, r.bottom, &clipped)) return;
    BlendRects(image, &clipped, 1, color);
}

void DrawMemImgBoxFrame(MemImg* image, int x1, int y1, int x2, int y2, uint32_t color) {
    if (!Drawable(image)) return;
    // The four lines: top, right, bottom, left. On a box of at least 2 × 2
    // they never meet, so translucent modes blend every border pixel once.
    const int64_t l = x1, t = y1, r = x2, b = y2;
    PixelRect lines[4];
    int count = 0;
    if (AxisLineRect(*image, l, t, r, t, &lines[count])) ++count;
    if (AxisLineRect(*image, r - 1, t + 1, r - 1, b, &lines[count])) ++count;
    if (AxisLineRect(*image, l, b - 1, r - 1, b - 1, &lines[count])) ++count;
    if (AxisLineRect(*image, l, t + 1, l, b - 1, &lines[count])) ++count;
    BlendRects(image, lines, count, color);
}

}  // namespace qv
