// Pixel formats: the colour-data record that describes every raster (screen,
// surfaces, software images, decoded images), the standard formats, packing
// and unpacking of channels, and single-pixel and rectangle conversion. All of
// it is stateless; the screen's format is the display back end's and the
// colour values of the current screen are the drawing front end's.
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

// A raw pixel of 1 to 4 bytes, little-endian: a 3-byte pixel is the 16-bit
// value at its start plus its third byte shifted up by 16, and the byte after
// a pixel is never touched. Every read and write of a pixel in memory goes
// through these; the sized forms let the bulk converter pick its loop per
// format (the compiler turns each into a plain load or store).
template <int Bytes>
inline uint32_t LoadPixel(const uint8_t* p) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    if constexpr (Bytes == 1) {
        return p[0];
    } else if constexpr (Bytes == 2) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    } else if constexpr (Bytes == 3) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

template <int Bytes>
inline void StorePixel(uint8_t* p, uint32_t value) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    p[0] = uint8_t(value);
    if constexpr (Bytes >= 2) p[1] = uint8_t(value >> 8);
    if constexpr (Bytes >= 3) p[2] = uint8_t(value >> 16);
    if constexpr (Bytes == 4) p[3] = uint8_t(value >> 24);
}

// The same for a size known only at run time; anything but 1-3 is taken as 4.
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1: return LoadPixel<1>(p);
    case 2: return LoadPixel<2>(p);
    case 3: return LoadPixel<3>(p);
    default: return LoadPixel<4>(p);
    }
}

inline void StorePixel(uint8_t* p, int bytes, uint32_t value) {
    switch (bytes) {
    case 1: StorePixel<1>(p, value); break;
    case 2: StorePixel<2>(p, value); break;
    case 3: StorePixel<3>(p, value); break;
    default: StorePixel<4>(p, value); break;
    }
}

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

}  // namespace qv
