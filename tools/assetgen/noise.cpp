// Seeded generator and value noise.
#include "noise.h"

#include <cmath>

namespace assetgen {

uint64_t Random::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits and multiplies by 2^-53, so results are multiples of 2^-53 and never reach
// 1.0.
double Random::Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }

double Random::Range(double low, double high) { return low + (high - low) * Unit(); }

double Hash2(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // The top 24 bits over 2^24 give a value in [0, 1) in steps of 2^-24.
    return double(h >> 8) * (1.0 / 16777216.0);
}

namespace {

// Quintic 6t^5 - 15t^4 + 10t^3: 0 at 0, 1 at 1 and flat at both ends, so neighbouring cells meet
// without creases; Fade(0.5) is 0.5.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double Mix(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

double ValueNoise(double x, double y, uint32_t seed) {
    // Uses floor rather than truncation, so x = -0.25 lands in cell -1 with fraction 0.75.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    const double top = Mix(Hash2(ix, iy, seed), Hash2(ix + 1, iy, seed), tx);
    const double bottom = Mix(Hash2(ix, iy + 1, seed), Hash2(ix + 1, iy + 1, seed), tx);
    return Mix(top, bottom, ty);
}

double Fbm(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amplitude = 1, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + uint32_t(i) * 101u);
        total += amplitude;
        amplitude *= 0.5;
        // A rotation between octaves hides the lattice's axis-aligned grain.
        const double nx = x * 1.6 + y * 1.2, ny = -x * 1.2 + y * 1.6;
        // The matrix scales by 2 (1.6² + 1.2² = 4), so each octave doubles the frequency while its
        // amplitude halves.
        x = nx + 17.3;
        y = ny + 9.1;
    }
    return sum / total;
}

double Ridged(double x, double y, int octaves, uint32_t seed) {
    const double n = Fbm(x, y, octaves, seed);
    // Folds Fbm about 0.5: n = 0.5 gives 1 and n = 0 gives 0. The fourth power then sharpens the
    // ridge, so r = 0.5 becomes 0.0625.
    const double r = 1.0 - std::fabs(n - 0.5) * 2.0;
    return r * r * r * r;
}

}  // namespace assetgen
