// Pixel formats: building colour-data records, packing and unpacking
// channels, converting pixels and rectangles between formats. Channels are
// narrowed and widened by shifts only.
#include "render/pixel_format.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace qv {

namespace {

// Where the red, green, blue and alpha bits of a pixel value sit. For a
// palette format the value is the palette entry, whose channels are bytes.
struct Layout {
    uint32_t mask[4];
    int pos[4];
    int width[4];
};

Layout LayoutOf(const ColorData& cd) {
    if (cd.bytesPerPixel == 1) {
        const int aw = cd.alphaWidth > 0 ? 8 : 0;
        return {{0xFF0000u, 0xFF00u, 0xFFu, aw ? 0xFF000000u : 0u}, {16, 8, 0, 24}, {8, 8, 8, aw}};
    }
    return {{cd.redMask, cd.greenMask, cd.blueMask, cd.alphaMask}, {cd.redShift, cd.greenShift, cd.blueShift, cd.alphaShift}, {cd.redWidth, cd.greenWidth, cd.blueWidth, cd.alphaWidth}};
}

// A palette image's pixel as the entry it stands for: alpha, red, green, blue.
uint32_t PaletteEntryValue(const ColorData& cd, uint32_t index) {
    const uint8_t* e = cd.palette[index & 0xFF];
    return uint32_t(e[3]) << 24 | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
}

uint32_t SourceValue(const ColorData& cd, uint32_t pixel) {
    return cd.bytesPerPixel == 1 ? PaletteEntryValue(cd, pixel) : pixel;
}

uint32_t Extract(uint32_t value, const Layout& l, int channel) {
    return (value & l.mask[channel]) >> l.pos[channel];
}

// Widening shifts left and narrowing shifts right; no bits are replicated.
// A channel wider than the other side also shifts the right way round.
uint32_t Shift(uint32_t value, int from, int to) {
    const uint64_t v = value;
    return uint32_t(to >= from ? v << (to - from) : v >> (from - to));
}

int NearestPaletteIndex(const ColorData& cd, int red, int green, int blue) {
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
        const int dr = cd.palette[i][2] - red, dg = cd.palette[i][1] - green, db = cd.palette[i][0] - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void MaskField(uint32_t mask, uint8_t* pos, uint8_t* width) {
    if (mask == 0) {
        *pos = *width = 0;
        return;
    }
    *pos = uint8_t(std::countr_zero(mask));
    *width = uint8_t(std::countr_one(mask >> *pos));
}

void SetPaletteEntry(ColorData* cd, int index, int red, int green, int blue) {
    cd->palette[index][0] = uint8_t(blue);
    cd->palette[index][1] = uint8_t(green);
    cd->palette[index][2] = uint8_t(red);
    cd->palette[index][3] = 0;
}

ColorData BuildStandard(StandardFormat format) {
    ColorData cd;
    switch (format) {
    case StandardFormat::FullColor: MakeFullColorData(&cd); break;
    case StandardFormat::XRGB8: MakeXRGB8ColorData(&cd); break;
    case StandardFormat::ARGB8: MakeARGB8ColorData(&cd); break;
    case StandardFormat::Palette8: MakePalette8ColorData(&cd); break;
    case StandardFormat::GreyRamp: MakeGreyRampColorData(&cd); break;
    case StandardFormat::FixedPalette: MakeFixedPaletteColorData(&cd); break;
    case StandardFormat::RGB565: MakeRGB565ColorData(&cd); break;
    case StandardFormat::RGB555: MakeRGB555ColorData(&cd); break;
    }
    return cd;
}

}  // namespace

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

void MakeColorDataFromMasks(ColorData* cd, int bitDepth, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask) {
    std::memset(cd, 0, sizeof *cd);
    if (bitDepth < 0) bitDepth = 0;
    cd->bitDepth = uint16_t(bitDepth);
    cd->bytesPerPixel = uint16_t(bitDepth / 8);
    const uint32_t all = bitDepth >= 32 ? 0xFFFFFFFFu : (1u << bitDepth) - 1;
    cd->unusedMask = all & ~(redMask | greenMask | blueMask | alphaMask);
    cd->redMask = redMask;
    cd->greenMask = greenMask;
    cd->blueMask = blueMask;
    cd->alphaMask = alphaMask;
    MaskField(redMask, &cd->redShift, &cd->redWidth);
    MaskField(greenMask, &cd->greenShift, &cd->greenWidth);
    MaskField(blueMask, &cd->blueShift, &cd->blueWidth);
    MaskField(alphaMask, &cd->alphaShift, &cd->alphaWidth);
    MaskField(cd->unusedMask, &cd->unusedShift, &cd->unusedWidth);
}

void MakeFullColorData(ColorData* cd) { MakeColorDataFromMasks(cd, 24, 0xFF0000, 0xFF00, 0xFF, 0); }
void MakeXRGB8ColorData(ColorData* cd) { MakeColorDataFromMasks(cd, 32, 0xFF0000, 0xFF00, 0xFF, 0); }
void MakeARGB8ColorData(ColorData* cd) { MakeColorDataFromMasks(cd, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
void MakeRGB565ColorData(ColorData* cd) { MakeColorDataFromMasks(cd, 16, 0xF800, 0x07E0, 0x001F, 0); }
void MakeRGB555ColorData(ColorData* cd) { MakeColorDataFromMasks(cd, 16, 0x7C00, 0x03E0, 0x001F, 0); }

void MakePalette8ColorData(ColorData* cd) {
    MakeColorDataFromMasks(cd, 8, 0xFF0000, 0xFF00, 0xFF, 0);
    // The masks describe the 32-bit palette entries, whose top byte no channel uses.
    cd->unusedMask = 0xFF000000;
    cd->unusedShift = 24;
    cd->unusedWidth = 8;
}

void MakeGreyRampColorData(ColorData* cd) {
    MakePalette8ColorData(cd);
    for (int i = 0; i < 256; ++i) SetPaletteEntry(cd, i, i, i, i);
}

void MakeFixedPaletteColorData(ColorData* cd) {
    MakePalette8ColorData(cd);
    for (int i = 0; i < 256; ++i) {
        SetPaletteEntry(cd, i, (i & 7) * 255 / 7, ((i >> 3) & 7) * 255 / 7, ((i >> 5) & 3) * 85);
    }
}

const ColorData& GetStandardColorData(StandardFormat format) {
    static const ColorData kFormats[] = {
        BuildStandard(StandardFormat::FullColor), BuildStandard(StandardFormat::XRGB8),
        BuildStandard(StandardFormat::ARGB8),     BuildStandard(StandardFormat::Palette8),
        BuildStandard(StandardFormat::GreyRamp),  BuildStandard(StandardFormat::FixedPalette),
        BuildStandard(StandardFormat::RGB565),    BuildStandard(StandardFormat::RGB555),
    };
    return kFormats[static_cast<int>(format)];
}

bool ColorDataEqual(const ColorData& a, const ColorData& b) {
    if (a.bitDepth == 0 && b.bitDepth == 0) return a.formatKind == b.formatKind;
    return a.bitDepth == b.bitDepth && a.redMask == b.redMask && a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// ---------------------------------------------------------------------------
// Single pixels
// ---------------------------------------------------------------------------

uint32_t PackColor(const ColorData& cd, int red, int green, int blue, int alpha) {
    if (cd.bytesPerPixel == 1) return uint32_t(NearestPaletteIndex(cd, red & 0xFF, green & 0xFF, blue & 0xFF));
    uint32_t pixel = Shift(uint32_t(red & 0xFF), 8, cd.redWidth) << cd.redShift | Shift(uint32_t(green & 0xFF), 8, cd.greenWidth) << cd.greenShift |
                     Shift(uint32_t(blue & 0xFF), 8, cd.blueWidth) << cd.blueShift | cd.unusedMask;
    if (cd.alphaWidth > 0) pixel |= Shift(uint32_t(alpha & 0xFF), 8, cd.alphaWidth) << cd.alphaShift;
    return pixel;
}

void UnpackColor(const ColorData& cd, uint32_t pixel, int* red, int* green, int* blue, int* alpha) {
    const Layout l = LayoutOf(cd);
    const uint32_t value = SourceValue(cd, pixel);
    int* out[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i) {
        if (!out[i]) continue;
        // A channel of width 0 is absent and reads 0.
        const uint64_t top = (uint64_t(1) << l.width[i]) - 1;
        *out[i] = top == 0 ? 0 : int(uint64_t(Extract(value, l, i)) * 255 / top);
    }
}

uint32_t ConvertPixel(const ColorData& dst, const ColorData& src, uint32_t pixel) {
    const Layout s = LayoutOf(src), d = LayoutOf(dst);
    const uint32_t value = SourceValue(src, pixel);
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = Shift(Extract(value, s, i), s.width[i], d.width[i]);
    if (dst.bytesPerPixel == 1) return uint32_t(NearestPaletteIndex(dst, int(c[0]), int(c[1]), int(c[2])));
    uint32_t out = c[0] << d.pos[0] | c[1] << d.pos[1] | c[2] << d.pos[2] | dst.unusedMask;
    if (d.width[3] > 0) {
        out |= s.width[3] > 0 ? Shift(Extract(value, s, 3), s.width[3], d.width[3]) << d.pos[3] : dst.alphaMask;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

namespace {

constexpr int kDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Narrows a channel from `from` to `to` bits, with the dither's extra 1 when
// asked. The result never exceeds the narrow width, so a dithered maximum
// stays the maximum instead of spilling into the next channel.
uint32_t Narrow(uint32_t value, int from, int to, int dither, int threshold, uint32_t* carry) {
    if (to >= from) return Shift(value, from, to);
    const int k = from - to;
    const uint64_t low = (uint64_t(1) << k) - 1;
    const uint64_t top = (uint64_t(1) << to) - 1;
    uint64_t out = uint64_t(value) >> k;
    if (dither == 1) {
        if ((uint64_t(threshold) << k) / 16 < (value & low)) ++out;
    } else if (dither == 2) {
        const uint64_t total = uint64_t(value) + *carry;
        out = total >> k;
        *carry = uint32_t(total & low);
    }
    return uint32_t(out > top ? top : out);
}

// Everything the per-pixel loop needs, settled before it starts.
struct Conversion {
    uint8_t* dst;
    ptrdiff_t dstPitch;
    const ColorData* d;
    Layout dl;
    const uint8_t* src;
    ptrdiff_t srcPitch;
    const ColorData* s;
    Layout sl;
    const uint8_t* alpha;  // null unless the alpha image is used
    ptrdiff_t alphaPitch;
    const ColorData* a;
    Layout al;
    int dstX, dstY, left, top, width, height;
    bool mirror, transparentCopy, keyToAlpha, alphaFromSource;
    int dither;
    uint32_t srcKey;     // transparent copy: a source pixel value
    uint32_t dstKey;     // key to alpha: the key's colour bits in the destination format
    uint32_t colorMask;  // the destination's colour bits
};

// Below this many pixels, making the byte tables costs more than it saves.
constexpr int64_t kByteTablePixels = 256;

// Without dither, key or alpha source, each channel is a mask and two shifts
// that are the same for every pixel: what a picture loaded onto a screen of
// another depth goes through.
bool IsPlainConversion(const Conversion& c) {
    return c.dither == 0 && !c.transparentCopy && (c.dl.width[3] == 0 || (!c.alphaFromSource && !c.keyToAlpha)) &&
           int64_t(c.width) * c.height >= kByteTablePixels;
}

// Masks and shifts move every bit on its own, so a pixel converts to the OR
// of what each of its bytes gives alone: one table per source byte, made
// once per rectangle, and a lookup per byte of each pixel.
template <int SB, int DB>
void PlainConvertRect(const Conversion& c) {
    uint32_t byteTable[SB][256];
    for (int k = 0; k < SB; ++k) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint64_t part = uint64_t(v) << (8 * k);
            uint64_t result = 0;
            for (int i = 0; i < 3; ++i) {
                // Narrowing drops the low bits, widening appends zero bits.
                const int drop = c.sl.width[i] - c.dl.width[i];
                const int down = c.sl.pos[i] + (drop > 0 ? drop : 0);
                const int up = c.dl.pos[i] + (drop < 0 ? -drop : 0);
                result |= (part & c.sl.mask[i]) >> down << up;
            }
            byteTable[k][v] = uint32_t(result);
        }
    }
    // The bits no channel uses are set, and an alpha that nothing provides is opaque.
    const uint32_t fill = c.d->unusedMask | (c.dl.width[3] > 0 ? c.d->alphaMask : 0);
    const int width = c.width;
    const ptrdiff_t step = c.mirror ? -DB : DB;
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* in = c.src + (c.top + y) * c.srcPitch + ptrdiff_t(c.left) * SB;
        uint8_t* out = c.dst + (c.dstY + y) * c.dstPitch + ptrdiff_t(c.dstX) * DB;
        if (c.mirror) out += ptrdiff_t(width - 1) * DB;
        for (int x = 0; x < width; ++x, in += SB, out += step) {
            uint32_t result = fill;
            for (int k = 0; k < SB; ++k) result |= byteTable[k][in[k]];
            StorePixel<DB>(out, result);
        }
    }
}

template <int SB, int DB>
void ConvertRect(const Conversion& c) {
    if constexpr (SB > 1 && DB > 1) {
        if (IsPlainConversion(c)) {
            PlainConvertRect<SB, DB>(c);
            return;
        }
    }
    const Layout& sl = c.sl;
    const Layout& dl = c.dl;
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* in = c.src + (c.top + y) * c.srcPitch + ptrdiff_t(c.left) * SB;
        const uint8_t* alphaIn =
            c.alpha ? c.alpha + (c.top + y) * c.alphaPitch + ptrdiff_t(c.left) * c.a->bytesPerPixel : nullptr;
        uint8_t* out = c.dst + (c.dstY + y) * c.dstPitch + ptrdiff_t(c.dstX) * DB;
        uint32_t carry[4] = {};
        for (int x = 0; x < c.width; ++x) {
            const uint32_t pixel = LoadPixel<SB>(in + x * SB);
            if (c.transparentCopy && pixel == c.srcKey) continue;
            const uint32_t value = SB == 1 ? PaletteEntryValue(*c.s, pixel) : pixel;
            const int threshold = kDitherMatrix[y & 3][x & 3];
            uint32_t ch[3];
            for (int i = 0; i < 3; ++i) {
                ch[i] = Narrow(Extract(value, sl, i), sl.width[i], dl.width[i], c.dither, threshold, &carry[i]);
            }
            uint32_t result;
            if constexpr (DB == 1) {
                result = uint32_t(NearestPaletteIndex(*c.d, int(ch[0]), int(ch[1]), int(ch[2])));
            } else {
                result = ch[0] << dl.pos[0] | ch[1] << dl.pos[1] | ch[2] << dl.pos[2] | c.d->unusedMask;
                if (dl.width[3] > 0) {
                    if (c.alphaFromSource) {
                        uint32_t a;
                        int from;
                        if (alphaIn) {
                            const uint32_t alphaPixel = LoadPixel(alphaIn + x * c.a->bytesPerPixel, c.a->bytesPerPixel);
                            a = Extract(SourceValue(*c.a, alphaPixel), c.al, 0);
                            from = c.al.width[0];
                        } else {
                            a = Extract(value, sl, 3);
                            from = sl.width[3];
                        }
                        result |= Narrow(a, from, dl.width[3], c.dither, threshold, &carry[3]) << dl.pos[3];
                    } else if (!(c.keyToAlpha && (result & c.colorMask) == c.dstKey)) {
                        result |= c.d->alphaMask;
                    }
                }
            }
            StorePixel<DB>(out + (c.mirror ? c.width - 1 - x : x) * DB, result);
        }
    }
}

using ConvertRectFunction = void (*)(const Conversion&);

// One loop per pair of pixel sizes, chosen outside the pixel loop.
constexpr ConvertRectFunction kConvertRect[4][4] = {
    {ConvertRect<1, 1>, ConvertRect<1, 2>, ConvertRect<1, 3>, ConvertRect<1, 4>},
    {ConvertRect<2, 1>, ConvertRect<2, 2>, ConvertRect<2, 3>, ConvertRect<2, 4>},
    {ConvertRect<3, 1>, ConvertRect<3, 2>, ConvertRect<3, 3>, ConvertRect<3, 4>},
    {ConvertRect<4, 1>, ConvertRect<4, 2>, ConvertRect<4, 3>, ConvertRect<4, 4>},
};

// Identical formats: raw pixels, optionally mirrored or skipping the key.
void CopyRect(const Conversion& c, int bytes) {
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* in = c.src + (c.top + y) * c.srcPitch + ptrdiff_t(c.left) * bytes;
        uint8_t* out = c.dst + (c.dstY + y) * c.dstPitch + ptrdiff_t(c.dstX) * bytes;
        if (!c.mirror && !c.transparentCopy) {
            std::memmove(out, in, size_t(c.width) * bytes);
            continue;
        }
        for (int x = 0; x < c.width; ++x) {
            if (c.transparentCopy && LoadPixel(in + x * bytes, bytes) == c.srcKey) continue;
            std::memcpy(out + (c.mirror ? c.width - 1 - x : x) * bytes, in + x * bytes, bytes);
        }
    }
}

// Palette to palette by colour: each source index to the nearest destination entry.
void RemapRect(const Conversion& c) {
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        map[i] = uint8_t(PackColor(*c.d, c.s->palette[i][2], c.s->palette[i][1], c.s->palette[i][0], 0));
    }
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* in = c.src + (c.top + y) * c.srcPitch + c.left;
        uint8_t* out = c.dst + (c.dstY + y) * c.dstPitch + c.dstX;
        for (int x = 0; x < c.width; ++x) {
            if (c.transparentCopy && in[x] == c.srcKey) continue;
            out[c.mirror ? c.width - 1 - x : x] = map[in[x]];
        }
    }
}

