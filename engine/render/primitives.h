// Software primitives: single-colour shapes drawn into a software image with
// the draw state's draw area, blend mode and parameter and colour scale. The
// colour is a raw pixel of the image's format (5:6:5 or 8:8:8); images of
// other kinds, with a palette or with alpha are left untouched.
#pragma once

#include <cstdint>

#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// A filled box. No rectangle means the whole image; the corners are sorted
// first, so a box given right to left or bottom to top fills the same pixels.
void DrawMemImgBox(MemImg* image, const PixelRect* rect, uint32_t color);

// The outline of the box [x1, x2) × [y1, y2): four lines with exclusive end
// points, so that each border pixel is drawn once.
void DrawMemImgBoxFrame(MemImg* image, int x1, int y1, int x2, int y2, uint32_t color);

}  // namespace qv
