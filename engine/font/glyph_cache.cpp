// The glyph cache of a font: glyphs rasterised once by the glyph source and
// kept in square cells, found by glyph code in one step, replaced round
// robin; and the drawing surface composed text is built on.
//
// Cell pixels by font type: type 0 one bit per pixel (1 = ink); type 1 one
// byte, 1 body and 2 edge; type 2 one byte of coverage 0-15; type 3 one byte,
// body coverage in the low four bits and edge coverage in the high four.
// Edged types draw the body edge-size pixels right of and below the cell's
// corner, so the edge round it stays inside the cell.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "font/font_record.h"
#include "graphics/color.h"
#include "platform/platform.h"
#include "render/display.h"
#include "text/cp932.h"

namespace qv {

namespace {

// Glyphs queued by one string: at most this many are fetched in one batch.
constexpr int kMaxBatch = 256;

constexpr uint16_t kSpace = 0x20;
constexpr uint16_t kFullWidthSpace = 0x4081;  // 0x81 0x40 as a glyph code

// The pixels round a glyph pixel that its edge covers, at offsets
// (dx, dy) within edge size t: small sizes draw discs, larger ones squares.
bool InEdgePattern(int t, int dx, int dy) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    if (t <= 0 || ax > t || ay > t) return false;
    switch (t) {
    case 1: return ax + ay == 1;
    case 2: return !(ax == 2 && ay == 2);
    case 3: {
        static constexpr int kHalfWidth[4] = {3, 2, 2, 0};
        return ax <= kHalfWidth[ay];
    }
    case 4: {
        static constexpr int kHalfWidth[5] = {4, 4, 4, 3, 2};
        return ax <= kHalfWidth[ay];
    }
    default: return true;
    }
}

struct EdgeOffsets {
    int count = 0;
    int dx[(2 * kMaxEdgeSize + 1) * (2 * kMaxEdgeSize + 1)];
    int dy[(2 * kMaxEdgeSize + 1) * (2 * kMaxEdgeSize + 1)];
};

void MakeEdgeOffsets(int t, EdgeOffsets* out) {
    out->count = 0;
    t = std::min(t, kMaxEdgeSize);
    for (int dy = -t; dy <= t; ++dy) {
        for (int dx = -t; dx <= t; ++dx) {
            if (!InEdgePattern(t, dx, dy)) continue;
            out->dx[out->count] = dx;
            out->dy[out->count] = dy;
            ++out->count;
        }
    }
}

// The glyph source's code for a glyph code: the lead byte high (a lead byte
// that ended its text is asked for with a zero second byte).
uint32_t PlatformCode(uint16_t code, int charSetIndex) {
    const uint32_t first = code & 0xFF, second = code >> 8;
    return IsFontLeadByte(uint8_t(first), charSetIndex) ? first << 8 | second : first;
}

// The glyph's coverage at (x, y) as 0-16 (mono ink counts as 16).
int Coverage(const GlyphImage& image, bool mono, int x, int y) {
    const uint8_t* row = image.bits + size_t(y) * image.pitch;
    if (mono) return (row[x >> 3] >> (7 - (x & 7)) & 1) ? 16 : 0;
    return std::min<int>(row[x], 16);
}

// Writes the glyph into its cell. Every write is clipped to the cell: a bold
// or italic glyph may be wider than the cell, and its overflow must not reach
// the next cell or run past the cache.
void RenderIntoCell(const FontRecord* font, const GlyphCacheEntry* entry, const GlyphImage& image) {
    const int side = font->cellWidth;
    const int type = font->fontType;
    const bool mono = !(type & kFontTypeAntialiasBit);
    const bool edged = type & kFontTypeEdgeBit;
    const int t = edged ? font->edgeSize : 0;
    EdgeOffsets edge;
    if (edged) MakeEdgeOffsets(t, &edge);

    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int v = Coverage(image, mono, x, y);
            if (v == 0) continue;
            const int px = t + x, py = t + y;
            const bool inside = px < side && py < side;
            if (type == 0) {
                if (inside) GlyphCellRow(font, entry, py)[px >> 3] |= uint8_t(0x80 >> (px & 7));
                continue;
            }
            if (type == 2) {
                if (inside) GlyphCellRow(font, entry, py)[px] = uint8_t(v - 1);
                continue;
            }
            if (inside) {
                uint8_t& body = GlyphCellRow(font, entry, py)[px];
                body = type == 1 ? 1 : uint8_t(body | (v - 1));
            }
            for (int i = 0; i < edge.count; ++i) {
                const int ex = px + edge.dx[i], ey = py + edge.dy[i];
                if (ex < 0 || ey < 0 || ex >= side || ey >= side) continue;
                uint8_t& pixel = GlyphCellRow(font, entry, ey)[ex];
                if (type == 1) {
                    if (pixel != 1) pixel = 2;
                } else if ((pixel >> 4) < v - 1) {
                    pixel = uint8_t((pixel & 0x0F) | (v - 1) << 4);
                }
            }
        }
    }
}

int16_t ClampToInt16(int value) { return int16_t(std::clamp(value, -32768, 32767)); }

