// Things in the dungeon: the treasure chest, shut and opened (the door key
// inside), and the hero's home, whose picture covers the view while the
// hero rests.
#include <cmath>

#include "noise.h"
#include "paint.h"
#include "pictures.h"

namespace assetgen {

namespace {

const Rgb kInk{0.08, 0.05, 0.04};

void Stroke(cairo_t* cr, double width) {
    SetColor(cr, kInk);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Fills the current path with a two-stop linear gradient from (x0, y0) to (x1, y1), then strokes
// the same path with kInk. fill_preserve keeps the path for that stroke; with outline 0 the path
// is cleared instead, so it does not leak into the next shape.
void FillLinear(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb a, Rgb b, double outline = 2) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    if (outline > 0) Stroke(cr, outline);
    else cairo_new_path(cr);
}

// Wood grain: dark streaks along x, a pure function of position.
void GrainLines(cairo_t* cr, double x0, double y0, double x1, double y1, uint32_t seed) {
    // A private generator seeded per call, so each surface's streaks come out the same every run.
    Random random(seed);
    // Streaks start 4 below the top and are spaced 4 to 8 apart, stopping 2 above the bottom.
    for (double y = y0 + 4; y < y1 - 2; y += random.Range(4, 8)) {
        cairo_move_to(cr, x0 + 3, y);
        cairo_curve_to(cr, (x0 * 2 + x1) / 3, y + random.Range(-1.5, 1.5), (x0 + x1 * 2) / 3,
                       y + random.Range(-1.5, 1.5), x1 - 3, y + random.Range(-1, 1));
        SetColor(cr, Rgb{0.20, 0.10, 0.05}, 0.35);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

void IronBand(cairo_t* cr, double x, double y0, double y1) {
    cairo_rectangle(cr, x, y0, 12, y1 - y0);
    // Only x matters for this gradient, so the band is lit on its left and dark on its right.
    FillLinear(cr, x, 0, x + 12, 0, Rgb{0.55, 0.55, 0.58}, Rgb{0.22, 0.22, 0.25}, 1.5);
    // Rivets are placed every 18, starting 8 below the top and staying short of 4 above the
    // bottom: from 96 to 162 they fall at 104, 122 and 140.
    for (double y = y0 + 8; y < y1 - 4; y += 18) {
        cairo_arc(cr, x + 6, y, 2, 0, 2 * M_PI);
        SetColor(cr, Rgb{0.85, 0.85, 0.88});
        cairo_fill(cr);
    }
}

void ChestShadow(cairo_t* cr) {
    cairo_save(cr);
    // The y scale of 0.16 squashes the radius-88 circle into an ellipse 176 wide and about 28 tall
    // under the chest; save and restore undo the transform.
    cairo_translate(cr, 90, 166);
    cairo_scale(cr, 1.0, 0.16);
    cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 20, 0, 0, 88);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.02, 0.01, 0.01, 0.7);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.02, 0.01, 0.01, 0.0);
    cairo_set_source(cr, p);
    cairo_arc(cr, 0, 0, 88, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

// Drawn back to front: rim, shaded right side, then the front, which overlaps both edges. The
// grain goes on before the bands, so the iron hides it.
void ChestBody(cairo_t* cr) {
    const Rgb woodLit{0.66, 0.38, 0.18}, woodShade{0.30, 0.15, 0.07};
    // Top rim of the box, seen from above.
    cairo_move_to(cr, 28, 96);
    cairo_line_to(cr, 44, 84);
    cairo_line_to(cr, 168, 84);
    cairo_line_to(cr, 152, 96);
    cairo_close_path(cr);
    FillLinear(cr, 0, 84, 0, 96, woodShade, woodLit);
    // Right side in shade.
    cairo_move_to(cr, 152, 96);
    cairo_line_to(cr, 168, 84);
    cairo_line_to(cr, 168, 148);
    cairo_line_to(cr, 152, 162);
    cairo_close_path(cr);
    FillLinear(cr, 152, 0, 168, 0, woodShade * 0.9, woodShade * 0.6);
    // Front.
    cairo_rectangle(cr, 28, 96, 124, 66);
    FillLinear(cr, 28, 96, 152, 162, woodLit, woodShade);
    GrainLines(cr, 28, 96, 152, 162, 61);
    IronBand(cr, 40, 96, 162);
    IronBand(cr, 128, 96, 162);
}

void LockPlate(cairo_t* cr, double cx, double top) {
    // The plate is 24 × 28 and centred on cx; the keyhole circle and the wedge below it are filled
    // together as one dark shape.
    RoundedRect(cr, cx - 12, top, 24, 28, 4);
    FillLinear(cr, cx - 12, top, cx + 12, top + 28, Rgb{1.0, 0.88, 0.45}, Rgb{0.55, 0.36, 0.10}, 1.5);
    cairo_arc(cr, cx, top + 11, 3.5, 0, 2 * M_PI);
    cairo_move_to(cr, cx - 2, top + 12);
    cairo_line_to(cr, cx - 3, top + 21);
    cairo_line_to(cr, cx + 3, top + 21);
    cairo_line_to(cr, cx + 2, top + 12);
    SetColor(cr, Rgb{0.12, 0.07, 0.03});
    cairo_fill(cr);
}

// The door key: a ring bow, a long shank and a toothed bit.
void Key(cairo_t* cr, double x, double y, double angle) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    // Even-odd makes the inner circle of radius 5.5 a hole in the bow of radius 11.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_arc(cr, 0, 0, 11, 0, 2 * M_PI);
    cairo_arc(cr, 0, 0, 5.5, 0, 2 * M_PI);
    FillLinear(cr, -11, -11, 11, 11, Rgb{1.0, 0.92, 0.55}, Rgb{0.62, 0.42, 0.12}, 1.5);
    // Back to nonzero winding before the shank and teeth, which share edges, are filled as one
    // path.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_rectangle(cr, 10, -3, 46, 6);
    cairo_rectangle(cr, 44, 3, 6, 9);
    cairo_rectangle(cr, 52, 3, 4, 6);
    FillLinear(cr, 10, -3, 56, 12, Rgb{1.0, 0.90, 0.50}, Rgb{0.60, 0.40, 0.10}, 1.5);
    cairo_restore(cr);
}

}  // namespace

cairo_surface_t* PaintChest(bool open) {
    // A transparent 180 × 180 picture; the shadow goes first, so every later part covers it.
    cairo_surface_t* s = NewPicture(180, 180, true);
    cairo_t* cr = cairo_create(s);
    ChestShadow(cr);
    if (!open) {
        ChestBody(cr);
        // Domed lid: top (lit), right side (shaded), front.
        cairo_move_to(cr, 26, 70);
        cairo_curve_to(cr, 28, 48, 150, 48, 154, 70);
        cairo_line_to(cr, 170, 58);
        cairo_curve_to(cr, 166, 36, 44, 36, 42, 58);
        cairo_close_path(cr);
        FillLinear(cr, 0, 40, 0, 70, Rgb{0.86, 0.56, 0.30}, Rgb{0.58, 0.32, 0.15});
        cairo_move_to(cr, 154, 98);
        cairo_line_to(cr, 170, 86);
        cairo_line_to(cr, 170, 58);
        cairo_line_to(cr, 154, 70);
        cairo_close_path(cr);
        FillLinear(cr, 154, 0, 170, 0, Rgb{0.30, 0.15, 0.07}, Rgb{0.20, 0.10, 0.05});
        // The lid front reaches down to 98, covering the body's rim (84-96), so the box reads as
        // shut.
        cairo_move_to(cr, 26, 98);
        cairo_line_to(cr, 26, 70);
        cairo_curve_to(cr, 28, 48, 150, 48, 154, 70);
        cairo_line_to(cr, 154, 98);
        cairo_close_path(cr);
        FillLinear(cr, 26, 50, 154, 98, Rgb{0.74, 0.44, 0.22}, Rgb{0.32, 0.16, 0.07});
        GrainLines(cr, 26, 64, 154, 98, 63);
        IronBand(cr, 40, 60, 98);
        IronBand(cr, 128, 60, 98);
        // At top 84 the plate spans 84-112, across the joint of lid and front.
        LockPlate(cr, 90, 84);
    } else {
        // The lid thrown back, its inside towards us.
        cairo_move_to(cr, 44, 84);
        cairo_line_to(cr, 40, 30);
        cairo_curve_to(cr, 50, 8, 160, 8, 172, 30);
        cairo_line_to(cr, 168, 84);
        cairo_close_path(cr);
        FillLinear(cr, 40, 10, 170, 84, Rgb{0.42, 0.22, 0.10}, Rgb{0.18, 0.08, 0.04});
        GrainLines(cr, 44, 26, 168, 84, 62);
        // Light from the treasure inside.
        cairo_pattern_t* glow = cairo_pattern_create_radial(98, 88, 5, 98, 80, 110);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.90, 0.50, 0.55);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.70, 0.20, 0.0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, 98, 80, 110, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        ChestBody(cr);
        // The dark inside seen over the front rim, heaped with coins.
        cairo_move_to(cr, 32, 95);
        cairo_line_to(cr, 46, 86);
        cairo_line_to(cr, 164, 86);
        cairo_line_to(cr, 150, 95);
        cairo_close_path(cr);
        SetColor(cr, Rgb{0.12, 0.06, 0.03});
        cairo_fill(cr);
        // Seed 5 fixes the 26 coins; their centres fall in x 44-156 and y 84-95.
        Random random(5);
        for (int i = 0; i < 26; ++i) {
            const double x = random.Range(44, 156), y = random.Range(84, 95);
            cairo_save(cr);
            cairo_translate(cr, x, y);
            // The squashed arc keeps its shape after restore, while the fill and the 1-pixel
            // outline use the unscaled matrix, so the outline is not thinned.
            cairo_scale(cr, 1.0, 0.45);
            cairo_arc(cr, 0, 0, 6, 0, 2 * M_PI);
            cairo_restore(cr);
            FillLinear(cr, x - 6, y - 3, x + 6, y + 3, Rgb{1.0, 0.92, 0.50}, Rgb{0.70, 0.48, 0.12}, 1);
        }
        Key(cr, 66, 78, -0.15);
        LockPlate(cr, 90, 98);
        // Sparkles.
        for (const auto& p : {std::pair{60.0, 60.0}, std::pair{128.0, 66.0}, std::pair{100.0, 44.0}}) {
            // Angles 0 and π/2 give a horizontal and a vertical line, each 16 long, crossing at
            // the point and stroked together.
            for (int k = 0; k < 2; ++k) {
                const double a = k * M_PI / 2;
                cairo_move_to(cr, p.first - 8 * std::cos(a), p.second - 8 * std::sin(a));
                cairo_line_to(cr, p.first + 8 * std::cos(a), p.second + 8 * std::sin(a));
            }
            SetColor(cr, Rgb{1.0, 0.98, 0.85}, 0.9);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    return s;
}

cairo_surface_t* PaintHome() {
    // An opaque 320 × 300 picture: the shaded room comes first, then the vector drawing over it.
    cairo_surface_t* s = NewPicture(320, 300, false);
    // Plank walls and floor lit by the hearth on the right.
    const double fireX = 250, fireY = 200;
    ShadePicture(s, 2, [&](double x, double y) {
        Rgb wood;
        // Above y 210 is the wall of upright planks; below it is the floor of horizontal boards.
        if (y < 210) {
            // Planks are 26 wide; x = 60 is plank 2, whose index shifts the noise by 10 so
            // neighbouring planks differ.
            const double plank = std::floor(x / 26);
            // x is sampled far faster than y, so the grain streaks run up the plank.
            const double grain = Fbm(x * 0.08 + plank * 5, y * 0.012, 4, 960u);
            wood = Rgb{0.48, 0.30, 0.17} * (0.7 + 0.5 * grain) * (0.85 + 0.3 * Hash2(int(plank), 0, 961u));
            // The first 1.5 pixels of each plank drop to 35% brightness as a seam.
            if (std::fmod(x, 26.0) < 1.5) wood = wood * 0.35;
        } else {
            // Floor boards are 18 high from y 210; here the slow axis is x, so the grain runs
            // across.
            const double row = std::floor((y - 210) / 18);
            const double grain = Fbm(x * 0.01, y * 0.1 + row * 3, 4, 962u);
            wood = Rgb{0.40, 0.25, 0.14} * (0.7 + 0.5 * grain);
            if (std::fmod(y - 210, 18.0) < 1.5) wood = wood * 0.35;
        }
        const double dx = x - fireX, dy = y - fireY;
        // Gaussian falloff with σ 130: 1.35 at the fire, about 0.92 at 130 pixels away and about
        // 0.30 at the top-left corner; values above 1 are clamped when ShadePicture writes the
        // pixel.
        const double light = 0.25 + 1.1 * std::exp(-(dx * dx + dy * dy) / (2 * 130.0 * 130.0));
        return wood * Rgb{1.0, 0.78, 0.55} * light;
    });
    cairo_t* cr = cairo_create(s);
    // Window with the night sky and the moon.
    cairo_rectangle(cr, 40, 40, 80, 70);
    // The pane is darkest at the top; the moon and stars go over it before the cross bars.
    FillLinear(cr, 0, 40, 0, 110, Rgb{0.06, 0.08, 0.22}, Rgb{0.16, 0.18, 0.38}, 3);
    cairo_arc(cr, 96, 62, 10, 0, 2 * M_PI);
    SetColor(cr, Rgb{0.98, 0.96, 0.82});
    cairo_fill(cr);
    Random stars(12);
    for (int i = 0; i < 12; ++i) {
        cairo_arc(cr, stars.Range(44, 116), stars.Range(44, 106), stars.Range(0.5, 1.2), 0, 2 * M_PI);
        SetColor(cr, Rgb{0.9, 0.9, 1.0}, 0.8);
        cairo_fill(cr);
    }
    cairo_move_to(cr, 80, 40);
    cairo_line_to(cr, 80, 110);
    cairo_move_to(cr, 40, 75);
    cairo_line_to(cr, 120, 75);
    Stroke(cr, 4);
    // Bed: frame, mattress, blanket, pillow.
    cairo_rectangle(cr, 14, 190, 150, 50);
    FillLinear(cr, 14, 190, 164, 240, Rgb{0.45, 0.26, 0.13}, Rgb{0.22, 0.12, 0.06});
    cairo_rectangle(cr, 10, 150, 12, 100);
    FillLinear(cr, 10, 0, 22, 0, Rgb{0.50, 0.30, 0.15}, Rgb{0.25, 0.14, 0.06});
    RoundedRect(cr, 20, 172, 142, 26, 8);
    FillLinear(cr, 20, 172, 162, 198, Rgb{0.92, 0.88, 0.78}, Rgb{0.60, 0.55, 0.48});
    RoundedRect(cr, 60, 168, 104, 34, 10);
    FillLinear(cr, 60, 168, 164, 202, Rgb{0.72, 0.22, 0.20}, Rgb{0.36, 0.08, 0.10});
    for (int i = 0; i < 4; ++i) {
        cairo_move_to(cr, 70 + i * 24, 170);
        cairo_line_to(cr, 70 + i * 24, 200);
        SetColor(cr, Rgb{0.95, 0.80, 0.50}, 0.4);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    RoundedRect(cr, 26, 160, 36, 18, 8);
    FillLinear(cr, 26, 160, 62, 178, Rgb{1.0, 0.97, 0.90}, Rgb{0.70, 0.66, 0.60});
    // Hearth of stones with a fire.
    cairo_rectangle(cr, 200, 120, 100, 112);
    FillLinear(cr, 200, 120, 300, 232, Rgb{0.50, 0.46, 0.42}, Rgb{0.22, 0.20, 0.19});
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 5; ++col) {
            // Stones are 20 × 18 in six rows from y 120; odd rows shift right by 10.
            const double x = 200 + col * 20 + (row & 1) * 10, y = 120 + row * 18;
            // Drops any stone that would cross x 300: on odd rows that is the fifth one, at 290.
            if (x + 18 > 300) continue;
            RoundedRect(cr, x + 1, y + 1, 18, 16, 3);
            SetColor(cr, kInk, 0.45);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    }
    cairo_move_to(cr, 222, 232);
    cairo_line_to(cr, 222, 176);
    cairo_curve_to(cr, 222, 156, 278, 156, 278, 176);
    cairo_line_to(cr, 278, 232);
    cairo_close_path(cr);
    SetColor(cr, Rgb{0.08, 0.04, 0.03});
    cairo_fill(cr);
    Random flames(3);
    for (int i = 0; i < 7; ++i) {
        // Seed 3 gives seven flames near x 232-268, each 22-44 tall above its base at 228.
        const double x = 232 + i * 6 + flames.Range(-2, 2), h = flames.Range(22, 44);
        cairo_move_to(cr, x - 7, 228);
        cairo_curve_to(cr, x - 9, 228 - h * 0.5, x - 2, 228 - h * 0.7, x, 228 - h);
        cairo_curve_to(cr, x + 2, 228 - h * 0.7, x + 9, 228 - h * 0.5, x + 7, 228);
        cairo_close_path(cr);
        FillLinear(cr, 0, 228 - h, 0, 228, Rgb{1.0, 0.95, 0.55}, Rgb{0.95, 0.35, 0.05}, 0);
    }
    // The mantel, wider than the hearth, is drawn after the stones and covers their top edge.
    cairo_rectangle(cr, 192, 112, 116, 10);
    FillLinear(cr, 0, 112, 0, 122, Rgb{0.55, 0.34, 0.17}, Rgb{0.28, 0.15, 0.07});
    // A candle on the mantel.
    cairo_rectangle(cr, 214, 92, 8, 20);
    FillLinear(cr, 214, 0, 222, 0, Rgb{0.98, 0.95, 0.85}, Rgb{0.70, 0.66, 0.58}, 1);
    cairo_move_to(cr, 218, 80);
    cairo_curve_to(cr, 224, 86, 222, 92, 218, 92);
    cairo_curve_to(cr, 214, 92, 212, 86, 218, 80);
    SetColor(cr, Rgb{1.0, 0.85, 0.40});
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

}  // namespace assetgen
