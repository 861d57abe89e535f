// SSE2 row kernels: every blend mode on 5:6:5 and 8:8:8 for colour sources
// with and without alpha, keyed or not, colour-scaled or not. Palette sources
// and blend images stay with the plain loops. Each kernel gives exactly the
// plain loop's result (the tests compare them on random images): the
// divisions by 255 and 63 become multiplications that are exact over the
// ranges that occur, and the packed 5:6:5 formulas work on one pixel per
// 16-bit lane, finding the carry out of red by an unsigned compare. A row's
// last few pixels go through the same block code on a small copy, so there
// is no second arithmetic for them.
#include "render/blit_kernels.h"

#ifdef __SSE2__

#include <emmintrin.h>

#include <cstring>

namespace qv {

namespace {

using Function = RowKernel::Function;

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}
inline __m128i Words(int v) { return _mm_set1_epi16(short(v)); }
inline __m128i Dwords(uint32_t v) { return _mm_set1_epi32(int(v)); }

// trunc(v ÷ 255) for 16-bit lanes v ≤ 65025.
inline __m128i Div255(__m128i v) { return _mm_srli_epi16(_mm_mulhi_epu16(v, Words(0x8081)), 7); }
// trunc(x × c ÷ 255) for lanes x, c ≤ 255.
inline __m128i ScaleLanes(__m128i x, __m128i c) { return Div255(_mm_mullo_epi16(x, c)); }
// d + floor((s - d) × w ÷ 256) = (d × (256 - w) + s × w) >> 8, for w ≤ 256 and
// s, d ≤ 255.
inline __m128i Lerp(__m128i d, __m128i s, __m128i w) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(Words(256), w)), _mm_mullo_epi16(s, w));
    return _mm_srli_epi16(sum, 8);
}
// Unsigned a > b on 16-bit lanes.
inline __m128i GreaterU16(__m128i a, __m128i b) {
    return _mm_cmpgt_epi16(_mm_xor_si128(a, Words(0x8000)), _mm_xor_si128(b, Words(0x8000)));
}

// ----------------------------------------------------------------- 5:6:5

struct Rgb565 {
    __m128i r, g, b;
};
inline Rgb565 Split565(__m128i v) {
    return {_mm_srli_epi16(v, 11), _mm_and_si128(_mm_srli_epi16(v, 5), Words(63)), _mm_and_si128(v, Words(31))};
}
inline __m128i Join565(const Rgb565& c) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(c.r, 11), _mm_slli_epi16(c.g, 5)), c.b);
}

// Per-channel factors of a colour scale, or of the blend parameter.
struct Factors {
    __m128i r, g, b;
};
inline Factors ColorScaleFactors(uint32_t scale) {
    return {Words(int(scale >> 16) & 255), Words(int(scale >> 8) & 255), Words(int(scale) & 255)};
}
inline __m128i Scale565(__m128i v, const Factors& f) {
    const Rgb565 c = Split565(v);
    return Join565({ScaleLanes(c.r, f.r), ScaleLanes(c.g, f.g), ScaleLanes(c.b, f.b)});
}

// Eight plain 5:6:5 source pixels: their colour, and the lanes the key skips.
template <bool Keyed, bool Scaled>
struct Plain565 {
    static constexpr int kSourceBytes = 2;
    __m128i key;
    Factors scale;
    explicit Plain565(const RowKernel& k)
        : key(Words(int(k.transparentColor))), scale(ColorScaleFactors(k.colorScale)) {}
    __m128i Color(const uint8_t* s, __m128i* skip) const {
        __m128i v = Load(s);
        if constexpr (Keyed) *skip = _mm_cmpeq_epi16(v, key);
        if constexpr (Scaled) v = Scale565(v, scale);
        return v;
    }
};

