// The software blitters: one software image drawn into another with the
// blend mode, blend parameter, colour scale, draw area and blend image of the
// draw state (render/draw_state.h). Every blit picks one row kernel for the
// whole call and runs it span by span, so the per-pixel arithmetic (that of
// render/blend_pixel.h) is shared by the plain, scaled, rotated and
// quadrilateral blits alike.
#pragma once

#include <cstdint>

#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// Clips the rectangle to the clip rectangle: right and bottom are first
// raised to left and top when smaller, then every edge is clamped into the
// clip's range. Right and bottom are exclusive. False when the result is
// empty.
bool ClipRect(PixelRect* rect, const PixelRect& clip);

// The draw area cut to the destination image, so that no draw area can take
// a blit outside the image it writes. False when nothing of it is left.
bool DrawClip(const MemImg* dest, PixelRect* clip);

// A blend image holds one strength per source pixel: it must be an 8-bit
// single-channel image that covers the whole source.
bool BlendImageFits(const MemImg* blendImage, const MemImg* src);

// Draws the whole source with its top-left at (x, y). Nothing is drawn
// unless both images have the same colour kind (0 or 1) and the destination
// has neither palette nor alpha; a blend image must be an 8-bit
// single-channel image at least as large as the source.
void DrawMemImg(MemImg* dest, const MemImg* src, int x, int y, bool transparent, const MemImg* blendImage);
// Scaled into the destination rectangle; a reversed rectangle mirrors.
void DrawMemImgExtend(MemImg* dest, const MemImg* src, const PixelRect& destRect, bool transparent,
                      const MemImg* blendImage);
// Rotated by angle (radians) and scaled about the source centre; turn
// mirrors left to right.
void DrawMemImgRota(MemImg* dest, const MemImg* src, int centreX, int centreY, double scale, double angle,
                    bool transparent, bool turn, const MemImg* blendImage);
// Corners: top-left, top-right, bottom-right, bottom-left of the source.
struct QuadPoints {
    int x[4], y[4];
};
void DrawMemImgModi(MemImg* dest, const MemImg* src, const QuadPoints& corners, bool transparent,
                    const MemImg* blendImage);

// The row kernel of one blit: the loop for the call's case and the
// constants it reads (the colour-scaled palette, table rows, the key).
struct RowKernel {
    using Function = void (*)(const RowKernel& kernel, uint8_t* dest, const uint8_t* src, const uint8_t* blend,
                              int count);
    Function run = nullptr;        // any span
    Function runOpaque = nullptr;  // a span the source's run table marks opaque
    int kind = 0;                  // 0: 5:6:5, 1: 8:8:8
    int mode = 0;                  // after the special cases (mode 1 at 255 is mode 0)
    int param = 0;
    int sourceBytes = 0;           // 1 (palette), 2 or 4
    int destBytes = 0;             // 2 or 4
    bool alphaSource = false;
    bool paletteSource = false;
    bool transparent = false;
    bool scaled = false;           // colour scale not white
    bool blend = false;            // blend image in use
    uint32_t transparentColor = 0; // raw source value (palette index)
    uint32_t colorScale = 0xFFFFFF;
    const uint8_t* threshold = nullptr;     // blend-image value -> strength
    const int32_t* delta = nullptr;         // delta(param, e) at delta[e], e = -255..255
    const uint32_t* scaleParam = nullptr;   // scale(param, x)
    const uint8_t* mix = nullptr;           // mix(param / 4, n, k) at mix[n * 64 + k]
    const uint32_t* scaleChannel[3] = {};   // scale(colour scale of red, green, blue, x)
    // The colour-scaled work copy of a palette source's palette, filled in
    // only for such sources: small sprites are drawn too often to clear it.
    uint32_t palette[256];
};

// Chooses the kernel for drawing src's pixels into dest under the current
// draw state (src may stand for the image a geometric blit samples). False
// when nothing is to be drawn: kinds differ or are not colour kinds, the
// destination has a palette or alpha, modes 5-9 or unknown, modes 1-3 with
// parameter 0.
bool ChooseRowKernel(const MemImg* dest, const MemImg* src, bool transparent, bool withBlendImage,
                     RowKernel* kernel);

// Runs the kernel over count pixels: src holds count source pixels in the
// source's own layout (palette sources: indices), blend count raw
// blend-image values (null without a blend image), dest the first
// destination pixel.
inline void RunRowKernel(const RowKernel& kernel, uint8_t* dest, const uint8_t* src, const uint8_t* blend,
                         int count) {
    if (count > 0) kernel.run(kernel, dest, src, blend, count);
}

}  // namespace qv
