// String composition: walks a string glyph by glyph through the font's cache,
// adds up the advances, and writes each glyph's cell into a software image or
// a decoded picture. What a cached level becomes in the destination (colour,
// edge colour, a mix of both with some alpha) depends only on the level, the
// font type and the two colours, so it is worked out once per string into a
// 256-entry table and the pixel loop only looks levels up.
#include "font/compose_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "font/font_record.h"
#include "graphics/color.h"
#include "render/blit.h"
#include "render/display.h"
#include "render/draw_state.h"

namespace qv {

namespace {

constexpr uint16_t kSpace = 0x20;
constexpr uint16_t kFullWidthSpace = 0x81 | 0x40 << 8;  // glyph code of 0x81 0x40

// How a destination's pixels are laid out.
struct InkFormat {
    int bytes = 0;        // 1-4; 1 is a raw value (palette index, mask level)
    int alphaShift = -1;  // -1: the destination keeps no alpha
    int alphaWidth = 0;
    int shift[3] = {};    // red, green, blue
    int width[3] = {};
};

InkFormat FormatOf(const ColorData& cd) {
    InkFormat f;
    f.bytes = cd.bytesPerPixel;
    if (f.bytes > 1 && cd.alphaWidth > 0) {
        f.alphaShift = cd.alphaShift;
        f.alphaWidth = std::min<int>(cd.alphaWidth, 8);
    }
    f.shift[0] = cd.redShift, f.shift[1] = cd.greenShift, f.shift[2] = cd.blueShift;
    f.width[0] = cd.redWidth, f.width[1] = cd.greenWidth, f.width[2] = cd.blueWidth;
    return f;
}

int Channel(const InkFormat& f, uint32_t value, int i) { return int(value >> f.shift[i]) & ((1 << f.width[i]) - 1); }

uint32_t WithChannel(const InkFormat& f, uint32_t value, int i, int channel) {
    const uint32_t mask = uint32_t((1 << f.width[i]) - 1) << f.shift[i];
    return (value & ~mask) | uint32_t(channel) << f.shift[i];
}

// The source over the destination with alpha a (0-255), channel by channel,
// as the blitters mix a translucent pixel.
uint32_t MixPixel(const InkFormat& f, uint32_t dest, uint32_t src, int a) {
    uint32_t out = dest;
    for (int i = 0; i < 3; ++i) {
        const int d = Channel(f, dest, i);
        out = WithChannel(f, out, i, d + ((Channel(f, src, i) - d) * a >> 8));
    }
    return out;
}

constexpr uint8_t kLeave = 0;
constexpr uint8_t kStore = 1;
constexpr uint8_t kMix = 2;

// What each cached level (a byte of the cell; 0 or 1 for the 1-bit type)
// does to a destination pixel.
struct Ink {
    uint8_t action[256];
    uint8_t alpha[256];
    uint32_t value[256];
};

void SetInk(Ink& ink, const InkFormat& f, int level, uint32_t value, int alpha) {
    if (f.alphaShift >= 0) {
        // The alpha travels with the pixel: the composed image is drawn later.
        const uint32_t mask = uint32_t((1 << f.alphaWidth) - 1) << f.alphaShift;
        ink.value[level] = (value & ~mask) | uint32_t(alpha >> (8 - f.alphaWidth)) << f.alphaShift;
        ink.action[level] = kStore;
    } else {
        ink.value[level] = value;
        ink.alpha[level] = uint8_t(alpha);
        ink.action[level] = alpha == 255 ? kStore : kMix;
    }
}

// A partly covered pixel of an anti-aliased edged glyph: body level b (1-14)
// over edge level e (0-15). The body's share of the colour is b × 16 out of
// the pixel's alpha; with no edge that share is all of it.
void SetBodyOverEdge(Ink& ink, const InkFormat& f, int level, int b, int e, uint32_t color, uint32_t edge) {
    const int alpha = (15 - b) * e + 16 * b;
    const int q = b * 4096 / alpha;
    uint32_t value = color;
    for (int i = 0; i < 3; ++i) {
        const int ec = Channel(f, edge, i);
        // C++20 shifts negative values arithmetically: a floor division.
        value = WithChannel(f, value, i, ec + ((Channel(f, color, i) - ec) * q >> 8));
    }
    SetInk(ink, f, level, value, alpha);
}

void BuildInk(Ink& ink, const InkFormat& f, int fontType, uint32_t color, uint32_t edge) {
    std::memset(ink.action, kLeave, sizeof ink.action);
    const bool antialiased = (fontType & kFontTypeAntialiasBit) != 0;
    // A raw 8-bit destination has no way to show coverage.
    if (antialiased && f.bytes == 1) return;
    switch (fontType) {
    case 0:
        SetInk(ink, f, 1, color, 255);
        break;
    case kFontTypeEdgeBit:
        SetInk(ink, f, 1, color, 255);
        SetInk(ink, f, 2, edge, 255);
        break;
    case kFontTypeAntialiasBit:
        // Full coverage is level 15: alpha 240, never quite opaque.
        for (int v = 1; v < 16; ++v) SetInk(ink, f, v, color, v * 16);
        break;
    default:
        for (int v = 1; v < 256; ++v) {
            const int b = v & 15, e = v >> 4;
            if (b == 15) SetInk(ink, f, v, color, 255);
            else if (b > 0) SetBodyOverEdge(ink, f, v, b, e, color, edge);
            else SetInk(ink, f, v, edge, e * 16);
        }
        break;
    }
}

// Where glyphs are written: raw pixels, their layout and the clip.
struct Canvas {
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    PixelRect clip{};
    InkFormat format;
    Ink ink;
};

// The part of a glyph's cell that lands inside the clip: cell columns
// [c0, c1) and rows [r0, r1), the destination pixel of cell pixel (c0, r0),
// and the destination steps for one cell column and one cell row.
struct GlyphSpan {
    int c0, c1, r0, r1;
    uint8_t* origin;
    ptrdiff_t colStep, rowStep;
};

bool PlaceHorizontal(const Canvas& cv, int64_t left, int64_t top, int w, int h, GlyphSpan* s) {
    const PixelRect& clip = cv.clip;
    const int64_t c0 = std::max<int64_t>(0, clip.left - left), c1 = std::min<int64_t>(w, clip.right - left);
    const int64_t r0 = std::max<int64_t>(0, clip.top - top), r1 = std::min<int64_t>(h, clip.bottom - top);
    if (c0 >= c1 || r0 >= r1) return false;
    *s = GlyphSpan{int(c0), int(c1), int(r0), int(r1), nullptr, cv.format.bytes, cv.pitch};
    s->origin = cv.pixels + (top + r0) * cv.pitch + (left + c0) * cv.format.bytes;
    return true;
}

// Turned a quarter clockwise: cell row r goes to column right - 1 - r (the
// glyph's top row is the box's right-most column), cell column c to row
// top + c. A clipped side of the box therefore shrinks the rows of the cell
// for the left and right sides and its columns for the top and bottom.
bool PlaceVertical(const Canvas& cv, int64_t right, int64_t top, int w, int h, GlyphSpan* s) {
    const PixelRect& clip = cv.clip;
    const int64_t r0 = std::max<int64_t>(0, right - clip.right), r1 = std::min<int64_t>(h, right - clip.left);
    const int64_t c0 = std::max<int64_t>(0, clip.top - top), c1 = std::min<int64_t>(w, clip.bottom - top);
    if (c0 >= c1 || r0 >= r1) return false;
    *s = GlyphSpan{int(c0), int(c1), int(r0), int(r1), nullptr, cv.pitch, -ptrdiff_t(cv.format.bytes)};
    s->origin = cv.pixels + (top + c0) * cv.pitch + (right - 1 - r0) * cv.format.bytes;
    return true;
}

template <int Bytes>
void WriteGlyph(const FontRecord* font, const GlyphCacheEntry* entry, const Canvas& cv, const GlyphSpan& s) {
    const Ink& ink = cv.ink;
    const bool bits = font->cacheBitsPerPixel == 1;
    uint8_t* rowStart = s.origin;
    for (int r = s.r0; r < s.r1; ++r, rowStart += s.rowStep) {
        const uint8_t* cell = GlyphCellRow(font, entry, r);
        uint8_t* p = rowStart;
        for (int c = s.c0; c < s.c1; ++c, p += s.colStep) {
            const int level = bits ? (cell[c >> 3] >> (7 - (c & 7))) & 1 : cell[c];
            const uint8_t action = ink.action[level];
            if (action == kStore) {
                StorePixel<Bytes>(p, ink.value[level]);
            } else if (action == kMix) {
                StorePixel<Bytes>(p, MixPixel(cv.format, LoadPixel<Bytes>(p), ink.value[level], ink.alpha[level]));
            }
        }
    }
}

void WriteGlyph(const FontRecord* font, const GlyphCacheEntry* entry, const Canvas& cv, const GlyphSpan& s) {
    switch (cv.format.bytes) {
    case 1: WriteGlyph<1>(font, entry, cv, s); break;
    case 2: WriteGlyph<2>(font, entry, cv, s); break;
    case 3: WriteGlyph<3>(font, entry, cv, s); break;
    default: WriteGlyph<4>(font, entry, cv, s); break;
    }
}

int TruncatedPen(double pen) { return int(std::clamp(std::trunc(pen), double(INT_MIN), double(INT_MAX))); }

int TextLength(const char* text, int byteLength) {
    const size_t length = std::strlen(text);
    if (byteLength >= 0 && size_t(byteLength) < length) return byteLength;
    return int(std::min<size_t>(length, INT_MAX));
}

enum class MissingGlyph { Fatal, LogAndFail };

// Walks the characters of the text (already split, so the missing glyphs are
// fetched), advancing the pen and, with a canvas, writing every glyph that
// has ink. False when a glyph cannot be fetched; *penOut receives the
// truncated pen (which a negative extra advance can take below 0).
bool WalkText(FontRecord* font, const char* text, int length, int x, int y, bool vertical, double penScale,
              const Canvas* canvas, MissingGlyph missing, int* penOut) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    double pen = 0;
    for (int pos = 0; pos < length;) {
        uint16_t code = bytes[pos];
        // A lead byte takes the next byte as its trail even at the end of the
        // text; the terminating zero stops the walk after it.
        if (IsFontLeadByte(bytes[pos], font->charSetIndex)) {
            code = uint16_t(code | bytes[pos + 1] << 8);
            pos += 2;
        } else {
            pos += 1;
        }
        const GlyphCacheEntry* entry = GlyphEntry(font, code);
        if (!entry) {
            if (missing == MissingGlyph::Fatal) {
                Fatal("テキストキャッシュの作成に失敗しました");
            } else {
                AddLogText("テキストキャッシュの追加に失敗しました");
            }
            return false;
        }
        // A box larger than the cell (an italic overhang) was cut to the cell.
        const int w = std::min<int>(entry->width, font->cellWidth);
        const int h = std::min<int>(entry->height, font->cellWidth);
        if (canvas && code != kSpace && code != kFullWidthSpace && w > 0 && h > 0) {
            const int64_t penPixels = TruncatedPen(pen);
            GlyphSpan span;
            const bool inside =
                vertical ? PlaceVertical(*canvas, int64_t(x) + font->cellHeight - entry->offsetY,
                                         int64_t(y) + penPixels + entry->offsetX, w, h, &span)
                         : PlaceHorizontal(*canvas, int64_t(x) + penPixels + entry->offsetX,
                                           int64_t(y) + entry->offsetY, w, h, &span);
            if (inside) WriteGlyph(font, entry, *canvas, span);
        }
        pen += (entry->advance + font->extraAdvance) * penScale;
    }
    *penOut = TruncatedPen(pen);
    return true;
}

// The rectangle clipped to an image of width × height; false when empty.
bool ClipToImage(const PixelRect* clip, int width, int height, PixelRect* out) {
    const PixelRect whole{0, 0, width, height};
    *out = clip ? *clip : whole;
    return ClipRect(out, whole);
}

}  // namespace