// The per-pixel rules of the plain source, on eight pixels.
struct Copy565 {
    explicit Copy565(const RowKernel&) {}
    __m128i operator()(__m128i, __m128i s) const { return s; }
};
struct Average565 {
    explicit Average565(const RowKernel&) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i m = Words(0x7BEF);
        return _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(s, 1), m), _mm_and_si128(_mm_srli_epi16(d, 1), m));
    }
};
// 64-level mix: trunc((s × j + d × (63 - j)) ÷ 63), the division exact below 3970.
struct Mix565 {
    __m128i j, rest;
    explicit Mix565(const RowKernel& k) : j(Words(k.param / 4)), rest(Words(63 - k.param / 4)) {}
    __m128i Channel(__m128i d, __m128i s) const {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, j), _mm_mullo_epi16(d, rest));
        return _mm_srli_epi16(_mm_mulhi_epu16(sum, Words(2081)), 1);
    }
    __m128i operator()(__m128i d, __m128i s) const {
        const Rgb565 dc = Split565(d), sc = Split565(s);
        return Join565({Channel(dc.r, sc.r), Channel(dc.g, sc.g), Channel(dc.b, sc.b)});
    }
};
// Packed saturating addition on 16-bit lanes: the carry out of red, bit 16
// of the 32-bit formula, is found by an unsigned compare.
template <bool Unscaled>
struct Add565 {
    Factors param;
    explicit Add565(const RowKernel& k) : param{Words(k.param), Words(k.param), Words(k.param)} {}
    __m128i operator()(__m128i d, __m128i s) const {
        if constexpr (!Unscaled) s = Scale565(s, param);
        const __m128i m = Words(0xF7DF);
        const __m128i dm = _mm_and_si128(d, m);
        const __m128i a = _mm_add_epi16(dm, _mm_and_si128(s, m));
        const __m128i redCarry = GreaterU16(dm, a);
        const __m128i c = _mm_and_si128(a, Words(0x0820));
        __m128i out = _mm_or_si128(_mm_sub_epi16(c, _mm_srli_epi16(c, 5)), _mm_and_si128(redCarry, Words(0xF800)));
        out = _mm_or_si128(out, a);
        if constexpr (!Unscaled) out = _mm_or_si128(out, _mm_and_si128(_mm_or_si128(d, s), Words(0x0820)));
        return out;
    }
};
// Packed floor-0 subtraction: bit 16 of the 32-bit formula survives unless red borrows.
struct Sub565 {
    Factors param;
    explicit Sub565(const RowKernel& k) : param{Words(k.param), Words(k.param), Words(k.param)} {}
    __m128i operator()(__m128i d, __m128i s) const {
        s = _mm_and_si128(Scale565(s, param), Words(0xF7DF));
        const __m128i dg = _mm_or_si128(d, Words(0x0820));
        const __m128i t = _mm_sub_epi16(dg, s);
        const __m128i redBorrow = GreaterU16(s, dg);
        const __m128i c = _mm_and_si128(t, Words(0x0820));
        const __m128i mask =
            _mm_or_si128(_mm_sub_epi16(c, _mm_srli_epi16(c, 5)), _mm_andnot_si128(redBorrow, Words(0xF800)));
        return _mm_and_si128(mask, t);
    }
};

// Eight pixels of a 5:6:5 alpha source (32 bits each: colour, then alpha).
inline void LoadAlpha565(const uint8_t* s, __m128i* color, __m128i* alpha) {
    const __m128i p0 = Load(s), p1 = Load(s + 16);
    *color = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16));
    const __m128i byte = Dwords(0xFF);
    *alpha = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), byte), _mm_and_si128(_mm_srli_epi32(p1, 16), byte));
}

// The blocks: Op(d, s) on eight pixels.
template <class Source, class Rule, bool Keyed>
struct PlainOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 2, kDestBytes = 2;
    Source source;
    Rule rule;
    explicit PlainOp565(const RowKernel& k) : source(k), rule(k) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i skip = _mm_setzero_si128();
        const __m128i s = source.Color(src, &skip);
        const __m128i d = Load(dest);
        __m128i out = rule(d, s);
        if constexpr (Keyed) out = Select(skip, d, out);
        Store(dest, out);
    }
};

// Alpha over the destination: alpha 0 keeps it, 255 copies (weight 256).
template <bool Scaled>
struct AlphaOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 4, kDestBytes = 2;
    Factors scale;
    explicit AlphaOp565(const RowKernel& k) : scale(ColorScaleFactors(k.colorScale)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i color, a;
        LoadAlpha565(src, &color, &a);
        if constexpr (Scaled) color = Scale565(color, scale);
        a = _mm_sub_epi16(a, _mm_cmpeq_epi16(a, Words(255)));
        const Rgb565 s = Split565(color), d = Split565(Load(dest));
        Store(dest, Join565({Lerp(d.r, s.r, a), Lerp(d.g, s.g, a), Lerp(d.b, s.b, a)}));
    }
};

// The colour of alpha pixels drawn as opaque.
template <bool Scaled>
struct AlphaColorOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 4, kDestBytes = 2;
    Factors scale;
    explicit AlphaColorOp565(const RowKernel& k) : scale(ColorScaleFactors(k.colorScale)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i color, a;
        LoadAlpha565(src, &color, &a);
        if constexpr (Scaled) color = Scale565(color, scale);
        Store(dest, color);
    }
};

