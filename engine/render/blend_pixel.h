// The blend arithmetic of the software renderer, one pixel at a time and
// written as plainly as the rules read: colour scale, transparency, and every
// blend mode on 5:6:5 and 8:8:8 pixels, with and without source alpha and a
// blend image. It divides where the rules divide, so it needs no tables. The
// row kernels of blit.cpp must give exactly these results; the tests hold
// them to it. The packed whole-pixel formulas at the top are shared with the
// kernels.
#pragma once

#include <cstdint>

namespace qv {

// 50% mix of two whole pixels by shift and mask.
inline uint32_t AveragePixels565(uint32_t s, uint32_t d) { return ((s >> 1) & 0x7BEF) + ((d >> 1) & 0x7BEF); }
inline uint32_t AveragePixels888(uint32_t s, uint32_t d) {
    return ((s >> 1) & 0x7F7F7F) + ((d >> 1) & 0x7F7F7F);
}

// Saturating addition of whole pixels. The lowest bits of red and green make
// room for the carries: the sum keeps them only through the OR term.
inline uint32_t AddPixels565(uint32_t d, uint32_t s) {
    const uint32_t a = (d & 0xF7DF) + (s & 0xF7DF);
    const uint32_t c = a & 0x10820;
    return ((c - (c >> 5)) | ((d | s) & 0x0820) | a) & 0xFFFF;
}
// The form for an unscaled source (parameter 255): without the OR term.
inline uint32_t AddPixels565Unscaled(uint32_t d, uint32_t s) {
    const uint32_t a = (d & 0xF7DF) + (s & 0xF7DF);
    const uint32_t c = a & 0x10820;
    return ((c - (c >> 5)) | a) & 0xFFFF;
}
inline uint32_t SubPixels565(uint32_t d, uint32_t s) {
    const uint32_t t = (d | 0x10820) - (s & 0xF7DF);
    const uint32_t c = t & 0x10820;
    return ((c - (c >> 5)) & t) & 0xFFFF;
}
inline uint32_t AddPixels888(uint32_t d, uint32_t s) {
    const uint32_t a = (d & 0xFEFEFF) + (s & 0xFEFEFF);
    const uint32_t c = a & 0x1010100;
    return (c - (c >> 8)) | ((d | s) & 0x10100) | a;
}
inline uint32_t AddPixels888Unscaled(uint32_t d, uint32_t s) {
    const uint32_t a = (d & 0xFEFEFF) + (s & 0xFEFEFF);
    const uint32_t c = a & 0x1010100;
    return (c - (c >> 8)) | a;
}
// All four bytes added, each saturating on its own.
inline uint32_t AddBytesSaturated(uint32_t d, uint32_t s) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((d >> shift) & 0xFF) + ((s >> shift) & 0xFF);
        out |= (sum > 255 ? 255 : sum) << shift;
    }
    return out;
}
// The wrap of the unsigned subtraction only reaches bits the mask drops.
inline uint32_t SubPixels888(uint32_t d, uint32_t s) {
    const uint32_t t = (d | 0x1010100) - (s & 0xFEFEFEFF);
    const uint32_t c = t & 0x1010100;
    return (c - (c >> 8)) & t;
}

