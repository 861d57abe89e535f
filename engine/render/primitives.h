// Software primitives: single-colour shapes drawn into a software image with
// the draw state's draw area, blend mode and parameter and colour scale. The
// colour is a raw pixel of the image's format (5:6:5 or 8:8:8); images of
// other kinds, with a palette or with alpha are left untouched.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "render/mem_image.h"
#include "render/pixel_format.h"

namespace qv {

// The entries of point and line lists are the public PointData and
// LineData: x, y (x1, y1, x2, y2) and a raw colour.
using MemImgPoint = ::PointData;
using MemImgLine = ::LineData;

// One pixel, blended, when it lies inside the draw area.
void DrawMemImgPixel(MemImg* image, int x, int y, uint32_t color);

// Each point inside the draw area gets its raw colour: no blending and no
// colour scale.
void DrawMemImgPoints(MemImg* image, const MemImgPoint* points, int count);

// A line from (x1, y1) towards (x2, y2), the end point itself not drawn: a
// line of length 0 draws nothing.
void DrawMemImgLine(MemImg* image, int x1, int y1, int x2, int y2, uint32_t color);
void DrawMemImgLines(MemImg* image, const MemImgLine* lines, int count);

// A filled box. No rectangle means the whole image; the corners are sorted
// first, so a box given right to left or bottom to top fills the same pixels.
void DrawMemImgBox(MemImg* image, const PixelRect* rect, uint32_t color);

// The outline of the box [x1, x2) × [y1, y2): four lines with exclusive end
// points, so that each border pixel is drawn once.
void DrawMemImgBoxFrame(MemImg* image, int x1, int y1, int x2, int y2, uint32_t color);

// A filled polygon of up to 8 corners, by the even-odd rule: a pixel is
// drawn when its centre lies inside, so that the polygon of a box's corners
// fills the box's pixels, and polygons sharing an edge do not overlap.
constexpr int kMaxPolygonCorners = 8;
void DrawMemImgPolygon(MemImg* image, const int* xs, const int* ys, int count, uint32_t color);

// A midpoint circle about (centreX, centreY); a negative radius counts as
// its absolute value. Filled, no pixel is blended twice.
void DrawMemImgCircle(MemImg* image, int centreX, int centreY, int radius, uint32_t color, bool fill);

// A midpoint ellipse; a radius of 0 draws nothing, negative radii count as
// their absolute values.
void DrawMemImgOval(MemImg* image, int centreX, int centreY, int radiusX, int radiusY, uint32_t color,
                    bool fill);

// Flood fill from (x, y) with raw colour values, no blending: the connected
// region of the seed's colour (boundary -1), or everything up to the
// boundary colour. Stays inside the draw area.
void PaintMemImg(MemImg* image, int x, int y, uint32_t fillColor, int64_t boundaryColor);

}  // namespace qv
