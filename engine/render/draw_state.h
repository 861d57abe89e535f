// The draw state: what every drawing call and every back end consults (the
// target, the draw area, blending, colour scale, the blend image). It lives
// with the renderer, which reads it on every blit; the drawing front end
// validates and sets it.
#pragma once

#include <cstdint>

#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// Blend modes. 5-9 are drawn only by a 3D device.
constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdd = 2;
constexpr int kBlendSub = 3;
constexpr int kBlendMul = 4;
constexpr int kBlendInvertAlpha = 10;
constexpr int kBlendMulAlpha = 11;

struct DrawState {
    int target;                  // -4 front screen, -2 back buffer, -3 work screen, or a drawable graphic
    int targetWidth, targetHeight;
    PixelRect area;              // the draw area; right and bottom exclusive
    float areaF[4];              // the same for a 3D device: left, top, right, bottom
    bool areaEmpty;              // zero width or height: every drawing call returns 0 at once
    int blendMode;
    int blendParam;              // 0-255
    uint32_t colorScale;         // 0x00RRGGBB; 0xFFFFFF is white (no scaling)
    int blendGraph;              // a graphic whose pixels control blending, or -1
    const MemImg* blendImage;    // its 8-bit single-channel image, or null
    int blendBorderParam;        // 0-255
    int blendBorderRange;        // 0-255
    int filterMode;
    bool primitivesIn2D;
    bool vsyncWaitOff;
    uint64_t frameCount;         // presents so far
};

// The one draw state of the process.
DrawState& Draw();

// Back to the initial values (graphics start): front screen of the screen's
// size, the whole target as draw area, no blending, white colour scale, no
// blend image. The primitives-in-2D flag is kept.
void ResetDrawState(int screenWidth, int screenHeight);

}  // namespace qv
