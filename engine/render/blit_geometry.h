// The textured-triangle rasteriser behind the quadrilateral blits
// (DrawMemImgModi and the turned DrawMemImgRota, declared with the other
// blits in render/blit.h).
#pragma once

#include <cstdint>

#include "render/mem_image.h"

namespace qv {

// A triangle corner: where it lies in the destination (whole pixels, on the
// corners between pixels) and which source position it shows, with 18
// fraction bits (the source's right edge is width << 18).
struct TriangleVertex {
    int x, y;
    int64_t u, v;
};

// Draws the source onto the triangle with the draw state, as the other
// blits do. A pixel is drawn when its centre lies inside the triangle, or on
// an edge that has the triangle on its right; so triangles that share an
// edge draw each pixel along it exactly once. Each pixel shows the source
// pixel at its centre's interpolated position, clamped into the source.
void DrawMemImgTriangle(MemImg* dest, const MemImg* src, const TriangleVertex (&vertices)[3], bool transparent,
                        const MemImg* blendImage);

}  // namespace qv
