// The lookup tables of the software blitters: the divisions by 255 and 63
// that the blend formulas need, precomputed so that a blit reads one row per
// call instead of dividing per pixel, and the threshold table that turns a
// blend-image value into a blend strength.
#pragma once

#include <cstdint>

namespace qv {

struct BlendLookupTables {
    // delta[p][e + 255] = trunc(p × e ÷ 255): the parameter-weighted signed
    // difference for differences e of -255..255.
    int32_t delta[256][511];
    // scale[c][x] = trunc(x × c ÷ 255).
    uint32_t scale[256][256];
    // mix[j][n][k] = trunc((n × j + k × (63 - j)) ÷ 63): 64-level mixing.
    uint8_t mix[64][64][64];
    // threshold[i]: the blend strength of blend-image value i for the border
    // parameter and range it was built from (-1 before the first build).
    uint8_t threshold[256];
    int thresholdParam;
    int thresholdRange;
};

// The tables, built on first use (the renderer runs on one thread).
const BlendLookupTables& GetBlendLookupTables();

// The threshold table for a border parameter and range (each clamped to
// 0-255). It is rebuilt only when they differ from the last call's, so a
// pointer taken for one blit stays good while that blit runs.
const uint8_t* GetBlendThresholdTable(int borderParam, int borderRange);

}  // namespace qv
