// The title screen: a dungeon gate glowing in a dark cave, the game's name,
// and two dark plates under the menu lines the game writes at (100, 200)
// and (100, 300) (its highlight bands are y 200-250 and 300-350).
#include <cmath>

#include "noise.h"
#include "paint.h"
#include "pictures.h"
#include "stone.h"
#include "text.h"

namespace assetgen {

namespace {

// Gate geometry in picture pixels: the opening spans x 402 to 558 and stands on y 440, and its
// semicircular head is centred at y 250, so its crown is at y 172.
constexpr double kGateX = 480, kGateFloor = 440, kGateHalfWidth = 78, kGateTop = 250;

// Traces the opening's outline: up the left side, over the half circle and down the right side.
// With y pointing down, the arc from π to 2π passes through 3π/2 and so goes over the top. A
// positive grow widens the outline by that many pixels on each side.
void GatePath(cairo_t* cr, double grow) {
    const double w = kGateHalfWidth + grow;
    cairo_move_to(cr, kGateX - w, kGateFloor);
    cairo_line_to(cr, kGateX - w, kGateTop);
    cairo_arc(cr, kGateX, kGateTop, w, M_PI, 2 * M_PI);
    cairo_line_to(cr, kGateX + w, kGateFloor);
    cairo_close_path(cr);
}

// Paints the arch ring and the jambs first, then the lit opening, the shadow and the steps. The
// later layers sit over the earlier ones.
void PaintGate(cairo_t* cr) {
    // Voussoirs: a ring of blocks around the opening.
    for (int i = 0; i < 11; ++i) {
        // The half circle is cut into 11 slices of π/11. Each slice is trimmed by 0.01 rad at both
        // ends, so a thin gap shows between blocks.
        const double a0 = M_PI + M_PI * i / 11.0, a1 = M_PI + M_PI * (i + 1) / 11.0;
        cairo_new_path(cr);
        cairo_arc(cr, kGateX, kGateTop, kGateHalfWidth + 30, a0 + 0.01, a1 - 0.01);
        // The inner arc runs backwards, so the two arcs close into one ring sector. Its radii are
        // 80 and 108.
        cairo_arc_negative(cr, kGateX, kGateTop, kGateHalfWidth + 2, a1 - 0.01, a0 + 0.01);
        cairo_close_path(cr);
        const double k = 0.85 + 0.3 * Hash2(i, 1, 77);
        SetColor(cr, Rgb{0.30, 0.26, 0.24} * k);
        cairo_fill_preserve(cr);
        SetColor(cr, Rgb{0.08, 0.06, 0.06});
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    }
    // Jambs of stacked blocks.
    for (int side = -1; side <= 1; side += 2) {
        for (int j = 0; j < 6; ++j) {
            // Six 30-pixel blocks on a 32-pixel pitch run from y 250 down to 442 and reach the
            // floor. On the left, x0 is 370, so a block ends at 400, or at 402 on odd courses,
            // against the opening's edge at 402. On the right, x0 is 558, exactly the opening's
            // right edge.
            const double y0 = kGateTop + j * 32, x0 = kGateX + side * (kGateHalfWidth + 16) - 16;
            cairo_rectangle(cr, x0 + (j & 1) * 2, y0 + 1, 30, 30);
            const double k = 0.85 + 0.3 * Hash2(j, side, 78);
            SetColor(cr, Rgb{0.28, 0.25, 0.23} * k);
            cairo_fill_preserve(cr);
            SetColor(cr, Rgb{0.08, 0.06, 0.06});
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        }
    }
    // The light beyond the gate, brightest low down where the stair descends.
    GatePath(cr, 0);
    // The inner circle sits 10 pixels below the floor and the outer circle is centred on the floor
    // with radius 250. This makes the glow brightest at the foot of the opening and fade towards
    // the arch's crown.
    cairo_pattern_t* glow = cairo_pattern_create_radial(kGateX, kGateFloor + 10, 10, kGateX, kGateFloor, 250);
    cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0.93, 0.70);
    cairo_pattern_add_color_stop_rgb(glow, 0.3, 0.98, 0.62, 0.24);
    cairo_pattern_add_color_stop_rgb(glow, 0.65, 0.50, 0.16, 0.06);
    cairo_pattern_add_color_stop_rgb(glow, 1, 0.10, 0.04, 0.04);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    // The wall's depth: a shadow just inside the opening.
    cairo_save(cr);
    GatePath(cr, 0);
    // Clipping to the opening and stroking its own outline 22 wide leaves only the inner 11 pixels
    // of the stroke. This gives a band of shadow inside the edge.
    cairo_clip(cr);
    GatePath(cr, 0);
    SetColor(cr, Rgb{0.05, 0.02, 0.02}, 0.55);
    cairo_set_line_width(cr, 22);
    cairo_stroke(cr);
    // Steps going down into the light: lit treads, dark risers.
    for (int i = 0; i < 7; ++i) {
        // Each step is 13 pixels: a 4-pixel tread over a 9-pixel riser. Step 0 is at y 434 and 144
        // wide. Step 6 is at y 356 and 48 wide, so the stair narrows and fades as it recedes.
        const double y = kGateFloor - 6 - i * 13, inset = 6 + i * 8.0;
        const double w = 2 * (kGateHalfWidth - inset);
        cairo_rectangle(cr, kGateX - w / 2, y, w, 4);
        SetColor(cr, Rgb{1.0, 0.85, 0.55}, 0.75 - i * 0.09);
        cairo_fill(cr);
        cairo_rectangle(cr, kGateX - w / 2, y + 4, w, 9);
        SetColor(cr, Rgb{0.30, 0.10, 0.04}, 0.6 - i * 0.06);
        cairo_fill(cr);
    }
    // Drops the opening's clip, so later painting can cover the whole picture.
    cairo_restore(cr);
}

void PaintTitleText(cairo_t* cr) {
    const char8_t* title = u8"Vorlindo";
    const double size = 84;
    const double width = TextWidth(cr, Face::Mincho, size, title);
    // The advance width centres the title across the 640-pixel picture. y is the baseline.
    const double x = (640 - width) / 2, y = 128;
    // Glow, then a dark outline, then the gilded letters.
    for (int i = 4; i >= 1; --i) {
        TextPath(cr, Face::Mincho, size, x, y, title);
        SetColor(cr, Rgb{1.0, 0.55, 0.15}, 0.06);
        cairo_set_line_width(cr, i * 5.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    TextPath(cr, Face::Mincho, size, x, y, title);
    SetColor(cr, Rgb{0.10, 0.05, 0.03});
    cairo_set_line_width(cr, 5);
    // The outline is stroked with the path kept, then the fill covers its inner half. About 2.5
    // pixels of dark edge stay outside each letter.
    cairo_stroke_preserve(cr);
    // The gradient spans y 66 to 134. Stops 0.45 and 0.55 fall at about y 97 and 103, making a
    // sharp dark band across the letters' middle.
    cairo_pattern_t* gold = cairo_pattern_create_linear(0, y - 62, 0, y + 6);
    cairo_pattern_add_color_stop_rgb(gold, 0.0, 1.0, 0.95, 0.72);
    cairo_pattern_add_color_stop_rgb(gold, 0.45, 0.93, 0.70, 0.30);
    cairo_pattern_add_color_stop_rgb(gold, 0.55, 0.66, 0.40, 0.14);
    cairo_pattern_add_color_stop_rgb(gold, 1.0, 0.95, 0.74, 0.36);
    cairo_set_source(cr, gold);
    cairo_fill(cr);
    cairo_pattern_destroy(gold);

    const char8_t* subtitle = u8"― 石の迷宮 ―";
    const double subSize = 22;
    const double subWidth = TextWidth(cr, Face::Mincho, subSize, subtitle);
    TextPath(cr, Face::Mincho, subSize, (640 - subWidth) / 2, 168, subtitle);
    SetColor(cr, Rgb{0.08, 0.04, 0.03});
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    SetColor(cr, Rgb{0.86, 0.78, 0.66});
    cairo_fill(cr);
}

// A dark plate under a menu line, with a gem on its left end.
void PaintMenuPlate(cairo_t* cr, double top) {
    // Alpha rises from 0 at x 40 to 0.78 at about x 81, eases to 0.6 near x 278 and fades to 0 at
    // x 380. The plate has no hard left or right end.
    cairo_pattern_t* fade = cairo_pattern_create_linear(40, 0, 380, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0.05, 0.03, 0.04, 0.0);
    cairo_pattern_add_color_stop_rgba(fade, 0.12, 0.05, 0.03, 0.04, 0.78);
    cairo_pattern_add_color_stop_rgba(fade, 0.7, 0.05, 0.03, 0.04, 0.6);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0.05, 0.03, 0.04, 0.0);
    // With top 200 the plate covers y 194 to 232, behind the menu line written at y 200.
    cairo_rectangle(cr, 40, top - 6, 340, 38);
    cairo_set_source(cr, fade);
    cairo_fill(cr);
    cairo_pattern_destroy(fade);
    // The half-pixel y values make each 1-wide line fill exactly one pixel row instead of blurring
    // over two.
    for (double y : {top - 6.5, top + 31.5}) {
        cairo_pattern_t* line = cairo_pattern_create_linear(40, 0, 380, 0);
        cairo_pattern_add_color_stop_rgba(line, 0, 0.85, 0.62, 0.28, 0.0);
        cairo_pattern_add_color_stop_rgba(line, 0.2, 0.85, 0.62, 0.28, 0.9);
        cairo_pattern_add_color_stop_rgba(line, 1, 0.85, 0.62, 0.28, 0.0);
        cairo_move_to(cr, 40, y);
        cairo_line_to(cr, 380, y);
        cairo_set_line_width(cr, 1);
        cairo_set_source(cr, line);
        cairo_stroke(cr);
        cairo_pattern_destroy(line);
    }
    // A diamond 12 wide and 16 tall, its middle 12 pixels below the plate's top. The gradient's
    // highlight sits up and to the left of its centre.
    const double gx = 80, gy = top + 12;
    cairo_move_to(cr, gx, gy - 8);
    cairo_line_to(cr, gx + 6, gy);
    cairo_line_to(cr, gx, gy + 8);
    cairo_line_to(cr, gx - 6, gy);
    cairo_close_path(cr);
    cairo_pattern_t* gem = cairo_pattern_create_radial(gx - 2, gy - 3, 1, gx, gy, 9);
    cairo_pattern_add_color_stop_rgb(gem, 0, 1.0, 0.85, 0.85);
    cairo_pattern_add_color_stop_rgb(gem, 1, 0.55, 0.05, 0.10);
    cairo_set_source(cr, gem);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gem);
    SetColor(cr, Rgb{0.95, 0.75, 0.35});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void PaintEmbers(cairo_t* cr) {
    // Seeded with a constant, like the Hash2 seeds elsewhere in this file.
    Random random(2026);
    for (int i = 0; i < 70; ++i) {
        // Two offsets are added, so x can reach from 270 to 670 and some embers fall past the
        // right edge.
        const double x = kGateX + random.Range(-170, 150) + random.Range(-40, 40);
        const double y = random.Range(20, 460);
        const double r = random.Range(0.6, 2.0);
        const double a = random.Range(0.25, 0.9);
        // The gradient's outer radius equals the disc's radius, so each ember fades to nothing
        // exactly at its rim.
        cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, r * 2.5);
        cairo_pattern_add_color_stop_rgba(p, 0, 1.0, 0.80, 0.45, a);
        cairo_pattern_add_color_stop_rgba(p, 1, 1.0, 0.45, 0.10, 0.0);
        cairo_set_source(cr, p);
        cairo_arc(cr, x, y, r * 2.5, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
}

}  // namespace

cairo_surface_t* PaintTitle() {
    cairo_surface_t* s = NewPicture(640, 480, false);
    ShadePicture(s, 2, [](double x, double y) {
        const Rgb rock = CaveRock(x * 1.3, y * 1.3, 700u);
        // The warm glow is a Gaussian with σ 150 centred at (480, 360). The 0.6 weight on dx
        // widens it sideways to about σ 194, and at its centre it reaches 1.3.
        const double dx = x - kGateX, dy = y - (kGateFloor - 80);
        const double glow = 1.3 * std::exp(-(dx * dx * 0.6 + dy * dy) / (2 * 150.0 * 150.0));
        const Rgb cold{0.30, 0.32, 0.45}, warm{1.0, 0.62, 0.32};
        Rgb c = rock * (cold * 0.55 + warm * glow);
        // Mist along the ground.
        const double mist = SmoothStep(330, 480, y) * (0.5 + 0.5 * Fbm(x * 0.01, y * 0.03, 4, 701u));
        c = Mix(c, Rgb{0.20, 0.16, 0.20}, 0.45 * mist);
        // vx and vy run from −1 to 1 over the picture. Darkening starts at vx² + vy² = 0.3 and
        // reaches its full 55% at 2, the corners.
        const double vx = (x - 320) / 320, vy = (y - 240) / 240;
        return c * (1.0 - 0.55 * SmoothStep(0.3, 2.0, vx * vx + vy * vy));
    });
    cairo_t* cr = cairo_create(s);
    // The order is the stacking order: embers drift over the gate, and the title and plates sit
    // above both.
    PaintGate(cr);
    PaintEmbers(cr);
    PaintTitleText(cr);
    PaintMenuPlate(cr, 200);
    PaintMenuPlate(cr, 300);
    cairo_destroy(cr);
    return s;
}

}  // namespace assetgen
