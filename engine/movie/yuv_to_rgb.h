// Colour conversion of decoded movie pictures: BT.601 video-range YCbCr to
// 32-bit RGB through fixed-point tables in units of 1/16384.
#pragma once

#include <cstdint>

namespace qv {

// One decoded plane: rows of `width` bytes `stride` bytes apart.
struct YuvPlane {
    const uint8_t* data;
    int width;
    int height;
    int stride;
};

// Builds the tables; the engine does it once at start, and the conversions
// below do it themselves when it has not happened yet.
void BuildYuvTables();

// One pixel as 0x00RRGGBB.
uint32_t YuvToRgb(int y, int u, int v);

// Converts the picture region (x, y, width, height) of a frame, whose chroma
// planes may be subsampled across, down or both, into 0x00RRGGBB pixels of
// `pitch` bytes a row. Regions of odd position or size are fine: each pixel
// takes the chroma sample that covers it.
void ConvertYuvPicture(const YuvPlane planes[3], int x, int y, int width, int height, uint8_t* out, int pitch);

}  // namespace qv
