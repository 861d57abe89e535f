// The blitters' lookup tables. They live in static storage: about a megabyte
// that every blit may read, needed for the whole run, and never freed.
#include "render/blend_tables.h"

#include <algorithm>

namespace qv {

namespace {

BlendLookupTables g_tables;
bool g_built = false;

void BuildThreshold(int a, int r) {
    const int b = r + 1;
    // Range 0 gives b = 1, so no division by zero occurs.
    const int a2 = a * (65536 / b + 256) / 256;
    for (int i = 0; i < 256; ++i) {
        g_tables.threshold[i] = uint8_t(std::clamp(i * 256 / b - a2 + 256, 0, 255));
    }
    g_tables.thresholdParam = a;
    g_tables.thresholdRange = r;
}

void BuildTables() {
    for (int p = 0; p < 256; ++p) {
        for (int e = -255; e <= 255; ++e) g_tables.delta[p][e + 255] = p * e / 255;
    }
    for (int c = 0; c < 256; ++c) {
        for (int x = 0; x < 256; ++x) g_tables.scale[c][x] = uint32_t(x * c / 255);
    }
    for (int j = 0; j < 64; ++j) {
        for (int n = 0; n < 64; ++n) {
            for (int k = 0; k < 64; ++k) g_tables.mix[j][n][k] = uint8_t((n * j + k * (63 - j)) / 63);
        }
    }
    // -1 lies outside the clamped 0-255 range, so the first threshold request always builds the
    // table.
    g_tables.thresholdParam = -1;
    g_tables.thresholdRange = -1;
    g_built = true;
}

}  // namespace

const BlendLookupTables& GetBlendLookupTables() {
    if (!g_built) BuildTables();
    return g_tables;
}

// With param 255 and range 255, b is 256 and a2 is 510, so entry i is i - 254 clamped: 0 up to 254
// and 1 at 255. With param 0 every entry is 255.
const uint8_t* GetBlendThresholdTable(int borderParam, int borderRange) {
    // Builds the shared tables first, so that their first build cannot later reset the remembered
    // parameter and range to -1.
    GetBlendLookupTables();
    const int a = std::clamp(borderParam, 0, 255);
    const int r = std::clamp(borderRange, 0, 255);
    if (a != g_tables.thresholdParam || r != g_tables.thresholdRange) BuildThreshold(a, r);
    return g_tables.threshold;
}

}  // namespace qv