// d + floor((s - d) × w ÷ 65536) for lanes s, d ≤ 255 and w ≤ 65535: the
// high and low halves of s × w and d × w, with the borrow between the lows.
inline __m128i LerpWide(__m128i d, __m128i s, __m128i w) {
    const __m128i borrow = GreaterU16(_mm_mullo_epi16(d, w), _mm_mullo_epi16(s, w));
    return _mm_add_epi16(_mm_add_epi16(d, _mm_sub_epi16(_mm_mulhi_epu16(s, w), _mm_mulhi_epu16(d, w))), borrow);
}
// d + trunc(p × (s - d) ÷ 255), the delta table's rounding toward zero.
inline __m128i DeltaStep(__m128i d, __m128i s, __m128i p) {
    const __m128i diff = _mm_sub_epi16(s, d);
    const __m128i sign = _mm_srai_epi16(diff, 15);
    const __m128i size = _mm_max_epi16(diff, _mm_sub_epi16(_mm_setzero_si128(), diff));
    const __m128i q = Div255(_mm_mullo_epi16(size, p));
    return _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
}
// Alpha weights for channel × weight >> 8: 255 becomes 256, so opaque
// pixels keep their colour exactly.
inline __m128i OpaqueAs256(__m128i a) { return _mm_sub_epi16(a, _mm_cmpeq_epi16(a, Words(255))); }
inline __m128i Weigh565(__m128i v, __m128i w) {
    const Rgb565 c = Split565(v);
    return Join565({_mm_srli_epi16(_mm_mullo_epi16(c.r, w), 8), _mm_srli_epi16(_mm_mullo_epi16(c.g, w), 8),
                    _mm_srli_epi16(_mm_mullo_epi16(c.b, w), 8)});
}

// BlendAlpha with an alpha source: opaque pixels step by the delta table,
// translucent ones by alpha × parameter. Alpha 0 gives the destination back,
// so transparency needs no test.
template <bool Scaled>
struct AlphaMixOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 4, kDestBytes = 2;
    __m128i param;
    Factors scale;
    explicit AlphaMixOp565(const RowKernel& k) : param(Words(k.param)), scale(ColorScaleFactors(k.colorScale)) {}
    __m128i Channel(__m128i d, __m128i s, __m128i opaque, __m128i w) const {
        return Select(opaque, DeltaStep(d, s, param), LerpWide(d, s, w));
    }
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i color, a;
        LoadAlpha565(src, &color, &a);
        if constexpr (Scaled) color = Scale565(color, scale);
        const __m128i opaque = _mm_cmpeq_epi16(a, Words(255));
        const __m128i w = _mm_mullo_epi16(a, param);
        const Rgb565 s = Split565(color), d = Split565(Load(dest));
        Store(dest,
              Join565({Channel(d.r, s.r, opaque, w), Channel(d.g, s.g, opaque, w), Channel(d.b, s.b, opaque, w)}));
    }
};

// BlendAdd and BlendSub with an alpha source: the colour weighed by alpha,
// then the plain source's rule.
template <class Rule, bool Keyed, bool Scaled>
struct AlphaAddSubOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 4, kDestBytes = 2;
    Rule rule;
    Factors scale;
    explicit AlphaAddSubOp565(const RowKernel& k) : rule(k), scale(ColorScaleFactors(k.colorScale)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i color, a;
        LoadAlpha565(src, &color, &a);
        if constexpr (Scaled) color = Scale565(color, scale);
        const __m128i d = Load(dest);
        __m128i out = rule(d, Weigh565(color, OpaqueAs256(a)));
        if constexpr (Keyed) out = Select(_mm_cmpeq_epi16(a, _mm_setzero_si128()), d, out);
        Store(dest, out);
    }
};

// BlendMul: each channel times the destination's, over the channel's range.
inline Rgb565 Multiply565(const Rgb565& dc, const Rgb565& sc) {
    return {_mm_srli_epi16(_mm_mullo_epi16(sc.r, dc.r), 5), _mm_srli_epi16(_mm_mullo_epi16(sc.g, dc.g), 6),
            _mm_srli_epi16(_mm_mullo_epi16(sc.b, dc.b), 5)};
}
struct Mul565 {
    explicit Mul565(const RowKernel&) {}
    __m128i operator()(__m128i d, __m128i s) const { return Join565(Multiply565(Split565(d), Split565(s))); }
};
// BlendInvertAlpha: the complement of the source, stepped to by the delta table.
struct Invert565 {
    __m128i param;
    explicit Invert565(const RowKernel& k) : param(Words(k.param)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const Rgb565 dc = Split565(d), sc = Split565(_mm_xor_si128(s, Words(0xFFFF)));
        return Join565({DeltaStep(dc.r, sc.r, param), DeltaStep(dc.g, sc.g, param), DeltaStep(dc.b, sc.b, param)});
    }
};
// BlendMulAlpha: the product, stepped to by the delta table.
struct MulAlpha565 {
    __m128i param;
    explicit MulAlpha565(const RowKernel& k) : param(Words(k.param)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const Rgb565 dc = Split565(d), m = Multiply565(dc, Split565(s));
        return Join565({DeltaStep(dc.r, m.r, param), DeltaStep(dc.g, m.g, param), DeltaStep(dc.b, m.b, param)});
    }
};

