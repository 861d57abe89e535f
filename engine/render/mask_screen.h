// The pixel work of masks: 8-bit stencils combined into the screen-sized mask
// buffer (AND, OR, copy, tiled fill, raw bytes), and the guard around a draw
// call under the mask: the target's pixels kept before the call and put back
// afterwards wherever the mask buffer blocks drawing.
#pragma once

#include <cstdint>

#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// An 8-bit picture: width × height bytes, rows pitch bytes apart.
struct MaskBits {
    uint8_t* data = nullptr;
    int width = 0, height = 0, pitch = 0;
};

constexpr int kMaskAnd = 0;
constexpr int kMaskOr = 1;
constexpr int kMaskCopy = 2;

// The source combined into the destination with its top-left at (x, y), by
// type (AND, OR, copy), clipped to clip and the destination.
void CombineMask(const MaskBits& dest, const MaskBits& src, int x, int y, const PixelRect& clip, int type);

// The rectangle, clipped to clip and the destination, covered with the
// pattern repeated in both directions; the pattern's top-left sits on the
// rectangle's top-left corner, also when that corner is clipped away.
void FillMaskTiled(const MaskBits& dest, const MaskBits& pattern, const PixelRect& rect, const PixelRect& clip);

// The source's bytes written at (x, y), clipped to clip and the destination;
// with skipZero the zero bytes leave the destination as it was.
void PutMaskBytes(const MaskBits& dest, const MaskBits& src, int x, int y, const PixelRect& clip, bool skipZero);

// Copies the image's rectangle (inside the image) into keep, rows packed
// without padding.
void KeepPixels(const MemImg* image, const PixelRect& rect, uint8_t* keep);

// Puts the kept pixels back wherever the mask byte at the same place blocks
// drawing: a non-zero byte, or with reverse a zero byte. The mask covers the
// rectangle.
void RestoreBlockedPixels(MemImg* image, const PixelRect& rect, const uint8_t* keep, const MaskBits& mask,
                          bool reverse);

}  // namespace qv