// Fetches the glyph of one code into the next entry, round robin.
GlyphCacheEntry* FetchGlyph(FontRecord* font, uint16_t code) {
    const int index = font->nextEntry;
    GlyphCacheEntry* entry = &font->entries[index];
    // A code queued twice has moved on to a newer entry; its slot stays.
    if (entry->used && font->entryOfCode[entry->code] == index + 1) font->entryOfCode[entry->code] = 0;
    const int32_t cell = entry->cell;
    *entry = GlyphCacheEntry{};
    entry->cell = cell;
    entry->used = 1;
    entry->code = code;
    font->entryOfCode[code] = uint16_t(index + 1);
    std::memset(GlyphCellRow(font, entry, 0), 0, size_t(font->cellWidth) * font->cachePitch);
    font->nextEntry = index + 1 == font->cellCount ? 0 : index + 1;

    const GlyphDepth depth = (font->fontType & kFontTypeAntialiasBit) ? GlyphDepth::kGray17 : GlyphDepth::kMono;
    GlyphImage image{};
    if (!GetPlatform().glyphs->RenderGlyph(font->glyphFont, PlatformCode(code, font->charSetIndex), depth, &image)) {
        // Nothing to draw; the pen still moves by whatever advance is known.
        entry->advance = ClampToInt16(std::max(image.advance, 0));
        return entry;
    }
    const int edge = (font->fontType & kFontTypeEdgeBit) ? 2 * font->edgeSize : 0;
    entry->advance = ClampToInt16(image.advance + edge);
    if (code == kSpace || code == kFullWidthSpace || image.width <= 0 || image.height <= 0 || !image.bits) {
        entry->width = uint16_t(edge);
        entry->height = uint16_t(edge);
        return entry;
    }
    entry->offsetX = ClampToInt16(image.originX);
    entry->offsetY = ClampToInt16(font->ascent - image.originTop);
    // Readers take the box from the cell, so it never reaches past it.
    entry->width = uint16_t(std::min(image.width + edge, font->cellWidth));
    entry->height = uint16_t(std::min(image.height + edge, font->cellWidth));
    RenderIntoCell(font, entry, image);
    return entry;
}

// Fetches the queued codes in order; the entry of the last one.
const GlyphCacheEntry* FetchGlyphs(FontRecord* font, const uint16_t* codes, int count) {
    if (!font->cache || font->cellCount <= 0) return nullptr;
    if (font->glyphFont < 0) {
        Fatal("GetGlyphOutline 関数が失敗しました");
        return nullptr;
    }
    const GlyphCacheEntry* last = nullptr;
    for (int i = 0; i < count; ++i) last = FetchGlyph(font, codes[i]);
    return last;
}

}  // namespace

bool IsFontLeadByte(uint8_t byte, int charSetIndex) {
    if (charSetIndex == kCharSetHangul) return byte & 0x80;
    return IsLeadByte(byte);
}

void EmptyGlyphCache(FontRecord* font) {
    std::memset(font->entryOfCode, 0, sizeof font->entryOfCode);
    std::memset(font->entries, 0, sizeof font->entries);
    const int cells = std::clamp(font->cellCount, 0, kMaxGlyphCells);
    for (int i = 0; i < cells; ++i) font->entries[i].cell = i;
    font->entries[cells].cell = -1;
    font->nextEntry = 0;
}

int ResetGlyphCache(int font) {
    FontRecord* record = GetFontRecord(font);
    if (!record) return -1;
    EmptyGlyphCache(record);
    return 0;
}

int SplitTextToGlyphCodes(uint32_t* codesOut, const char* text, int font, int maxBytes, int* countOut) {
    FontRecord* record = GetFontRecord(font);
    if (!record) return -1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text ? text : "");
    size_t length = std::strlen(text ? text : "");
    if (maxBytes >= 0 && size_t(maxBytes) < length) length = size_t(maxBytes);

    uint16_t queue[kMaxBatch];
    const int queueLimit = std::min(kMaxBatch, record->cellCount);
    int queued = 0;
    int count = 0;
    for (size_t pos = 0; pos < length;) {
        uint16_t code = bytes[pos];
        // A lead byte takes the next byte even past the length: at worst the
        // terminating zero.
        if (IsFontLeadByte(bytes[pos], record->charSetIndex)) {
            code = uint16_t(code | bytes[pos + 1] << 8);
            pos += 2;
        } else {
            pos += 1;
        }
        if (codesOut) codesOut[count] = code;
        ++count;
        if (!record->entryOfCode[code] && queued < queueLimit) queue[queued++] = code;
    }
    if (queued > 0) FetchGlyphs(record, queue, queued);
    if (countOut) *countOut = count;
    return count;
}

const GlyphCacheEntry* GlyphEntry(FontRecord* font, uint16_t code) {
    if (const uint16_t index = font->entryOfCode[code]) return &font->entries[index - 1];
    return FetchGlyphs(font, &code, 1);
}

int CreateFontSurfaces(FontRecord* font) {
    if (IsMemImgValid(&font->drawingSurface) && font->surfaceGeneration == ScreenGeneration()) return 0;
    ReleaseMemImg(&font->drawingSurface);
    const int kind = ScreenColorBits() == 32 ? kMemImgColor32 : kMemImgColor16;
    const bool alpha = font->fontType & kFontTypeAntialiasBit;
    uint32_t transparent = 0;
    if (!alpha) {
        const uint32_t rgb = GetTransparentColorValue();
        transparent = PackColor(*GetMemImgColorData(kind, false, false), rgb >> 16 & 0xFF, rgb >> 8 & 0xFF,
                                rgb & 0xFF, 0);
    }
    if (CreateMemImg(&font->drawingSurface, ScreenWidth(), ScreenHeight(), -1, transparent, kind, false, alpha,
                     false, nullptr) != 0)
        return -1;
    font->surfaceGeneration = ScreenGeneration();
    return 0;
}

}  // namespace qv