bool ValidPixelByte(int bytes) { return bytes >= 1 && bytes <= 4; }

}  // namespace

int ConvertPixels(void* dst, int dstPitch, const ColorData& dstFormat, const void* src, int srcPitch,
                  const ColorData& srcFormat, const void* alpha, int alphaPitch, const ColorData* alphaFormat,
                  int dstX, int dstY, const PixelRect& srcRect, const ConvertOptions& options) {
    const int width = srcRect.right - srcRect.left;
    const int height = srcRect.bottom - srcRect.top;
    if (width <= 0 || height <= 0) return -1;
    if (!ValidPixelByte(dstFormat.bytesPerPixel) || !ValidPixelByte(srcFormat.bytesPerPixel)) return -1;

    // Who provides the destination's alpha, and which options that cancels.
    const bool srcAlpha = srcFormat.alphaWidth > 0;
    const bool dstAlpha = dstFormat.alphaWidth > 0 && dstFormat.bytesPerPixel > 1;
    const bool useAlphaImage =
        alpha && alphaFormat && ValidPixelByte(alphaFormat->bytesPerPixel) && dstAlpha && !srcAlpha;
    const bool alphaFromSource = dstAlpha && (srcAlpha || useAlphaImage);

    Conversion c{};
    c.dst = static_cast<uint8_t*>(dst);
    c.dstPitch = dstPitch;
    c.d = &dstFormat;
    c.dl = LayoutOf(dstFormat);
    c.src = static_cast<const uint8_t*>(src);
    c.srcPitch = srcPitch;
    c.s = &srcFormat;
    c.sl = LayoutOf(srcFormat);
    if (useAlphaImage) {
        c.alpha = static_cast<const uint8_t*>(alpha);
        c.alphaPitch = alphaPitch;
        c.a = alphaFormat;
        c.al = LayoutOf(*alphaFormat);
    }
    c.dstX = dstX;
    c.dstY = dstY;
    c.left = srcRect.left;
    c.top = srcRect.top;
    c.width = width;
    c.height = height;
    c.mirror = options.mirror;
    c.alphaFromSource = alphaFromSource;
    c.keyToAlpha = options.keyToAlpha && dstAlpha && !alphaFromSource;
    c.transparentCopy = options.transparentCopy && !alphaFromSource && !options.mirror;
    c.dither = options.dither;
    c.srcKey = srcFormat.bytesPerPixel == 4 ? options.keyColor
                                        : options.keyColor & ((uint32_t(1) << (8 * srcFormat.bytesPerPixel)) - 1);
    c.colorMask = dstFormat.redMask | dstFormat.greenMask | dstFormat.blueMask;
    if (c.keyToAlpha) {
        const uint32_t key = options.keyColor;
        c.dstKey = PackColor(dstFormat, int(key >> 16), int(key >> 8), int(key), 0) & c.colorMask;
    }

    const bool bothPalette = srcFormat.bytesPerPixel == 1 && dstFormat.bytesPerPixel == 1;
    if (bothPalette && options.paletteRemap &&
        std::memcmp(srcFormat.palette, dstFormat.palette, sizeof srcFormat.palette) != 0) {
        RemapRect(c);
    } else if (ColorDataEqual(dstFormat, srcFormat)) {
        // Same layout: the destination's alpha (if any) comes from the source,
        // so key to alpha never applies, and a dither has nothing to drop.
        CopyRect(c, srcFormat.bytesPerPixel);
    } else {
        kConvertRect[srcFormat.bytesPerPixel - 1][dstFormat.bytesPerPixel - 1](c);
    }
    return 0;
}

}  // namespace qv
