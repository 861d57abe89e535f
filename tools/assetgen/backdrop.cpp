// The cave wall behind the field screen: raw rock lit by two torches.
#include <cmath>

#include "noise.h"
#include "paint.h"
#include "pictures.h"
#include "stone.h"

namespace assetgen {

cairo_surface_t* PaintCaveBackground() {
    cairo_surface_t* s = NewPicture(640, 480, false);
    // The torches hang in the gaps between the panels of the field screen.
    const double torches[2][2] = {{370, 150}, {640, 330}};
    ShadePicture(s, 2, [&](double x, double y) {
        Rgb rock = CaveRock(x, y, 900u);
        // Bumps lit from above: the noise slope stands in for a surface normal.
        const double h0 = Fbm(x * 0.02, y * 0.02, 4, 901u);
        const double h1 = Fbm(x * 0.02, (y - 2) * 0.02, 4, 901u);
        const double relief = 1.0 + 6.0 * (h0 - h1);
        double light = 0.22;
        for (const auto& t : torches) {
            const double dx = x - t[0], dy = y - t[1];
            light += 0.9 * std::exp(-(dx * dx + dy * dy) / (2 * 170.0 * 170.0));
        }
        const Rgb warm{1.0, 0.72, 0.45};
        Rgb c = rock * warm * (light * relief);
        const double vx = (x - 320) / 320, vy = (y - 240) / 240;
        return c * (1.0 - 0.45 * SmoothStep(0.4, 2.0, vx * vx + vy * vy));
    });
    return s;
}

}  // namespace assetgen