// An alpha source under a rule that takes only its colour; with
// transparency, alpha-0 pixels keep the destination.
template <class Rule, bool Keyed, bool Scaled>
struct AlphaRuleOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 4, kDestBytes = 2;
    Rule rule;
    Factors scale;
    explicit AlphaRuleOp565(const RowKernel& k) : rule(k), scale(ColorScaleFactors(k.colorScale)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i color, a;
        LoadAlpha565(src, &color, &a);
        if constexpr (Scaled) color = Scale565(color, scale);
        const __m128i d = Load(dest);
        __m128i out = rule(d, color);
        if constexpr (Keyed) out = Select(_mm_cmpeq_epi16(a, _mm_setzero_si128()), d, out);
        Store(dest, out);
    }
};

// BlendMul with an alpha source: (s × d × a) >> (bits + 8) for every alpha,
// 0 included. s × d fits 12 bits, so the shift is folded into a high multiply.
template <bool Scaled>
struct AlphaMulOp565 {
    static constexpr int kPixels = 8, kSourceBytes = 4, kDestBytes = 2;
    Factors scale;
    explicit AlphaMulOp565(const RowKernel& k) : scale(ColorScaleFactors(k.colorScale)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i color, a;
        LoadAlpha565(src, &color, &a);
        if constexpr (Scaled) color = Scale565(color, scale);
        const Rgb565 s = Split565(color), d = Split565(Load(dest));
        const __m128i r = _mm_mulhi_epu16(_mm_slli_epi16(_mm_mullo_epi16(s.r, d.r), 3), a);
        const __m128i g = _mm_mulhi_epu16(_mm_slli_epi16(_mm_mullo_epi16(s.g, d.g), 2), a);
        const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(_mm_mullo_epi16(s.b, d.b), 3), a);
        Store(dest, Join565({r, g, b}));
    }
};

// ----------------------------------------------------------------- 8:8:8

// Per-byte factors for the unpacked 16-bit lanes of two pixels: blue,
// green, red, top. The top byte is kept (factor 255) when a colour is scaled.
inline __m128i ByteFactors(uint32_t rgb, int top) {
    const short r = short((rgb >> 16) & 255), g = short((rgb >> 8) & 255), b = short(rgb & 255);
    return _mm_setr_epi16(b, g, r, short(top), b, g, r, short(top));
}
inline __m128i Scale888(__m128i v, __m128i factors) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = ScaleLanes(_mm_unpacklo_epi8(v, zero), factors);
    const __m128i hi = ScaleLanes(_mm_unpackhi_epi8(v, zero), factors);
    return _mm_packus_epi16(lo, hi);
}

template <bool Keyed, bool Scaled>
struct Plain888 {
    __m128i key, scale;
    explicit Plain888(const RowKernel& k) : key(Dwords(k.transparentColor)), scale(ByteFactors(k.colorScale, 255)) {}
    __m128i Color(const uint8_t* s, __m128i* skip) const {
        __m128i v = Load(s);
        if constexpr (Keyed) *skip = _mm_cmpeq_epi32(v, key);
        if constexpr (Scaled) v = Scale888(v, scale);
        return v;
    }
};

struct Copy888 {
    explicit Copy888(const RowKernel&) {}
    __m128i operator()(__m128i, __m128i s) const { return s; }
};
struct Average888 {
    explicit Average888(const RowKernel&) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i m = Dwords(0x7F7F7F);
        return _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(s, 1), m), _mm_and_si128(_mm_srli_epi32(d, 1), m));
    }
};
// d + floor((s - d) × P ÷ 256) per channel; the top byte comes out 0.
struct Lerp888 {
    __m128i weight;
    explicit Lerp888(const RowKernel& k) : weight(Words(k.param)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = Lerp(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), weight);
        const __m128i hi = Lerp(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), weight);
        return _mm_and_si128(_mm_packus_epi16(lo, hi), Dwords(0xFFFFFF));
    }
};
struct AddSaturated888 {
    explicit AddSaturated888(const RowKernel&) {}
    __m128i operator()(__m128i d, __m128i s) const { return _mm_adds_epu8(d, s); }
};
struct Add888 {
    __m128i param;
    explicit Add888(const RowKernel& k) : param(ByteFactors(uint32_t(k.param) * 0x010101, 255)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        s = Scale888(s, param);
        const __m128i m = Dwords(0xFEFEFF);
        const __m128i a = _mm_add_epi32(_mm_and_si128(d, m), _mm_and_si128(s, m));
        const __m128i c = _mm_and_si128(a, Dwords(0x1010100));
        const __m128i low = _mm_and_si128(_mm_or_si128(d, s), Dwords(0x10100));
        return _mm_or_si128(_mm_or_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), low), a);
    }
};
struct Sub888 {
    __m128i param;
    explicit Sub888(const RowKernel& k) : param(ByteFactors(uint32_t(k.param) * 0x010101, 255)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        s = Scale888(s, param);
        const __m128i t = _mm_sub_epi32(_mm_or_si128(d, Dwords(0x1010100)), _mm_and_si128(s, Dwords(0xFEFEFEFF)));
        const __m128i c = _mm_and_si128(t, Dwords(0x1010100));
        return _mm_and_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), t);
    }
};

