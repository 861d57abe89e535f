// Stone surfaces of the dungeon: the albedo (lit-independent colour) of wall
// blocks, floor flagstones, the ceiling and raw cave rock, each a pure
// function of surface coordinates so that any two pictures that show the
// same piece of stone show the same pixels.
#pragma once

#include <cstdint>

#include "paint.h"

namespace assetgen {

// Coursed wall blocks. u runs along the wall, v down it, in units where a
// cell's wall is 2 wide and 2 high (v from -1 at the top to 1 at the foot).
Rgb WallStone(double u, double v, uint32_t seed);

// Floor flagstones; x across the corridor, z along it, same units.
Rgb FloorStone(double x, double z, uint32_t seed);

// Ceiling: rough hewn rock crossed by a timber beam at every cell boundary
// (z = 2, 4, ...).
Rgb CeilingStone(double x, double z, uint32_t seed);

// Natural cave rock for backdrops, in pixel-scale coordinates.
Rgb CaveRock(double x, double y, uint32_t seed);

}  // namespace assetgen
