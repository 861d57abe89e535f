// Deterministic randomness for the painter: a seeded generator for scattered
// details and smooth value noise for textures. Nothing here reads the clock
// or the C library's generator, so every run paints the same pixels.
#pragma once

#include <cstdint>

namespace assetgen {

// splitmix64: small, fast, and the same sequence on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    double Unit();                         // [0, 1)
    double Range(double low, double high);  // [low, high)

private:
    uint64_t state_;
};

// A hash of integer lattice coordinates to [0, 1).
double Hash2(int x, int y, uint32_t seed);

// Value noise in [0, 1) with a smooth (quintic) blend between lattice points.
double ValueNoise(double x, double y, uint32_t seed);

// Fractal sum of value noise octaves, normalised to [0, 1).
double Fbm(double x, double y, int octaves, uint32_t seed);

// Ridged variant: thin bright ridges where the noise crosses its middle,
// good for cracks and veins.
double Ridged(double x, double y, int octaves, uint32_t seed);

}  // namespace assetgen