template <class Source, class Rule, bool Keyed>
struct PlainOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    Source source;
    Rule rule;
    explicit PlainOp888(const RowKernel& k) : source(k), rule(k) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i skip = _mm_setzero_si128();
        const __m128i s = source.Color(src, &skip);
        const __m128i d = Load(dest);
        __m128i out = rule(d, s);
        if constexpr (Keyed) out = Select(skip, d, out);
        Store(dest, out);
    }
};

// Each pixel's alpha in the four 16-bit lanes of its channels.
inline __m128i SpreadAlpha(__m128i unpacked) {
    const __m128i lo = _mm_shufflelo_epi16(unpacked, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_shufflehi_epi16(lo, _MM_SHUFFLE(3, 3, 3, 3));
}

// Alpha over the destination. Alpha-0 pixels are skipped (their top byte
// stays); every drawn pixel gets a zero top byte.
template <bool Scaled>
struct AlphaOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    __m128i scale;
    explicit AlphaOp888(const RowKernel& k) : scale(ByteFactors(k.colorScale, 255)) {}
    __m128i Half(__m128i d, __m128i s) const {
        __m128i a = SpreadAlpha(s);
        a = _mm_sub_epi16(a, _mm_cmpeq_epi16(a, Words(255)));
        return Lerp(d, s, a);
    }
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i s = Load(src);
        const __m128i skip = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_setzero_si128());
        if constexpr (Scaled) s = Scale888(s, scale);
        const __m128i d = Load(dest);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = Half(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
        const __m128i hi = Half(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
        const __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), Dwords(0xFFFFFF));
        Store(dest, Select(skip, d, out));
    }
};

template <bool Scaled>
struct AlphaColorOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    __m128i scale;
    explicit AlphaColorOp888(const RowKernel& k) : scale(ByteFactors(k.colorScale, 255)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i s = _mm_and_si128(Load(src), Dwords(0xFFFFFF));
        if constexpr (Scaled) s = Scale888(s, scale);
        Store(dest, s);
    }
};

// Addition of an unscaled, weighed source: the form without the OR term.
inline __m128i AddUnscaled888(__m128i d, __m128i s) {
    const __m128i m = Dwords(0xFEFEFF);
    const __m128i a = _mm_add_epi32(_mm_and_si128(d, m), _mm_and_si128(s, m));
    const __m128i c = _mm_and_si128(a, Dwords(0x1010100));
    return _mm_or_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), a);
}

// The two pixels of one unpacked half, weighed by their alpha (255 as 256).
inline __m128i WeighHalf888(__m128i s) { return _mm_srli_epi16(_mm_mullo_epi16(s, OpaqueAs256(SpreadAlpha(s))), 8); }

template <bool Keyed, bool Scaled>
struct AlphaMixOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    __m128i param, scale;
    explicit AlphaMixOp888(const RowKernel& k) : param(Words(k.param)), scale(ByteFactors(k.colorScale, 255)) {}
    __m128i Half(__m128i d, __m128i s) const {
        const __m128i a = SpreadAlpha(s);
        const __m128i opaque = _mm_cmpeq_epi16(a, Words(255));
        return Select(opaque, Lerp(d, s, param), LerpWide(d, s, _mm_mullo_epi16(a, param)));
    }
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i s = Load(src);
        const __m128i skip = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_setzero_si128());
        if constexpr (Scaled) s = Scale888(s, scale);
        const __m128i d = Load(dest);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = Half(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
        const __m128i hi = Half(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
        __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), Dwords(0xFFFFFF));
        if constexpr (Keyed) out = Select(skip, d, out);
        Store(dest, out);
    }
};

