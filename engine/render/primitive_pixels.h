// The per-pixel arithmetic every software primitive shares. It is close to,
// but not the same as, the image blits': the colour scale is
// (channel × scale) >> 8, the 8:8:8 alpha mix rounds down with a shift, and
// the packed add keeps its OR term even at full strength.
//
// WithPixelOp picks the operation once per call, by pixel layout and blend
// mode, and hands it to the shape's own loop, so each shape is compiled once
// per case and no per-pixel switch remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "render/blend_pixel.h"
#include "render/blend_tables.h"
#include "render/draw_state.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv::primitive {

// Only colour images without palette or alpha are drawn into.
inline bool Drawable(const MemImg* image) {
    if (!IsMemImgValid(image)) return false;
    const MemImgBody& body = *image->body;
    return (body.kind == kMemImgColor16 || body.kind == kMemImgColor32) && !body.usePalette && !body.useAlpha;
}

// d + floor((s - d) × p ÷ 256): the arithmetic shift rounds toward minus
// infinity. The pixels' own form d - ((p × (d - s) + 255) >> 8) is the same.
inline int MixFloor(int d, int s, int p) { return d + ((s - d) * p >> 8); }

struct Rgb {
    int r, g, b;
};

inline Rgb Split565(uint32_t c) { return {int(c >> 11 & 31), int(c >> 5 & 63), int(c & 31)}; }
inline uint32_t Join565(Rgb c) { return uint32_t(c.r) << 11 | uint32_t(c.g) << 5 | uint32_t(c.b); }
inline Rgb Split888(uint32_t c) { return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }
inline uint32_t Join888(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

// The colour scale acts on the colour before any blending; on 5:6:5 it
// scales the 5- and 6-bit channel values themselves.
inline uint32_t ScaleColor(uint32_t color, bool is565) {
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

using Bytes2 = std::integral_constant<int, 2>;
using Bytes4 = std::integral_constant<int, 4>;

template <typename Shape>
void With565(uint32_t color, int mode, int p, Shape&& shape) {
    const uint32_t s = ScaleColor(color, true) & 0xFFFF;
    const Rgb sc = Split565(s);
    // delta[e] = trunc(p × e ÷ 255) for e = -255..255; scale[x] = trunc(x × p ÷ 255).
    const int32_t* delta = GetBlendLookupTables().delta[p] + 255;
    const uint32_t* scale = GetBlendLookupTables().scale[p];
    switch (mode) {
    case kBlendAlpha:
        shape(Bytes2{}, [=](uint32_t d) {
            const Rgb dc = Split565(d);
            return Join565({dc.r + delta[sc.r - dc.r], dc.g + delta[sc.g - dc.g], dc.b + delta[sc.b - dc.b]});
        });
        break;
    case kBlendAdd: {
        const uint32_t scaled = Join565({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        shape(Bytes2{}, [=](uint32_t d) { return AddPixels565(d, scaled); });
        break;
    }
    case kBlendSub: {
        const uint32_t scaled = Join565({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        shape(Bytes2{}, [=](uint32_t d) { return SubPixels565(d, scaled); });
        break;
    }
    case kBlendMul:
        shape(Bytes2{}, [=](uint32_t d) {
            return (((d & 0xF800) * (s & 0xF800) >> 16) & 0xF800) | (((d & 0x07E0) * (s & 0x07E0) >> 11) & 0x07E0) |
                   ((d & 0x1F) * (s & 0x1F) >> 5);
        });
        break;
    case kBlendInvertAlpha: {
        const Rgb inv = Split565(~s & 0xFFFF);
        shape(Bytes2{}, [=](uint32_t d) {
            const Rgb dc = Split565(d);
            return Join565(
                {dc.r + delta[inv.r - dc.r], dc.g + delta[inv.g - dc.g], dc.b + delta[inv.b - dc.b]});
        });
        break;
    }
    case kBlendMulAlpha:
        shape(Bytes2{}, [=](uint32_t d) {
            const Rgb dc = Split565(d);
            const Rgb m{dc.r * sc.r >> 5, dc.g * sc.g >> 6, dc.b * sc.b >> 5};
            return Join565({dc.r + delta[m.r - dc.r], dc.g + delta[m.g - dc.g], dc.b + delta[m.b - dc.b]});
        });
        break;
    default:  // none (and full-strength alpha): the colour itself
        shape(Bytes2{}, [=](uint32_t) { return s; });
        break;
    }
}

// 8:8:8 results keep the destination's unused top byte.
template <typename Shape>
void With888(uint32_t color, int mode, int p, Shape&& shape) {
    const uint32_t s = ScaleColor(color, false);
    const Rgb sc = Split888(s);
    const uint32_t* scale = GetBlendLookupTables().scale[p];
    switch (mode) {
    case kBlendAlpha:
        shape(Bytes4{}, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) |
                   Join888({MixFloor(dc.r, sc.r, p), MixFloor(dc.g, sc.g, p), MixFloor(dc.b, sc.b, p)});
        });
        break;
    case kBlendAdd: {
        const uint32_t scaled = Join888({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        shape(Bytes4{}, [=](uint32_t d) {
            return (d & 0xFF000000) | (AddPixels888(d & 0xFFFFFF, scaled) & 0xFFFFFF);
        });
        break;
    }
    case kBlendSub: {
        const uint32_t scaled = Join888({int(scale[sc.r]), int(scale[sc.g]), int(scale[sc.b])});
        shape(Bytes4{}, [=](uint32_t d) {
            return (d & 0xFF000000) | (SubPixels888(d & 0xFFFFFF, scaled) & 0xFFFFFF);
        });
        break;
    }
    case kBlendMul:
        shape(Bytes4{}, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) | Join888({dc.r * sc.r >> 8, dc.g * sc.g >> 8, dc.b * sc.b >> 8});
        });
        break;
    case kBlendInvertAlpha:
        shape(Bytes4{}, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) | Join888({MixFloor(dc.r, 255 - sc.r, p), MixFloor(dc.g, 255 - sc.g, p),
                                               MixFloor(dc.b, 255 - sc.b, p)});
        });
        break;
    case kBlendMulAlpha:
        shape(Bytes4{}, [=](uint32_t d) {
            const Rgb dc = Split888(d);
            return (d & 0xFF000000) | Join888({MixFloor(dc.r, dc.r * sc.r >> 8, p), MixFloor(dc.g, dc.g * sc.g >> 8, p),
                                               MixFloor(dc.b, dc.b * sc.b >> 8, p)});
        });
        break;
    default:
        shape(Bytes4{}, [=](uint32_t) { return s; });
        break;
    }
}

// Calls shape(bytes, op) with the pixel layout (an integral constant, 2 or
// 4) and the per-pixel operation op(destination) -> result of the draw
// state's blend mode for the colour. False, without calling it, when the
// image is not drawn into or the mode draws nothing: modes 1-3 at parameter
// 0, modes 5-9 (a 3D device's). The caller marks the pixels changed.
template <typename Shape>
bool WithPixelOp(const MemImg* image, uint32_t color, Shape&& shape) {
    if (!Drawable(image)) return false;
    const DrawState& state = Draw();
    int mode = state.blendMode;
    const int p = state.blendParam < 0 ? 0 : state.blendParam > 255 ? 255 : state.blendParam;
    if (mode == kBlendAlpha && p == 255) mode = kBlendNone;
    if ((mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSub) && p == 0) return false;
    const bool known = mode == kBlendNone || mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSub ||
                       mode == kBlendMul || mode == kBlendInvertAlpha || mode == kBlendMulAlpha;
    if (!known) return false;
    if (image->body->kind == kMemImgColor16) With565(color, mode, p, shape);
    else With888(color, mode, p, shape);
    return true;
}

// Applies op to the pixels [x0, x1) of row y, which must lie in the image.
template <int Bytes, typename Op>
inline void ApplyToSpan(MemImg* image, int y, int x0, int x1, Op op) {
    uint8_t* p = image->pixels + ptrdiff_t(y) * image->body->pitch + ptrdiff_t(x0) * Bytes;
    for (int x = x0; x < x1; ++x, p += Bytes) StorePixel<Bytes>(p, op(LoadPixel<Bytes>(p)));
}

template <int Bytes, typename Op>
inline void ApplyToPixel(MemImg* image, int x, int y, Op op) {
    uint8_t* p = image->pixels + ptrdiff_t(y) * image->body->pitch + ptrdiff_t(x) * Bytes;
    StorePixel<Bytes>(p, op(LoadPixel<Bytes>(p)));
}

inline bool Inside(const PixelRect& clip, int64_t x, int64_t y) {
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

}  // namespace qv::primitive
