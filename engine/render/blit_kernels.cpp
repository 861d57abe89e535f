// The plain row kernels: one loop per case (pixel layout, blend mode, source
// form, transparency, colour scale, blend image, parameter special value),
// made from one template so that no loop tests the draw state per pixel.
// They divide nowhere: the divisions of the blend rules come from the rows
// of BlendLookupTables that ChooseRowKernel put into the kernel.
#include "render/blit_kernels.h"

#include <cstring>

#include "render/blend_pixel.h"

namespace qv {

namespace {

// When true, PickRowKernel asks PickSse2RowKernel first and uses the template loops below only
// when that returns null; SetFastRowKernelsForTests clears it so that only the template loops run.
bool g_fastKernels = true;

// Pixel layouts: 0 is 5:6:5 in 16 bits, 1 is 8:8:8 in 32 bits.
template <int Kind>
struct Layout;
// Red sits in bits 11–15, green in bits 5–10 and blue in bits 0–4. Bits above kColorMask are
// outside the colour, and ScaleColor and WeighColor carry them through unchanged.
template <>
struct Layout<0> {
    static constexpr int kShift[3] = {11, 5, 0};
    static constexpr int kBits[3] = {5, 6, 5};
    static constexpr uint32_t kColorMask = 0xFFFF;
    static constexpr int kDestBytes = 2;
};
// Red sits in bits 16–23, green in bits 8–15 and blue in bits 0–7; bits 24–31 lie outside
// kColorMask.
template <>
struct Layout<1> {
    static constexpr int kShift[3] = {16, 8, 0};
    static constexpr int kBits[3] = {8, 8, 8};
    static constexpr uint32_t kColorMask = 0xFFFFFF;
    static constexpr int kDestBytes = 4;
};

template <int Kind>
inline int Field(uint32_t v, int i) {
    // Returns channel i as 0..2^bits−1. For example, green of the 5:6:5 value 0x07E0 is (0x07E0 >>
    // 5) & 63 = 63.
    return int(v >> Layout<Kind>::kShift[i]) & ((1 << Layout<Kind>::kBits[i]) - 1);
}

// Builds a pixel from three channel results of f(channel, s, d).
template <int Kind, class F>
inline uint32_t PerChannel(uint32_t s, uint32_t d, F f) {
    uint32_t out = 0;
    // Each result of f is shifted into place without a mask, so a value outside the channel's
    // range would run into the next channel's bits.
    for (int i = 0; i < 3; ++i) out |= uint32_t(f(i, Field<Kind>(s, i), Field<Kind>(d, i))) << Layout<Kind>::kShift[i];
    return out;
}

// Colour scale on the colour channels; any other bits stay as they are.
template <int Kind>
inline uint32_t ScaleColor(const RowKernel& k, uint32_t c) {
    uint32_t out = c & ~Layout<Kind>::kColorMask;
    // Each scaleChannel row is a lookup indexed by the channel's value, so scaling costs one table
    // read per channel.
    for (int i = 0; i < 3; ++i) out |= k.scaleChannel[i][Field<Kind>(c, i)] << Layout<Kind>::kShift[i];
    return out;
}

// Source channels times a weight over 256 (alpha or blend strength).
template <int Kind>
inline uint32_t WeighColor(uint32_t c, int w) {
    uint32_t out = c & ~Layout<Kind>::kColorMask;
    // With w = 128, a channel of 200 becomes (200 * 128) >> 8 = 100.
    for (int i = 0; i < 3; ++i) out |= uint32_t((Field<Kind>(c, i) * w) >> 8) << Layout<Kind>::kShift[i];
    return out;
}

// One pixel of mode Mode: d the destination, s the source colour (scaled
// already), a its alpha (255 without alpha), t the blend strength.
// Special: parameter 128 of mode 1 on opaque sources, parameter 255 of mode 2.
template <int Kind, int Mode, bool Alpha, bool Blend, bool Special>
inline uint32_t BlendOne(const RowKernel& k, uint32_t d, uint32_t s, int a, int t) {
    constexpr bool k565 = Kind == 0;
    const int param = k.param;
    if constexpr (Mode == 0) {
        if constexpr (!Alpha && !Blend) {
            return s;
        } else if constexpr (!Alpha) {
            // This is a linear step from destination to source. With sc = 200, dc = 100 and t =
            // 128 it gives 100 + ((100 * 128) >> 8) = 150.
            return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + (((sc - dc) * t) >> 8); });
        } else {
            if (a == 255) {
                if constexpr (!Blend) return s;
                return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + (((sc - dc) * t) >> 8); });
            }
            if constexpr (Blend) {
                // The weight is a * t over 65536, because alpha and strength each count over 256.
                return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + (((sc - dc) * a * t) >> 16); });
            }
            return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + (((sc - dc) * a) >> 8); });
        }
    } else if constexpr (Mode == 1) {
        if constexpr (Special) {
            // Parameter 128 is half weight, so a plain average of the two pixels replaces the
            // multiply.
            return k565 ? AveragePixels565(s, d) : AveragePixels888(s, d);
        } else if constexpr (Blend) {
            if (Alpha && a != 255) {
                return PerChannel<Kind>(s, d, [&](int, int sc, int dc) {
                    // The product needs 64 bits: 255 * 255 * 256 * 255 = 4,244,832,000 is above
                    // the int range. The shift of 24 removes the three factors over 256 (alpha,
                    // strength and parameter).
                    return dc + int((int64_t(sc - dc) * (a * t) * param) >> 24);
                });
            }
            return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + (((sc - dc) * t * param) >> 16); });
        } else {
            if (Alpha && a != 255) {
                return PerChannel<Kind>(s, d,
                                        [&](int, int sc, int dc) { return dc + (((sc - dc) * a * param) >> 16); });
            }
            if constexpr (!k565) {
                // For 8:8:8 pixels the parameter works as a weight over 256.
                return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + (((sc - dc) * param) >> 8); });
            } else if constexpr (Alpha) {
                // The index sc − dc runs from −(2^bits−1) to 2^bits−1 (−63..63 for green), so the
                // row delta points at must cover offsets on both sides of it.
                return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return dc + k.delta[sc - dc]; });
            } else {
                // The mix index is sc * 64 + dc, a 64×64 table that covers the 6-bit green range;
                // 5-bit channels use only part of it.
                return PerChannel<Kind>(s, d, [&](int, int sc, int dc) { return k.mix[sc * 64 + dc]; });
            }
        }
    } else if constexpr (Mode == 2 || Mode == 3) {
        const bool translucent = Alpha && a != 255;
        // Add and subtract first weight the source by its alpha and then by the blend strength,
        // before the parameter is applied.
        if (translucent) s = WeighColor<Kind>(s, a);
        if constexpr (Blend) s = WeighColor<Kind>(s, t);
        if constexpr (Mode == 2 && Special) {
            if constexpr (k565) {
                return AddPixels565Unscaled(d, s);
            } else {
                // AddBytesSaturated is taken only when the source kept its full value, with
                // neither alpha nor strength applied.
                if (!translucent && !Blend) return AddBytesSaturated(d, s);
                return AddPixels888Unscaled(d, s);
            }
        } else {
            uint32_t scaled = s & ~Layout<Kind>::kColorMask;
            // One scaleParam row serves all three channels and is indexed by the channel value, up
            // to 255 for 8:8:8.
            for (int i = 0; i < 3; ++i) scaled |= k.scaleParam[Field<Kind>(s, i)] << Layout<Kind>::kShift[i];
            if constexpr (Mode == 2) return k565 ? AddPixels565(d, scaled) : AddPixels888(d, scaled);
            return k565 ? SubPixels565(d, scaled) : SubPixels888(d, scaled);
        }
    } else if constexpr (Mode == 4) {
        return PerChannel<Kind>(s, d, [&](int i, int sc, int dc) {
            const int bits = Layout<Kind>::kBits[i];
            // Without alpha, an 8:8:8 source of 255 over a destination of 200 gives (255 * 200) >>
            // 8 = 199. With alpha, the extra shift of 8 takes in a over 256.
            const int m = Alpha ? (sc * dc * a) >> (bits + 8) : (sc * dc) >> bits;
            if constexpr (Blend) return dc + (((m - dc) * t) >> 8);
            return m;
        });
    } else {  // 10 and 11
        return PerChannel<Kind>(s, d, [&](int i, int sc, int dc) {
            const int bits = Layout<Kind>::kBits[i];
            // Mode 10 ignores the destination and uses the inverted source; mode 11 uses the
            // product of source and destination.
            const int x = Mode == 10 ? ((1 << bits) - 1) - sc : (sc * dc) >> bits;
            if constexpr (Blend) return dc + (((x - dc) * t * param) >> 16);
            // Without a blend image, 5:6:5 pixels take the delta table and 8:8:8 pixels take the
            // parameter over 256.
            if constexpr (k565) return dc + k.delta[x - dc];
            return dc + (((x - dc) * param) >> 8);
        });
    }
}