// BlendAdd and BlendSub with an alpha source. At parameter 255 opaque pixels
// add each byte with saturation, translucent ones by the packed form.
template <class Rule, bool Unscaled, bool Keyed, bool Scaled>
struct AlphaAddSubOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    Rule rule;
    __m128i scale;
    explicit AlphaAddSubOp888(const RowKernel& k) : rule(k), scale(ByteFactors(k.colorScale, 255)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        const __m128i raw = Load(src);
        const __m128i alpha = _mm_srli_epi32(raw, 24);
        __m128i s = raw;
        if constexpr (Scaled) s = Scale888(s, scale);
        const __m128i zero = _mm_setzero_si128();
        const __m128i weighed = _mm_packus_epi16(WeighHalf888(_mm_unpacklo_epi8(s, zero)),
                                                 WeighHalf888(_mm_unpackhi_epi8(s, zero)));
        const __m128i color = _mm_and_si128(weighed, Dwords(0xFFFFFF));
        const __m128i d = Load(dest);
        __m128i out;
        if constexpr (Unscaled) {
            out = Select(_mm_cmpeq_epi32(alpha, Dwords(255)), _mm_adds_epu8(d, color), AddUnscaled888(d, color));
        } else {
            out = rule(d, color);
        }
        if constexpr (Keyed) out = Select(_mm_cmpeq_epi32(alpha, zero), d, out);
        Store(dest, out);
    }
};

// f on the unpacked 16-bit lanes of each half; the top byte comes out 0.
template <class F>
inline __m128i PerHalf888(__m128i d, __m128i s, F f) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = f(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = f(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    return _mm_and_si128(_mm_packus_epi16(lo, hi), Dwords(0xFFFFFF));
}
struct Mul888 {
    explicit Mul888(const RowKernel&) {}
    __m128i operator()(__m128i d, __m128i s) const {
        return PerHalf888(d, s, [](__m128i dh, __m128i sh) { return _mm_srli_epi16(_mm_mullo_epi16(dh, sh), 8); });
    }
};
struct Invert888 {
    __m128i param;
    explicit Invert888(const RowKernel& k) : param(Words(k.param)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        return PerHalf888(d, _mm_xor_si128(s, Dwords(0xFFFFFFFF)),
                          [&](__m128i dh, __m128i sh) { return Lerp(dh, sh, param); });
    }
};
struct MulAlpha888 {
    __m128i param;
    explicit MulAlpha888(const RowKernel& k) : param(Words(k.param)) {}
    __m128i operator()(__m128i d, __m128i s) const {
        return PerHalf888(d, s, [&](__m128i dh, __m128i sh) {
            return Lerp(dh, _mm_srli_epi16(_mm_mullo_epi16(dh, sh), 8), param);
        });
    }
};

template <class Rule, bool Keyed, bool Scaled>
struct AlphaRuleOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    Rule rule;
    __m128i scale;
    explicit AlphaRuleOp888(const RowKernel& k) : rule(k), scale(ByteFactors(k.colorScale, 255)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        const __m128i raw = Load(src);
        __m128i color = _mm_and_si128(raw, Dwords(0xFFFFFF));
        if constexpr (Scaled) color = Scale888(color, scale);
        const __m128i d = Load(dest);
        __m128i out = rule(d, color);
        if constexpr (Keyed) out = Select(_mm_cmpeq_epi32(_mm_srli_epi32(raw, 24), _mm_setzero_si128()), d, out);
        Store(dest, out);
    }
};

// (s × d × a) >> 16 for every alpha: s × d fits 16 bits.
template <bool Scaled>
struct AlphaMulOp888 {
    static constexpr int kPixels = 4, kSourceBytes = 4, kDestBytes = 4;
    __m128i scale;
    explicit AlphaMulOp888(const RowKernel& k) : scale(ByteFactors(k.colorScale, 255)) {}
    void Block(uint8_t* dest, const uint8_t* src) const {
        __m128i s = Load(src);
        if constexpr (Scaled) s = Scale888(s, scale);
        Store(dest, PerHalf888(Load(dest), s, [](__m128i dh, __m128i sh) {
                  return _mm_mulhi_epu16(_mm_mullo_epi16(dh, sh), SpreadAlpha(sh));
              }));
    }
};

// ------------------------------------------------------------ the row loop

// count (below 8) pixels of Bytes each, in fixed-size moves: short runs
// make partial blocks frequent, and a library call per copy costs more than
// the block.
template <int Bytes>
inline void CopyFewPixels(uint8_t* to, const uint8_t* from, int count) {
    int done = 0;
    if (count & 4) {
        std::memcpy(to, from, 4 * Bytes);
        done = 4;
    }
    if (count & 2) {
        std::memcpy(to + done * Bytes, from + done * Bytes, 2 * Bytes);
        done += 2;
    }
    if (count & 1) std::memcpy(to + done * Bytes, from + done * Bytes, Bytes);
}

