// Stone textures from value noise: blocks with mortar and bevels, flagstones,
// beams and raw rock.
#include "stone.h"

#include <cmath>

#include "noise.h"

namespace assetgen {

namespace {

double Frac(double v) { return v - std::floor(v); }

// Shading of a bumpy surface lit from the upper left: the slope of a noise
// height field stands in for the surface normal.
double Relief(double u, double v, double scale, uint32_t seed) {
    const double e = 0.02;
    const double du = Fbm((u + e) * scale, v * scale, 4, seed) - Fbm((u - e) * scale, v * scale, 4, seed);
    const double dv = Fbm(u * scale, (v + e) * scale, 4, seed) - Fbm(u * scale, (v - e) * scale, 4, seed);
    return 1.0 + 1.3 * (du + dv);
}

// A base tone per stone: warm grey with a little drift towards brown or slate.
Rgb StoneTone(int a, int b, uint32_t seed) {
    const double h = Hash2(a, b, seed);
    const double k = 0.82 + 0.3 * Hash2(a, b, seed + 7);
    const Rgb warm{0.50, 0.44, 0.38}, slate{0.40, 0.41, 0.44};
    return Mix(warm, slate, h) * k;
}

}  // namespace

Rgb WallStone(double u, double v, uint32_t seed) {
    const double rowHeight = 0.4, blockLength = 0.8, mortar = 0.028;
    const double rowPos = (v + 1.0) / rowHeight;
    const int row = int(std::floor(rowPos));
    // Every other course is shifted by half a block, with a small per-course
    // jitter so the joints do not line up like a grid.
    const double shift = (row & 1) * 0.5 + 0.12 * Hash2(row, 3, seed);
    const double colPos = u / blockLength + shift;
    const int col = int(std::floor(colPos));
    const double fu = Frac(colPos), fv = Frac(rowPos);
    const double du = std::fmin(fu, 1 - fu) * blockLength, dv = std::fmin(fv, 1 - fv) * rowHeight;
    const double edge = std::fmin(du, dv);

    const double grain = Fbm(u * 9, v * 9, 4, seed + 11);
    const double pits = Fbm(u * 30, v * 30, 2, seed + 23);
    Rgb face = StoneTone(col, row, seed) * (0.78 + 0.42 * grain) * (0.9 + 0.12 * pits);
    face = face * Relief(u + col * 1.7, v + row * 2.3, 6.0, seed + 13);

    // Rounded block edges: dark right at the joint, lit along the upper
    // edge and shadowed along the lower one (the torch is held high).
    const double bevel = SmoothStep(mortar, mortar + 0.05, edge);
    const double topLight = (fv < 0.5 && dv < 0.06 && du > 0.03) ? 0.18 * (1 - dv / 0.06) : 0;
    const double bottomShade = (fv > 0.5 && dv < 0.05) ? 0.25 * (1 - dv / 0.05) : 0;
    face = face * (0.55 + 0.45 * bevel + topLight - bottomShade);

    // A hairline crack across some blocks.
    if (Hash2(col, row, seed + 29) < 0.2) {
        const double crack = Ridged(u * 3.0 + col * 3.1, v * 3.0 + row * 1.7, 3, seed + 31);
        face = face * (1.0 - 0.45 * SmoothStep(0.93, 0.985, crack));
    }
    // Damp and moss creeping up from the foot of the wall.
    const double damp = SmoothStep(0.35, 1.0, v + 0.25 * (Fbm(u * 3, v * 2, 3, seed + 41) - 0.5));
    face = Mix(face, Rgb{0.16, 0.20, 0.12} * (0.7 + 0.6 * grain), 0.55 * damp);

    const Rgb mortarColour = Rgb{0.16, 0.14, 0.12} * (0.7 + 0.5 * pits);
    return Mix(mortarColour, face, SmoothStep(mortar * 0.55, mortar, edge));
}

Rgb FloorStone(double x, double z, uint32_t seed) {
    const double size = 1.0, joint = 0.035;
    const double rowPos = z / size;
    const int row = int(std::floor(rowPos));
    const double colPos = x / size + (row & 1) * 0.5;
    const int col = int(std::floor(colPos));
    const double fu = Frac(colPos), fv = Frac(rowPos);
    const double edge = std::fmin(std::fmin(fu, 1 - fu), std::fmin(fv, 1 - fv)) * size;

    const double grain = Fbm(x * 7, z * 7, 4, seed + 5);
    Rgb slab = StoneTone(col, row, seed + 3) * Rgb{0.95, 0.92, 0.88} * (0.72 + 0.45 * grain);
    slab = slab * Relief(x + col * 1.3, z + row * 2.1, 3.0, seed + 7);
    slab = slab * (0.6 + 0.4 * SmoothStep(joint, joint + 0.08, edge));
    // Worn path down the middle, darker dirt towards the walls.
    const double worn = std::exp(-x * x * 1.5);
    slab = slab * (0.8 + 0.25 * worn);
    const double dirt = Fbm(x * 2.2, z * 2.2, 3, seed + 9);
    slab = Mix(slab, Rgb{0.20, 0.16, 0.12}, 0.45 * SmoothStep(0.55, 0.8, dirt));
    const Rgb grout = Rgb{0.10, 0.09, 0.08} * (0.8 + 0.4 * grain);
    return Mix(grout, slab, SmoothStep(joint * 0.5, joint, edge));
}

Rgb CeilingStone(double x, double z, uint32_t seed) {
    const double rock = Fbm(x * 3.5, z * 3.5, 5, seed + 13);
    const double ridges = Ridged(x * 1.5, z * 1.5, 4, seed + 17);
    Rgb c = Rgb{0.42, 0.38, 0.35} * (0.55 + 0.6 * rock) * (1.0 - 0.35 * ridges);
    // A timber beam across the corridor at each cell boundary.
    const double beamHalf = 0.11;
    const double toBoundary = std::fabs(z / 2.0 - std::round(z / 2.0)) * 2.0;
    if (toBoundary < beamHalf) {
        const double across = toBoundary / beamHalf;  // 0 at the beam's middle line
        const double grain = Fbm(x * 1.2, z * 40, 3, seed + 19);
        Rgb wood = Rgb{0.36, 0.23, 0.13} * (0.7 + 0.45 * grain);
        wood = wood * (1.0 - 0.5 * across * across);
        c = Mix(wood, Rgb{0.05, 0.04, 0.03}, SmoothStep(0.85, 1.0, across));
    }
    return c;
}

Rgb CaveRock(double x, double y, uint32_t seed) {
    const double broad = Fbm(x * 0.006, y * 0.006, 5, seed);
    const double detail = Fbm(x * 0.03, y * 0.03, 4, seed + 1);
    // Sloping strata, bent by a slow warp.
    const double warp = Fbm(x * 0.004, y * 0.004, 3, seed + 3);
    const double strata = 0.5 + 0.5 * std::sin(y * 0.045 + x * 0.01 + 7.0 * warp);
    const double veins = Ridged(x * 0.01, y * 0.012, 5, seed + 2);
    Rgb c = Mix(Rgb{0.16, 0.14, 0.15}, Rgb{0.36, 0.31, 0.27}, 0.7 * broad + 0.3 * strata);
    c = c * (0.65 + 0.55 * detail);
    c = Mix(c, Rgb{0.06, 0.05, 0.06}, 0.4 * SmoothStep(0.75, 0.95, veins));
    return c;
}

}  // namespace assetgen
