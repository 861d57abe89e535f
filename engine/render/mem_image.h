// Software images: the in-memory pictures the software renderer reads and
// writes. A small header (MemImg) shows all or part of a reference-counted
// pixel block (MemImgBody) that sub-images share. Besides the pixels a body
// may keep a premultiplied copy (alpha images) and a run table of transparent
// and opaque stretches; both are only trusted while their valid flag is set,
// and every write clears the flags.
#pragma once

#include <cstdint>

#include "render/pixel_format.h"

namespace qv {

constexpr uint32_t kMemImgInitMarker = 0x12345678;

// Pixel kinds.
constexpr int kMemImgColor16 = 0;   // 5:6:5; with alpha 32 bits, alpha in bits 16-23
constexpr int kMemImgColor32 = 1;   // 8:8:8, alpha in the top byte
constexpr int kMemImgChannel8 = 2;  // one 8-bit value
constexpr int kMemImgChannel16 = 3; // one 16-bit value (depth)

// Run bytes: the run length minus 1 (1-64 pixels) in the low 6 bits, the
// class in the top 2. Each row ends with kMemImgRunRowEnd.
constexpr uint8_t kMemImgRunTransparent = 0x00;  // transparent colour, or alpha 0
constexpr uint8_t kMemImgRunOpaque = 0x40;       // any other colour, or alpha 255
constexpr uint8_t kMemImgRunTranslucent = 0x80;  // alpha 1-254
constexpr uint8_t kMemImgRunRowEnd = 0xC0;
constexpr int kMemImgMaxRun = 64;

struct MemImgBody {
    int32_t refCount;
    int32_t width, height;        // of the whole block
    int32_t pitch;                // bytes per row
    int32_t pitchShift;           // log2 of the pitch, or -1
    const ColorData* colorData;   // shared record of GetMemImgColorData
    // A raw pixel value (a palette index for palette images); one wider than
    // the pixel (0xFFFF on a palette store) keys no pixel.
    uint32_t transparentColor;
    int32_t kind;
    int32_t usePalette;
    int32_t paletteCount;         // highest index the pixels use, plus 1
    int32_t useAlpha;
    int32_t premultipliedValid;
    int32_t runTableValid;
    int32_t pixelsNotOwned;       // the block belongs to someone else (a locked surface)
    uint32_t* palette;            // 256 entries in the image's colour format, or null
    uint32_t* secondPalette;      // 256 more in the same allocation: a working copy for the blitters
    uint8_t* pixels;              // pitch × height bytes
    uint8_t* premultiplied;       // pitch × height bytes, or null
    uint8_t* runTable;            // (width + 5) × height bytes, or null
};

// The header the owner holds, often embedded in another record. A
// zero-initialised header is uninitialised.
struct MemImg {
    uint32_t initMarker = 0;
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;         // this view's first pixel
    uint8_t* premultiplied = nullptr;  // this view's first premultiplied pixel, or null
    MemImgBody* body = nullptr;
};

// The shared record for (kind, alpha, palette), or null for an unknown kind.
// Kinds 2 and 3 ignore alpha and palette. A palette record carries no palette
// (the image's palette is in its body); the 8-bit single-channel record
// carries the grey ramp, so that conversions read a value v as (v, v, v, v)
// and match colours to the nearest grey.
const ColorData* GetMemImgColorData(int kind, bool alpha, bool palette);

// pitch -1 pads rows to 16 bytes; a given pitch must hold a row. With
// external pixels the block is borrowed, not owned. extraBuffers adds the
// premultiplied block (alpha images) and the run table (kinds other than 2).
// -1, the header untouched, when it is initialised already, for a size or
// kind out of range, or when memory runs out.
int CreateMemImg(MemImg* image, int width, int height, int pitch, uint32_t transparentColor, int kind,
                 bool palette, bool alpha, bool extraBuffers, void* externalPixels);
// Drops the header's reference; the last one frees the body and its blocks.
// Leaves the header uninitialised. Does nothing for an uninitialised header.
void ReleaseMemImg(MemImg* image);
bool IsMemImgValid(const MemImg* image);

// Makes an uninitialised header a view of the source's rectangle, sharing its
// body. -1, the destination untouched, when the rectangle is not inside the
// source or the destination is initialised already.
int MakeSubMemImg(MemImg* dest, const MemImg* source, int x, int y, int width, int height);

int GetMemImgBytesPerPixel(const MemImg* image);
// The raw value at (x, y); 0 outside the image.
uint32_t GetMemImgPixel(const MemImg* image, int x, int y);

// Stores the raw value into every pixel of the rectangle (null: the whole
// image) clipped to the image.
int FillMemImg(MemImg* image, const PixelRect* rect, uint32_t value);

// Converts the source rectangle (null: the whole source) into the destination
// with its top-left at (x, y), clipped to both images.
int CopyMemImg(MemImg* dest, const MemImg* source, const PixelRect* sourceRect, int x, int y);

// Converts the base image's rectangle (sourceX, sourceY, width, height) into
// the image at (x, y), clipped to the base image, the image and the alpha
// image when that is used. The alpha image's red channel gives the alpha of
// an alpha image when the base has none; useTransparentColor then turns
// pixels of the image's transparent colour fully transparent. A palette image
// takes the indices and the palette of an 8-bit base image (anything else is
// refused). Writing the whole image rebuilds the run table and premultiplied
// block.
int SetMemImgFromBaseImage(const BaseImage* base, const BaseImage* alphaBase, MemImg* image, int x, int y,
                           int width, int height, int sourceX, int sourceY, bool useTransparentColor);

// Call after writing an image's pixels directly: the run table and the
// premultiplied block no longer describe them.
void MemImgPixelsChanged(MemImg* image);
// Rebuilds the premultiplied block and the run table from the pixels (for
// the blocks the body has) and marks them valid.
int RefreshMemImgAccelerators(MemImg* image);

// Screen images of the software renderer. kind -1: 0 on a 16-bit screen,
// else 1. The header is reset first (a live image in it is released).
int MakeScreenMemImg(MemImg* image, int width, int height, int kind);
int MakeDepthMemImg(MemImg* image, int width, int height);
// The kind whose pixels the format describes exactly (16-bit 5:6:5 gives 0,
// 32-bit 8:8:8 without alpha gives 1), or -1: a surface of such a format can
// be wrapped as an image over its own memory.
int MemImgKindOfFormat(const ColorData& format);

}  // namespace qv