// Whole blocks in place; the rest through a zero-padded copy of one block.
template <class Op>
void RunBlocks(const RowKernel& k, uint8_t* dest, const uint8_t* src, const uint8_t*, int count) {
    constexpr int n = Op::kPixels, sb = Op::kSourceBytes, db = Op::kDestBytes;
    static_assert(n <= 8, "CopyFewPixels moves at most 7 pixels");
    const Op op(k);
    int i = 0;
    for (; i + n <= count; i += n) op.Block(dest + i * db, src + i * sb);
    if (i < count) {
        const int rest = count - i;
        uint8_t d[n * db] = {};
        uint8_t s[n * sb] = {};
        CopyFewPixels<db>(d, dest + i * db, rest);
        CopyFewPixels<sb>(s, src + i * sb, rest);
        op.Block(d, s);
        CopyFewPixels<db>(dest + i * db, d, rest);
    }
}

template <template <bool, bool> class Source, template <class, class, bool> class Op, class Rule>
Function PickPlain(bool keyed, bool scaled) {
    if (keyed) {
        return scaled ? &RunBlocks<Op<Source<true, true>, Rule, true>>
                      : &RunBlocks<Op<Source<true, false>, Rule, true>>;
    }
    return scaled ? &RunBlocks<Op<Source<false, true>, Rule, false>>
                  : &RunBlocks<Op<Source<false, false>, Rule, false>>;
}

template <template <bool> class Op>
Function PickScaled(bool scaled) {
    return scaled ? &RunBlocks<Op<true>> : &RunBlocks<Op<false>>;
}

template <template <bool, bool> class Op>
Function PickKeyedScaled(bool keyed, bool scaled) {
    if (keyed) return scaled ? &RunBlocks<Op<true, true>> : &RunBlocks<Op<true, false>>;
    return scaled ? &RunBlocks<Op<false, true>> : &RunBlocks<Op<false, false>>;
}

template <template <class, bool, bool> class Op, class Rule>
Function PickAlpha(bool keyed, bool scaled) {
    if (keyed) return scaled ? &RunBlocks<Op<Rule, true, true>> : &RunBlocks<Op<Rule, true, false>>;
    return scaled ? &RunBlocks<Op<Rule, false, true>> : &RunBlocks<Op<Rule, false, false>>;
}

template <class Rule, bool Unscaled>
Function PickAlpha888(bool keyed, bool scaled) {
    if (keyed) {
        return scaled ? &RunBlocks<AlphaAddSubOp888<Rule, Unscaled, true, true>>
                      : &RunBlocks<AlphaAddSubOp888<Rule, Unscaled, true, false>>;
    }
    return scaled ? &RunBlocks<AlphaAddSubOp888<Rule, Unscaled, false, true>>
                  : &RunBlocks<AlphaAddSubOp888<Rule, Unscaled, false, false>>;
}

Function Pick565(const RowKernel& k, SourceForm form, bool keyed) {
    if (form == SourceForm::Plain) {
        // A key wider than the pixel matches nothing.
        keyed = keyed && k.transparentColor <= 0xFFFF;
        switch (k.mode) {
        case 0: return PickPlain<Plain565, PlainOp565, Copy565>(keyed, k.scaled);
        case 1:
            return k.param == 128 ? PickPlain<Plain565, PlainOp565, Average565>(keyed, k.scaled)
                                  : PickPlain<Plain565, PlainOp565, Mix565>(keyed, k.scaled);
        case 2:
            return k.param == 255 ? PickPlain<Plain565, PlainOp565, Add565<true>>(keyed, k.scaled)
                                  : PickPlain<Plain565, PlainOp565, Add565<false>>(keyed, k.scaled);
        case 3: return PickPlain<Plain565, PlainOp565, Sub565>(keyed, k.scaled);
        case 4: return PickPlain<Plain565, PlainOp565, Mul565>(keyed, k.scaled);
        case 10: return PickPlain<Plain565, PlainOp565, Invert565>(keyed, k.scaled);
        case 11: return PickPlain<Plain565, PlainOp565, MulAlpha565>(keyed, k.scaled);
        default: return nullptr;
        }
    }
    if (form == SourceForm::Palette) return nullptr;
    // Opaque pixels drawn by their colour alone (no alpha test).
    if (form == SourceForm::AlphaColor) {
        switch (k.mode) {
        case 0: return PickScaled<AlphaColorOp565>(k.scaled);
        case 2:
            return k.param == 255 ? PickAlpha<AlphaRuleOp565, Add565<true>>(false, k.scaled)
                                  : PickAlpha<AlphaRuleOp565, Add565<false>>(false, k.scaled);
        case 3: return PickAlpha<AlphaRuleOp565, Sub565>(false, k.scaled);
        case 10: return PickAlpha<AlphaRuleOp565, Invert565>(false, k.scaled);
        case 11: return PickAlpha<AlphaRuleOp565, MulAlpha565>(false, k.scaled);
        default: keyed = false; break;  // modes 1 and 4 weigh even opaque pixels by alpha
        }
    }
    switch (k.mode) {
    case 0: return keyed ? PickScaled<AlphaOp565>(k.scaled) : nullptr;
    case 1: return PickScaled<AlphaMixOp565>(k.scaled);
    case 2:
        return k.param == 255 ? PickAlpha<AlphaAddSubOp565, Add565<true>>(keyed, k.scaled)
                              : PickAlpha<AlphaAddSubOp565, Add565<false>>(keyed, k.scaled);
    case 3: return PickAlpha<AlphaAddSubOp565, Sub565>(keyed, k.scaled);
    case 4: return PickScaled<AlphaMulOp565>(k.scaled);
    case 10: return PickAlpha<AlphaRuleOp565, Invert565>(keyed, k.scaled);
    case 11: return PickAlpha<AlphaRuleOp565, MulAlpha565>(keyed, k.scaled);
    default: return nullptr;
    }
}

