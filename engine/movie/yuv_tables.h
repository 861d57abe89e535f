// Lookup tables of the movie player's YUV to RGB conversion (BT.601).
#pragma once

#include <cstdint>

namespace qv {

struct YuvTables {
    uint8_t clamp[1280];   // index + 512: values -512 ... 767 clamped to 0 ... 255
    int32_t y[256];        // 1.164 (Y - 16), in units of 1/16384
    int32_t crToR[256];    // 1.596 (Cr - 128)
    int32_t cbToG[256];    // 0.391 (Cb - 128)
    int32_t crToG[256];    // 0.813 (Cr - 128)
    int32_t cbToB[256];    // 2.018 (Cb - 128)
};

void BuildYuvTables();
const YuvTables& GetYuvTables();

// One pixel through the tables: the player's conversion.
inline void YuvToRgb(const YuvTables& t, int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
    const int base = t.y[y];
    r = t.clamp[512 + ((base + t.crToR[cr]) >> 14)];
    g = t.clamp[512 + ((base - t.cbToG[cb] - t.crToG[cr]) >> 14)];
    b = t.clamp[512 + ((base + t.cbToB[cb]) >> 14)];
}

}  // namespace qv