uint32_t ScaleTextColor(uint32_t color) {
    int rgb[3] = {0, 0, 0};
    GetColorComponents(color, &rgb[0], &rgb[1], &rgb[2]);
    const uint32_t scale = Draw().colorScale;
    for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] * int(scale >> (16 - 8 * i) & 0xFF) / 255;
    return MakeColor(rgb[0], rgb[1], rgb[2]) & ~MakeColor(0, 0, 0);
}

int ComposeText(int mode, int x, int y, bool scaled, double scaleX, double scaleY, const char* text, uint32_t color,
                MemImg* dest, const PixelRect* clip, int font, uint32_t edgeColor, int byteLength, int vertical,
                int* sizeOut) {
    FontRecord* record = GetFontRecord(font);
    if (!record || !ScreenExists()) return -1;
    if (sizeOut) sizeOut[0] = sizeOut[1] = 0;
    // Without a texture cache a scaled string is laid out unscaled and the
    // composed picture is stretched instead.
    if (!scaled || !record->useTextureCache) scaleX = scaleY = 1;
    const double penScale = vertical ? scaleY : scaleX;
    if (!text || !*text) return 0;
    const int length = TextLength(text, byteLength);
    if (SplitTextToGlyphCodes(nullptr, text, font, length, nullptr) < 0) return -1;

    int pen = 0;
    if (mode == kComposeMeasure) {
        if (!WalkText(record, text, length, 0, 0, vertical != 0, penScale, nullptr, MissingGlyph::Fatal, &pen)) {
            return -1;
        }
        if (sizeOut) {
            sizeOut[vertical ? 1 : 0] = pen;
            sizeOut[vertical ? 0 : 1] = record->cellHeight;
        }
        return pen;
    }

    // Drawing without an image (the texture path of a 3D device) has nothing
    // to write on this platform: the pen still moves.
    Canvas canvas;
    const bool draws = dest && IsMemImgValid(dest) && ClipToImage(clip, dest->width, dest->height, &canvas.clip);
    if (draws) {
        canvas.pixels = dest->pixels;
        canvas.pitch = dest->body->pitch;
        canvas.format = FormatOf(*dest->body->colorData);
        BuildInk(canvas.ink, canvas.format, record->fontType, ScaleTextColor(color), ScaleTextColor(edgeColor));
    }
    const bool walked = WalkText(record, text, length, x, y, vertical != 0, penScale, draws ? &canvas : nullptr,
                                 MissingGlyph::Fatal, &pen);
    if (draws) MemImgPixelsChanged(dest);
    return walked ? pen : -1;
}

