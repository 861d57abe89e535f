// Perspective, lighting and the scenes of the four view pictures.
#include "dungeon_view.h"

#include <cmath>
#include <vector>

#include "paint.h"
#include "stone.h"

namespace assetgen {

namespace {

constexpr double kCentreX = 160.0;
constexpr double kHorizon = 150.0;
// Wall height over width: the walls rise 0.85 of their half-width above
// and below the eye line, which leaves some floor and ceiling in view.
constexpr double kWallRise = 0.85;
// Half-widths of the cell boundaries at depths 1, 2, 3: the cut columns.
constexpr double kBoundaryHalfWidth[3] = {127.0, 63.0, 35.0};

// 1 / half-width is a quadratic in depth through the three boundaries. A
// pin-hole camera would make it linear, but no single camera meets all
// three cut positions; the quadratic does, and stays smooth and monotonic.
struct DepthCurve {
    double a, b, c;
};

DepthCurve FitCurve() {
    const double z1 = 1 / kBoundaryHalfWidth[0], z2 = 1 / kBoundaryHalfWidth[1], z3 = 1 / kBoundaryHalfWidth[2];
    const double a = (z3 - 2 * z2 + z1) / 2;
    const double b = z2 - z1 - 3 * a;
    return {a, b, z1 - a - b};
}

const DepthCurve kCurve = FitCurve();

// Half-width in pixels of the corridor at a depth (in cells from the hero's
// back wall), and the inverse.
double HalfWidthAt(double depth) { return 1.0 / (kCurve.a * depth * depth + kCurve.b * depth + kCurve.c); }

double DepthAtHalfWidth(double halfWidth) {
    // Nearer than the curve reaches (never inside the picture): depth 0.
    const double z = 1.0 / halfWidth;
    const double disc = kCurve.b * kCurve.b - 4 * kCurve.a * (kCurve.c - z);
    if (disc < 0) return 0;
    const double t = (-kCurve.b + std::sqrt(disc)) / (2 * kCurve.a);
    return t < 0 ? 0 : t;
}

struct FrontWall {
    double depth, xFrom, xTo;  // the plane at this depth, lateral range in half-widths
};

struct SideWall {
    int side;  // -1 left, +1 right
    double depthFrom, depthTo;
};

struct Scene {
    std::vector<FrontWall> fronts;
    std::vector<SideWall> sides;
};

struct Hit {
    enum Kind { kNone, kFront, kSide, kFloor, kCeiling } kind = kNone;
    double depth = 0, across = 0, height = 0;  // height -1 top .. 1 foot (walls)
    int side = 0;
};

Hit Trace(const Scene& scene, double x, double y) {
    Hit best;
    best.depth = 1e9;
    for (const FrontWall& w : scene.fronts) {
        const double hw = HalfWidthAt(w.depth);
        const double across = (x - kCentreX) / hw;
        const double height = (y - kHorizon) / (kWallRise * hw);
        if (across >= w.xFrom && across <= w.xTo && std::fabs(height) <= 1 && w.depth < best.depth) {
            best = {Hit::kFront, w.depth, across, height, 0};
        }
    }
    for (const SideWall& w : scene.sides) {
        const double dx = x - kCentreX;
        if (dx * w.side <= 0) continue;
        const double hw = std::fabs(dx);
        const double depth = DepthAtHalfWidth(hw);
        const double height = (y - kHorizon) / (kWallRise * hw);
        if (depth >= w.depthFrom && depth <= w.depthTo && std::fabs(height) <= 1 && depth < best.depth) {
            best = {Hit::kSide, depth, double(w.side), height, w.side};
        }
    }
    if (best.kind != Hit::kNone) return best;
    const double dy = y - kHorizon;
    if (std::fabs(dy) < 1e-6) return Hit{};
    const double hw = std::fabs(dy) / kWallRise;
    Hit plane;
    plane.kind = dy > 0 ? Hit::kFloor : Hit::kCeiling;
    plane.depth = DepthAtHalfWidth(hw);
    plane.across = (x - kCentreX) / hw;
    return plane;
}

// The hero's torch: warm light falling off with distance, over a faint cold
// ambient so that far stone is not pure black.
Rgb Lit(Rgb albedo, double depth, double across, double facing) {
    const double d = std::sqrt((depth + 0.45) * (depth + 0.45) + 0.25 * across * across);
    const double torch = 2.4 * std::exp(-0.66 * d) * facing;
    const Rgb warm{1.0, 0.80, 0.55}, cold{0.05, 0.06, 0.09};
    return albedo * (warm * torch + cold);
}

Rgb Shade(const Scene& scene, double x, double y) {
    const Hit hit = Trace(scene, x, y);
    Rgb c;
    switch (hit.kind) {
    case Hit::kFront: {
        // Each boundary plane has its own stones; u runs left to right.
        const uint32_t seed = 100u + uint32_t(hit.depth);
        c = Lit(WallStone(hit.across, hit.height, seed), hit.depth, hit.across, 1.0);
        break;
    }
    case Hit::kSide: {
        // u runs away from the hero on both sides: 2 units per cell.
        const uint32_t seed = hit.side < 0 ? 200u : 300u;
        c = Lit(WallStone(hit.depth * 2.0, hit.height, seed), hit.depth, hit.across, 0.8);
        break;
    }
    case Hit::kFloor:
        c = Lit(FloorStone(hit.across, hit.depth * 2.0, 400u), hit.depth, hit.across, 0.72);
        break;
    case Hit::kCeiling:
        c = Lit(CeilingStone(hit.across, hit.depth * 2.0, 500u), hit.depth, hit.across, 0.6);
        break;
    case Hit::kNone:
        break;
    }
    // A mild vignette; a function of the pixel alone, so strips still agree.
    const double nx = (x - kCentreX) / kCentreX, ny = (y - kHorizon) / kHorizon;
    return c * (1.0 - 0.22 * SmoothStep(0.5, 1.6, nx * nx + ny * ny));
}

Scene SceneOf(int picture) {
    Scene s;
    switch (picture) {
    case 0:  // beyond two cells: the corridor runs on into the dark
        s.sides = {{-1, 3.0, 1e6}, {1, 3.0, 1e6}};
        break;
    case 1:  // two cells ahead: side walls, the fronts of the side cells, and (unused) the far front
        s.fronts = {{2.0, -4.0, -1.0}, {2.0, 1.0, 4.0}, {3.0, -1.0, 1.0}};
        s.sides = {{-1, 2.0, 3.0}, {1, 2.0, 3.0}};
        break;
    case 2:  // one cell ahead
        s.fronts = {{1.0, -4.0, -1.0}, {1.0, 1.0, 4.0}, {2.0, -1.0, 1.0}};
        s.sides = {{-1, 1.0, 2.0}, {1, 1.0, 2.0}};
        break;
    default:  // the hero's own cell
        s.fronts = {{1.0, -1.0, 1.0}};
        s.sides = {{-1, 0.0, 1.0}, {1, 0.0, 1.0}};
        break;
    }
    return s;
}

}  // namespace

cairo_surface_t* PaintViewPicture(int picture) {
    cairo_surface_t* s = NewPicture(kViewWidth, kViewHeight, false);
    const Scene scene = SceneOf(picture);
    ShadePicture(s, 4, [&](double x, double y) { return Shade(scene, x, y); });
    return s;
}

}  // namespace assetgen
