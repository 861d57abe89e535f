// The first-person view of the dungeon: the far view and the three wall
// pictures the game cuts into strips.
//
// The game draws the pictures at (30, 30) and cuts them at fixed columns:
// the front of the hero's own cell spans x 33-287, the front one cell ahead
// x 97-223, two cells ahead x 125-195, each centred on x = 160. One depth
// function, fitted so that the wall half-widths at depths 1, 2 and 3 are
// exactly 127, 63 and 35 pixels, places every wall, floor and ceiling
// point, and the stone on each surface is a function of its position on
// that surface. Any strip therefore meets any other at its cut column,
// whichever walls happen to be closed.
#pragma once

#include <cairo.h>

namespace assetgen {

constexpr int kViewWidth = 320;
constexpr int kViewHeight = 300;

// Picture 0 is the far view: floor, ceiling and the corridor beyond two
// cells. Pictures 1 to 3 hold the wall pieces two cells ahead, one cell
// ahead, and of the hero's own cell. (Files 背景0 to 背景3.)
cairo_surface_t* PaintViewPicture(int picture);

}  // namespace assetgen