template <int Kind, SourceForm Form>
constexpr int SourceBytes() {
    // A palette index takes one byte and a plain 5:6:5 pixel takes two. Every other form takes
    // four, and a 5:6:5 pixel with alpha keeps the alpha in bits 16–23.
    if constexpr (Form == SourceForm::Palette) return 1;
    if constexpr (Kind == 0 && Form == SourceForm::Plain) return 2;
    return 4;
}

template <int Kind, int Mode, SourceForm Form, bool Keyed, bool Scaled, bool Blend, bool Special>
void PlainRow(const RowKernel& k, uint8_t* dest, const uint8_t* src, const uint8_t* blend, int count) {
    constexpr int kSourceBytes = SourceBytes<Kind, Form>();
    constexpr int kDestBytes = Layout<Kind>::kDestBytes;
    constexpr bool kAlpha = Form == SourceForm::Alpha;
    for (int i = 0; i < count; ++i) {
        const uint32_t raw = LoadPixel<kSourceBytes>(src + i * kSourceBytes);
        int a = 255;
        uint32_t color = raw;
        // Alpha is read from bits 16–23 for 5:6:5 and from bits 24–31 for 8:8:8.
        if constexpr (kAlpha) a = int(Kind == 0 ? (raw >> 16) & 0xFF : raw >> 24);
        if constexpr (Keyed) {
            if constexpr (kAlpha) {
                // Mode 4 does not skip zero-alpha pixels, so its multiply rule writes 0 in each
                // channel for them.
                if (Mode != 4 && a == 0) continue;
            } else {
                // The key is compared with the raw value, which for a palette source is the index
                // before lookup.
                if (raw == k.transparentColor) continue;
            }
        }
        if constexpr (Form == SourceForm::Palette) {
            // The palette was already scaled for this call, so these pixels skip ScaleColor.
            color = k.palette[raw];
        } else if constexpr (Form != SourceForm::Plain) {
            // Alpha bits are dropped here, so only the colour goes on to BlendOne.
            color = raw & Layout<Kind>::kColorMask;
        }
        if constexpr (Scaled) color = ScaleColor<Kind>(k, color);
        // threshold turns the blend image's byte for this pixel into the strength t.
        const int t = Blend ? k.threshold[blend[i]] : 0;
        uint8_t* out = dest + i * kDestBytes;
        const uint32_t d = LoadPixel<kDestBytes>(out);
        StorePixel<kDestBytes>(out, BlendOne<Kind, Mode, kAlpha, Blend, Special>(k, d, color, a, t));
    }
}

