// Text on pictures: glyph outlines of the IPA fonts, loaded from their files
// through FreeType so that no font configuration of the machine can change
// what is painted. Texts are UTF-8 (u8 literals: the project compiles its
// ordinary literals to code page 932).
#pragma once

#include <cairo.h>

namespace assetgen {

enum class Face { Mincho, Gothic };

// Loads both faces; false (with a message on stderr) when a font file is missing.
bool LoadFonts();
void FreeFonts();

// Adds the outline of text to the current path, its baseline starting at (x, y).
void TextPath(cairo_t* cr, Face face, double size, double x, double y, const char8_t* text);
// Advance width of text at this size.
double TextWidth(cairo_t* cr, Face face, double size, const char8_t* text);

}  // namespace assetgen