Function Pick888(const RowKernel& k, SourceForm form, bool keyed) {
    if (form == SourceForm::Plain) {
        switch (k.mode) {
        case 0: return PickPlain<Plain888, PlainOp888, Copy888>(keyed, k.scaled);
        case 1:
            return k.param == 128 ? PickPlain<Plain888, PlainOp888, Average888>(keyed, k.scaled)
                                  : PickPlain<Plain888, PlainOp888, Lerp888>(keyed, k.scaled);
        case 2:
            return k.param == 255 ? PickPlain<Plain888, PlainOp888, AddSaturated888>(keyed, k.scaled)
                                  : PickPlain<Plain888, PlainOp888, Add888>(keyed, k.scaled);
        case 3: return PickPlain<Plain888, PlainOp888, Sub888>(keyed, k.scaled);
        case 4: return PickPlain<Plain888, PlainOp888, Mul888>(keyed, k.scaled);
        case 10: return PickPlain<Plain888, PlainOp888, Invert888>(keyed, k.scaled);
        case 11: return PickPlain<Plain888, PlainOp888, MulAlpha888>(keyed, k.scaled);
        default: return nullptr;
        }
    }
    if (form == SourceForm::Palette) return nullptr;
    if (form == SourceForm::AlphaColor) {
        switch (k.mode) {
        case 0: return PickScaled<AlphaColorOp888>(k.scaled);
        case 2:
            return k.param == 255 ? PickAlpha<AlphaRuleOp888, AddSaturated888>(false, k.scaled)
                                  : PickAlpha<AlphaRuleOp888, Add888>(false, k.scaled);
        case 3: return PickAlpha<AlphaRuleOp888, Sub888>(false, k.scaled);
        case 10: return PickAlpha<AlphaRuleOp888, Invert888>(false, k.scaled);
        case 11: return PickAlpha<AlphaRuleOp888, MulAlpha888>(false, k.scaled);
        default: keyed = false; break;
        }
    }
    switch (k.mode) {
    case 0: return keyed ? PickScaled<AlphaOp888>(k.scaled) : nullptr;
    case 1: return PickKeyedScaled<AlphaMixOp888>(keyed, k.scaled);
    case 2:
        return k.param == 255 ? PickAlpha888<Add888, true>(keyed, k.scaled)
                              : PickAlpha888<Add888, false>(keyed, k.scaled);
    case 3: return PickAlpha888<Sub888, false>(keyed, k.scaled);
    case 4: return PickScaled<AlphaMulOp888>(k.scaled);
    case 10: return PickAlpha<AlphaRuleOp888, Invert888>(keyed, k.scaled);
    case 11: return PickAlpha<AlphaRuleOp888, MulAlpha888>(keyed, k.scaled);
    default: return nullptr;
    }
}

}  // namespace

RowKernel::Function PickSse2RowKernel(const RowKernel& k, SourceForm form, bool keyed) {
    if (k.blend) return nullptr;
    return k.kind == 0 ? Pick565(k, form, keyed) : Pick888(k, form, keyed);
}

}  // namespace qv

#else  // no SSE2: the plain loops do all the work

namespace qv {

RowKernel::Function PickSse2RowKernel(const RowKernel&, SourceForm, bool) { return nullptr; }

}  // namespace qv

#endif
