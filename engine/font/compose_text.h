// Laying a string out with a font and writing its glyphs into a software
// image: the one routine behind every text call (measuring too), and the same
// walk into a decoded picture for the mask screen.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "QvLib.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// Formatted text is cut to what fits this buffer with its terminating zero.
constexpr int kFormatBytes = 1024;

// Formats into the buffer, cut where it splits no two-byte character of the
// font's character set; false when the format is missing or broken.
bool FormatText(char (&buffer)[kFormatBytes], int font, const char* format, va_list args);

constexpr int kComposeMeasure = 0;
constexpr int kComposeDraw = 1;

// A colour value of the current screen scaled by the draw state's colour
// scale, without the bits black has in the screen's format: what text
// actually writes.
uint32_t ScaleTextColor(uint32_t color);

// Walks byteLength bytes of the text (-1: all of it) with the font.
// Measuring adds up the advances; sizeOut (when given) receives width and
// height of the string's box. Drawing writes every glyph into dest at
// (x, y), clipped to the clip rectangle (null: the whole image), turned a
// quarter clockwise when vertical. Scale applies only to a font with a
// texture cache. The truncated pen after the last character, or -1 for an
// invalid font or when there is no screen.
int ComposeText(int mode, int x, int y, bool scaled, double scaleX, double scaleY, const char* text, uint32_t color,
                MemImg* dest, const PixelRect* clip, int font, uint32_t edgeColor, int byteLength, int vertical,
                int* sizeOut);

// Writes the text horizontally into a decoded picture of 8, 16, 24 or 32
// bits, the colours converted from the screen's format into the picture's
// (an 8-bit picture takes their low byte as it stands), each glyph clipped to
// the clip rectangle (null: the whole picture). Anti-aliased glyphs draw
// nothing into an 8-bit picture. 0, or -1 for an invalid font or a glyph
// that cannot be fetched.
int DrawTextToBaseImage(int x, int y, const char* text, uint32_t color, uint32_t edgeColor, BaseImage* image,
                        const PixelRect* clip, int font);

}  // namespace qv
