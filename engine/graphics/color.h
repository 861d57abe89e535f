// Colour formats: the colour-data record that describes every raster (screen,
// surfaces, software images, decoded images), the standard formats, packing
// and unpacking of channels, single-pixel and rectangle conversion, the
// screen's colour data and the transparent colour.
#pragma once

#include <cstdint>

#include "QvLib.h"

namespace qv {

// The record is public (QvLib.h): the program's own image decoders fill it.
using ColorData = ::ColorData;

// Building formats. Palette formats carry the full-colour masks, which
// describe their palette entries; channels of a palette image are always
// read from and matched against its entries.
void MakeColorDataFromMasks(ColorData* cd, int bitDepth, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask);
void MakeFullColorData(ColorData* cd);     // 24-bit 8:8:8
void MakeXRGB8ColorData(ColorData* cd);    // 32-bit, top byte unused
void MakeARGB8ColorData(ColorData* cd);    // 32-bit, alpha in the top byte
void MakePalette8ColorData(ColorData* cd); // 8-bit, palette zeroed for the caller to fill
void MakeGreyRampColorData(ColorData* cd); // 8-bit, entry i = (i, i, i)
void MakeFixedPaletteColorData(ColorData* cd);
void MakeRGB565ColorData(ColorData* cd);
void MakeRGB555ColorData(ColorData* cd);   // top bit unused

enum class StandardFormat { FullColor, XRGB8, ARGB8, Palette8, GreyRamp, FixedPalette, RGB565, RGB555 };
// The standard formats, built on first use and then kept.
const ColorData& GetStandardColorData(StandardFormat format);

// Equal when bit depth and the four channel masks are equal.
bool ColorDataEqual(const ColorData& a, const ColorData& b);

// Only the low 8 bits of each channel value count. The bits no channel uses
// come out set. A palette format gives the nearest entry, lowest index on ties.
uint32_t PackColor(const ColorData& cd, int red, int green, int blue, int alpha);
// Channels widened to 0-255 by value × 255 / (2^width - 1). Null outs are skipped.
void UnpackColor(const ColorData& cd, uint32_t pixel, int* red, int* green, int* blue, int* alpha);
// Channel by channel, by shifts only; opaque when the source has no alpha.
uint32_t ConvertPixel(const ColorData& dst, const ColorData& src, uint32_t pixel);

struct PixelRect {
    int left, top, right, bottom;  // right and bottom exclusive
};

struct ConvertOptions {
    bool mirror = false;           // rows written right to left
    bool keyToAlpha = false;       // key-coloured pixels get alpha 0, others are opaque
    uint32_t keyColor = 0;         // 0x00RRGGBB with keyToAlpha, else a source pixel value
    int dither = 0;                // 0 none, 1 ordered 4 × 4, 2 error carried along the row
    bool transparentCopy = false;  // source pixels equal to the key are not written
    bool paletteRemap = false;     // palette to palette by colour rather than by index
};

// Converts the source rectangle into the destination at (dstX, dstY). The
// alpha image (null when none) has the source's size; its red channel is the
// alpha. The caller clips both rectangles. -1 for an empty rectangle or a
// format whose bytesPerPixel is not 1-4, else 0.
int ConvertPixels(void* dst, int dstPitch, const ColorData& dstFormat, const void* src, int srcPitch,
                  const ColorData& srcFormat, const void* alpha, int alphaPitch, const ColorData* alphaFormat,
                  int dstX, int dstY, const PixelRect& srcRect, const ConvertOptions& options);

// The screen's colour data: 16-bit 5:6:5 until the display back end sets
// what the display reports; setting it writes the format lines to the log.
void SetScreenColorData(const ColorData& cd);
const ColorData& GetScreenColorData();
// The colour data that MakeColor packs into: the screen's, or in software
// rendering the renderer's format of the graphics colour depth.
const ColorData& GetDrawColorData();

// The transparent colour as 0x00RRGGBB; black after graphics initialisation.
uint32_t GetTransparentColorValue();
void ResetTransparentColor();

void ResetColorForTests();

}  // namespace qv
