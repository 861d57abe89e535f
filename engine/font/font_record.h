// A font handle's record: the face opened at one size and weight, its cell
// metrics, its glyph cache and the surface composed text is built on. The
// handle table, creation and the default font keep records (font_handles.cpp);
// the glyph cache fills them (glyph_cache.cpp); string drawing reads them
// (text_drawing.cpp).
#pragma once

#include <cstdint>

#include "core/handles.h"
#include "render/mem_image.h"

namespace qv {

constexpr int kMaxFonts = 40;
constexpr int kFontHandleKind = 4;
constexpr int kMaxGlyphCells = 2024;
constexpr int kGlyphCodes = 65536;
constexpr int kFaceNameBytes = 256;
constexpr int kMaxEdgeSize = 16;  // wider edges are drawn this wide

// Font types: bit 0 draws an edge round each glyph, bit 1 anti-aliases.
constexpr int kFontTypeEdgeBit = 1;
constexpr int kFontTypeAntialiasBit = 2;

// Character sets by index: 0 the platform's default, 1 Shift-JIS, 2 Hangul.
constexpr int kCharSetDefault = 0;
constexpr int kCharSetShiftJis = 1;
constexpr int kCharSetHangul = 2;

// One cached glyph. Entry i owns cache cell i for good; the entry after the
// last cell is a sentinel with cell -1.
struct GlyphCacheEntry {
    uint16_t used;
    int16_t offsetX;   // from the pen to the glyph box's left column
    int16_t offsetY;   // from the cell's top row to the glyph box's top row
    int16_t advance;   // the pen's step, 2 × edge size wider for edged types
    int32_t cell;
    uint16_t width;    // the glyph box, 2 × edge size larger for edged types
    uint16_t height;
    uint16_t code;     // the glyph code whose table slot points here
};

struct FontRecord {
    HandleHeader header;  // check number and the delete flag pointer

    char face[kFaceNameBytes];  // code page 932; empty: the engine's default face
    int size;                   // the cell height asked of the glyph source
    int thickness;              // the glyph source's weight is thickness × 100
    int italic;
    int fontType;
    int charSetIndex;
    int edgeSize;
    int extraAdvance;           // added to every character's advance
    int glyphFont;              // the glyph source's font, -1 when none
    int ascent;                 // of the face at this size, in pixels
    int cellWidth;              // cache cells are cellWidth × cellWidth squares
    int cellHeight;             // the line height text is laid out with

    // The software glyph cache: one column of cells, 1 bit per pixel for
    // type 0, one byte per pixel for the other types.
    uint8_t* cache;             // tracked allocation, cacheHeight × cachePitch bytes
    int cachePitch;
    int cacheBitsPerPixel;
    int cacheWidth, cacheHeight;
    int cellsPerColumn;
    int cellCount;
    int nextEntry;              // round robin: the entry the next fetch fills
    GlyphCacheEntry entries[kMaxGlyphCells + 1];
    // Glyph code → entry index + 1; 0 when the glyph is not cached.
    uint16_t entryOfCode[kGlyphCodes];

    // Composed text (anti-aliased or blended) is built on this image of the
    // screen's size and depth first. Made again when the screens were
    // rebuilt since (surfaceGeneration differs from ScreenGeneration()).
    MemImg drawingSurface;
    uint32_t surfaceGeneration;
    int useTextureCache;        // always 0: there is no 3D device
};

// The record of a live font handle, or null (nothing logged).
FontRecord* GetFontRecord(int font);

// The character the glyph code names: a byte, or a lead byte followed by
// its trail byte (a lead byte last in the text pairs with the terminating 0).
bool IsFontLeadByte(uint8_t byte, int charSetIndex);

// Empties the cache: no code is cached, entry i owns cell i.
void EmptyGlyphCache(FontRecord* font);
// Splits text into glyph codes (one per character, written to codesOut when
// given) and fetches the ones not cached in one batch. maxBytes -1: the whole
// text. The number of characters, or -1 for an invalid font.
int SplitTextToGlyphCodes(uint32_t* codesOut, const char* text, int font, int maxBytes, int* countOut);
// The cache entry of a glyph code, fetching it alone when it is not cached
// (a cache smaller than a string still draws all of it). A glyph the source
// cannot render gets an entry of size 0 that draws nothing; null only when
// the font has no cache or no face at all.
const GlyphCacheEntry* GlyphEntry(FontRecord* font, uint16_t code);
// The first byte of row y of the entry's cell in the software cache.
inline uint8_t* GlyphCellRow(const FontRecord* font, const GlyphCacheEntry* entry, int y) {
    return font->cache + (size_t(entry->cell) * font->cellWidth + y) * font->cachePitch;
}
// Makes the drawing surface again when the screens were rebuilt since it was
// made: the screen's size and depth, with an alpha channel for anti-aliased
// types. 0, or -1 when it cannot be made.
int CreateFontSurfaces(FontRecord* font);

// The default font, first brought up to date with the default-font settings;
// -1 when it cannot be made.
int CurrentDefaultFont();

// Empties a live font's cache; -1 for an invalid handle.
int ResetGlyphCache(int font);

// The font system starts after drawing has started and ends before it ends:
// the table is emptied and the default font made (and at the end deleted).
void StartFonts();
void EndFonts();

// The system's OEM code page: with 949 (Korean) the automatic character set
// is Hangul, with anything else Shift-JIS. 932 unless set.
void SetOemCodePage(int codePage);
int OemCodePage();

}  // namespace qv