// Opaque copy rows. Source and destination may be views of one body.
template <int Bytes>
void CopyRow(const RowKernel&, uint8_t* dest, const uint8_t* src, const uint8_t*, int count) {
    // memmove is used because source and destination rows may overlap.
    std::memmove(dest, src, size_t(count) * Bytes);
}

// The dispatch from run-time flags to the loop made for them.
using Function = RowKernel::Function;

template <int Kind, int Mode, SourceForm Form, bool Keyed, bool Scaled, bool Blend>
Function PickSpecial(bool special) {
    constexpr bool kOpaqueSource = Form == SourceForm::Plain || Form == SourceForm::Palette;
    // A special variant exists only where BlendOne has a special branch: mode 2 with any form, and
    // mode 1 without a blend image on opaque sources. Elsewhere the special flag is ignored.
    constexpr bool kHasSpecial = Mode == 2 || (Mode == 1 && !Blend && kOpaqueSource);
    if constexpr (kHasSpecial) {
        if (special) return &PlainRow<Kind, Mode, Form, Keyed, Scaled, Blend, true>;
    }
    return &PlainRow<Kind, Mode, Form, Keyed, Scaled, Blend, false>;
}

template <int Kind, int Mode, SourceForm Form, bool Keyed, bool Scaled>
Function PickBlend(bool blend, bool special) {
    return blend ? PickSpecial<Kind, Mode, Form, Keyed, Scaled, true>(special)
                 : PickSpecial<Kind, Mode, Form, Keyed, Scaled, false>(special);
}