int DrawTextToBaseImage(int x, int y, const char* text, uint32_t color, uint32_t edgeColor, BaseImage* image,
                        const PixelRect* clip, int font) {
    FontRecord* record = GetFontRecord(font);
    if (!record || record->useTextureCache || !image || !image->pixels) return -1;
    if (!text || !*text) return 0;
    const ColorData& cd = image->color;
    if (cd.bytesPerPixel < 1 || cd.bytesPerPixel > 4) return -1;
    const int length = TextLength(text, -1);
    if (SplitTextToGlyphCodes(nullptr, text, font, length, nullptr) < 0) return -1;

    Canvas canvas;
    if (!ClipToImage(clip, image->width, image->height, &canvas.clip)) return 0;
    canvas.pixels = image->pixels;
    canvas.pitch = ptrdiff_t(image->pitch);
    canvas.format = FormatOf(cd);
    // An 8-bit picture (a mask) takes the values as they stand.
    const uint32_t colorBits = cd.redMask | cd.greenMask | cd.blueMask;
    const ColorData& screen = GetDrawColorData();
    const uint32_t textValue = cd.bytesPerPixel == 1 ? color & 0xFF : ConvertPixel(cd, screen, color) & colorBits;
    const uint32_t edgeValue =
        cd.bytesPerPixel == 1 ? edgeColor & 0xFF : ConvertPixel(cd, screen, edgeColor) & colorBits;
    BuildInk(canvas.ink, canvas.format, record->fontType, textValue, edgeValue);
    int pen = 0;
    return WalkText(record, text, length, x, y, false, 1.0, &canvas, MissingGlyph::LogAndFail, &pen) ? 0 : -1;
}

}  // namespace qv