// The blend strength of blend-image value i for border parameter a and
// border range r (0-255 each).
inline int BlendThreshold(int a, int r, int i) {
    const int b = r + 1;
    const int a2 = a * (65536 / b + 256) / 256;
    const int v = i * 256 / b - a2 + 256;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Everything one pixel's result depends on besides the pixels themselves.
struct BlendPixelSetup {
    int kind = 0;                     // 0: 5:6:5, 1: 8:8:8 (source and destination alike)
    int mode = 0;
    int param = 0;                    // 0-255
    uint32_t colorScale = 0xFFFFFF;   // 0x00RRGGBB
    bool alphaSource = false;         // kind 0: alpha in bits 16-23; kind 1: in bits 24-31
    const uint32_t* palette = nullptr;  // the source's palette (raw values are indices), or null
    bool transparent = false;
    uint32_t transparentColor = 0;    // a raw source value (a palette index)
    bool blendImage = false;
    int borderParam = 0;
    int borderRange = 0;
};

namespace blend_pixel_detail {

struct Layout {
    int shift[3];
    int bits[3];
};
constexpr Layout kLayout565{{11, 5, 0}, {5, 6, 5}};
constexpr Layout kLayout888{{16, 8, 0}, {8, 8, 8}};

inline int Field(uint32_t v, const Layout& l, int i) { return int(v >> l.shift[i]) & ((1 << l.bits[i]) - 1); }
inline uint32_t Join(const int c[3], const Layout& l) {
    return uint32_t(c[0]) << l.shift[0] | uint32_t(c[1]) << l.shift[1] | uint32_t(c[2]) << l.shift[2];
}
// Floor division by a power of two: C++20 shifts negative values arithmetically.
inline int FloorShift(int64_t v, int shift) { return int(v >> shift); }

}  // namespace blend_pixel_detail

// The destination pixel after drawing the raw source value over the raw
// destination value; blendValue is the raw blend-image value at the source
// pixel (read only with a blend image). A pixel that is not drawn comes back
// unchanged.
inline uint32_t BlendPixel(const BlendPixelSetup& p, uint32_t dest, uint32_t raw, uint8_t blendValue) {
    using namespace blend_pixel_detail;
    const bool is565 = p.kind == 0;
    const Layout& l = is565 ? kLayout565 : kLayout888;
    const uint32_t colorMask = is565 ? 0xFFFF : 0xFFFFFF;
    const int param = p.param;

    int mode = p.mode;
    if (mode < 0 || (mode >= 5 && mode <= 9) || mode > 11) return dest;
    if (mode == 1 && param == 255) mode = 0;
    if (mode >= 1 && mode <= 3 && param == 0) return dest;

    uint32_t color;
    int a = 255;
    if (p.alphaSource) {
        a = int(is565 ? (raw >> 16) & 0xFF : raw >> 24);
        color = raw & colorMask;
    } else {
        color = p.palette ? p.palette[raw & 0xFF] : raw;
        if (is565) color &= 0xFFFF;
    }
    if (p.transparent) {
        if (!p.alphaSource && raw == p.transparentColor) return dest;
        if (p.alphaSource && a == 0 && mode != 4) return dest;
    }
    // Without transparency a plain copy ignores the source's alpha.
    bool alpha = p.alphaSource;
    if (!p.transparent && mode == 0) {
        alpha = false;
        a = 255;
    }

    int s[3], d[3], o[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = Field(color, l, i);
        d[i] = Field(dest, l, i);
    }
    if (p.colorScale != 0xFFFFFF) {
        for (int i = 0; i < 3; ++i) s[i] = s[i] * int((p.colorScale >> (16 - 8 * i)) & 0xFF) / 255;
        color = (color & ~colorMask) | Join(s, l);
    }
    const bool blend = p.blendImage;
    const int t = blend ? BlendThreshold(p.borderParam, p.borderRange, blendValue) : 0;
    const bool translucent = alpha && a != 255;

    switch (mode) {
    case 0:
        if (!translucent && !blend) return color;
        for (int i = 0; i < 3; ++i) {
            const int diff = s[i] - d[i];
            if (!translucent) {
                o[i] = d[i] + FloorShift(int64_t(diff) * t, 8);
            } else if (!blend) {
                o[i] = d[i] + FloorShift(int64_t(diff) * a, 8);
            } else {
                o[i] = d[i] + FloorShift(int64_t(diff) * a * t, 16);
            }
        }
        return Join(o, l);
    case 1:
        // Opaque pixels follow two rules: a source without alpha takes the
        // 50% average at 128 and otherwise (5:6:5) the 64-level mix; the
        // alpha-255 pixels of an alpha source step by the delta table.
        if (!alpha && !blend && param == 128) {
            return is565 ? AveragePixels565(color, dest) : AveragePixels888(color, dest);
        }
        for (int i = 0; i < 3; ++i) {
            const int diff = s[i] - d[i];
            if (translucent) {
                o[i] = blend ? d[i] + FloorShift(int64_t(diff) * a * t * param, 24)
                             : d[i] + FloorShift(int64_t(diff) * a * param, 16);
            } else if (blend) {
                o[i] = d[i] + FloorShift(int64_t(diff) * t * param, 16);
            } else if (!is565) {
                o[i] = d[i] + FloorShift(int64_t(diff) * param, 8);
            } else if (alpha) {
                o[i] = d[i] + param * diff / 255;
            } else {
                const int j = param / 4;
                o[i] = (s[i] * j + d[i] * (63 - j)) / 63;
            }
        }
        return Join(o, l);
    case 2:
    case 3: {
        // The blend strength weighs the source as alpha does.
        for (int i = 0; i < 3; ++i) {
            if (translucent) s[i] = (s[i] * a) >> 8;
            if (blend) s[i] = (s[i] * t) >> 8;
        }
        if (mode == 2 && param == 255) {
            if (is565) return AddPixels565Unscaled(dest, Join(s, l));
            if (!translucent && !blend) return AddBytesSaturated(dest, color);
            return AddPixels888Unscaled(dest, Join(s, l));
        }
        for (int i = 0; i < 3; ++i) s[i] = s[i] * param / 255;
        const uint32_t scaled = (color & ~colorMask) | Join(s, l);
        if (mode == 2) return is565 ? AddPixels565(dest, scaled) : AddPixels888(dest, scaled);
        return is565 ? SubPixels565(dest, scaled) : SubPixels888(dest, scaled);
    }
    case 4:
        // Alpha weighs every pixel, alpha 0 included; the blend strength
        // mixes the product into the destination.
        for (int i = 0; i < 3; ++i) {
            const int m = alpha ? (s[i] * d[i] * a) >> (l.bits[i] + 8) : (s[i] * d[i]) >> l.bits[i];
            o[i] = blend ? d[i] + FloorShift(int64_t(m - d[i]) * t, 8) : m;
        }
        return Join(o, l);
    default:  // 10 and 11: alpha only decides which pixels are skipped
        for (int i = 0; i < 3; ++i) {
            const int x = mode == 10 ? ((1 << l.bits[i]) - 1) - s[i] : (s[i] * d[i]) >> l.bits[i];
            const int diff = x - d[i];
            if (blend) {
                o[i] = d[i] + FloorShift(int64_t(diff) * t * param, 16);
            } else if (is565) {
                o[i] = d[i] + param * diff / 255;
            } else {
                o[i] = d[i] + FloorShift(int64_t(diff) * param, 8);
            }
        }
        return Join(o, l);
    }
}

}  // namespace qv