template <int Kind, int Mode, SourceForm Form, bool Keyed>
Function PickScaled(bool scaled, bool blend, bool special) {
    // A palette is scaled once per call, in the kernel's work copy.
    if constexpr (Form == SourceForm::Palette) {
        // A palette form is always built with Scaled false, whatever flag is passed in.
        return PickBlend<Kind, Mode, Form, Keyed, false>(blend, special);
    } else {
        return scaled ? PickBlend<Kind, Mode, Form, Keyed, true>(blend, special)
                      : PickBlend<Kind, Mode, Form, Keyed, false>(blend, special);
    }
}

template <int Kind, int Mode, SourceForm Form>
Function PickKeyed(bool keyed, bool scaled, bool blend, bool special) {
    if constexpr (Form == SourceForm::AlphaColor) {
        // AlphaColor kernels are never built keyed.
        return PickScaled<Kind, Mode, Form, false>(scaled, blend, special);
    } else {
        return keyed ? PickScaled<Kind, Mode, Form, true>(scaled, blend, special)
                     : PickScaled<Kind, Mode, Form, false>(scaled, blend, special);
    }
}

template <int Kind, int Mode>
Function PickForm(SourceForm form, bool keyed, bool scaled, bool blend, bool special) {
    switch (form) {
    case SourceForm::Plain: return PickKeyed<Kind, Mode, SourceForm::Plain>(keyed, scaled, blend, special);
    case SourceForm::Palette: return PickKeyed<Kind, Mode, SourceForm::Palette>(keyed, scaled, blend, special);
    case SourceForm::Alpha: return PickKeyed<Kind, Mode, SourceForm::Alpha>(keyed, scaled, blend, special);
    case SourceForm::AlphaColor:
        // Opaque alpha pixels of modes 1 and 4 have rules of their own.
        if constexpr (Mode == 1 || Mode == 4) {
            // The Alpha kernel is built with keyed false, so zero-alpha pixels are drawn by its
            // rules rather than skipped.
            return PickKeyed<Kind, Mode, SourceForm::Alpha>(false, scaled, blend, special);
        } else {
            return PickKeyed<Kind, Mode, SourceForm::AlphaColor>(false, scaled, blend, special);
        }
    }
    // A form value that matches no case gives no kernel.
    return nullptr;
}

template <int Kind>
Function PickMode(int mode, SourceForm form, bool keyed, bool scaled, bool blend, bool special) {
    switch (mode) {
    case 0: return PickForm<Kind, 0>(form, keyed, scaled, blend, special);
    case 1: return PickForm<Kind, 1>(form, keyed, scaled, blend, special);
    case 2: return PickForm<Kind, 2>(form, keyed, scaled, blend, special);
    case 3: return PickForm<Kind, 3>(form, keyed, scaled, blend, special);
    case 4: return PickForm<Kind, 4>(form, keyed, scaled, blend, special);
    case 10: return PickForm<Kind, 10>(form, keyed, scaled, blend, special);
    case 11: return PickForm<Kind, 11>(form, keyed, scaled, blend, special);
    // Other modes give no kernel, and PickRowKernel then returns null as well.
    default: return nullptr;
    }
}

}  // namespace

RowKernel::Function PickRowKernel(const RowKernel& k, SourceForm form, bool keyed) {
    // A palette carries its colour scale in the kernel's palette copy, so a palette form never
    // counts as scaled.
    const bool scaled = k.scaled && form != SourceForm::Palette;
    // A plain opaque copy with no key, scale or blend image is a single memmove per row.
    if (k.mode == 0 && form == SourceForm::Plain && !keyed && !scaled && !k.blend) {
        return k.kind == 0 ? &CopyRow<2> : &CopyRow<4>;
    }
    if (g_fastKernels) {
        // If no SSE2 kernel fits these flags, the template loops below are used.
        if (Function fast = PickSse2RowKernel(k, form, keyed)) return fast;
    }
    // special is set from the mode and parameter alone; PickSpecial drops it where the form or
    // blend image rules it out.
    const bool special = (k.mode == 1 && k.param == 128) || (k.mode == 2 && k.param == 255);
    return k.kind == 0 ? PickMode<0>(k.mode, form, keyed, scaled, k.blend, special)
                       : PickMode<1>(k.mode, form, keyed, scaled, k.blend, special);
}

// Applies to later PickRowKernel calls only; a kernel already chosen keeps its function.
void SetFastRowKernelsForTests(bool enabled) { g_fastKernels = enabled; }

}  // namespace qv
