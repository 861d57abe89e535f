// Shared painting helpers: colours, per-pixel shading with supersampling,
// and the few path shapes every picture uses.
#pragma once

#include <cairo.h>

#include <functional>

namespace assetgen {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb Mix(Rgb a, Rgb b, double t);
double Clamp01(double v);
double SmoothStep(double edge0, double edge1, double x);

// A new opaque (RGB24) or translucent (ARGB32) picture, cleared to black or
// to fully transparent.
cairo_surface_t* NewPicture(int width, int height, bool alpha);

// Fills an opaque picture by evaluating shade(x, y) at samples × samples
// points inside each pixel (pixel centres at +0.5) and averaging: the
// anti-aliasing of every procedurally drawn scene.
void ShadePicture(cairo_surface_t* picture, int samples, const std::function<Rgb(double, double)>& shade);

// Multiplies every pixel of a picture by shade(x, y) (per channel); used for
// lighting passes over vector drawings.
void TintPicture(cairo_surface_t* picture, const std::function<Rgb(double, double)>& tint);

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);
// A vertical linear gradient from top colour to bottom colour over [y0, y1].
cairo_pattern_t* VerticalGradient(double y0, Rgb top, double y1, Rgb bottom);

}  // namespace assetgen
