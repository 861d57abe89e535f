// The enemy, 鉄扇 朧月: a crow goblin in a mountain ascetic's robe, spreading
// its wings before a hazy moon and raising an iron war fan. The defeat
// picture is the same creature slumped on its knees: wings drooping,
// head fallen aside with its eyes crossed out, the fan broken on the floor,
// its colour drained.
// Both are drawn over the 320 × 300 view with the transparency flag.
#include <cmath>

#include "noise.h"
#include "paint.h"
#include "pictures.h"

namespace assetgen {

namespace {

struct Look {
    bool defeated;
    // Drains colour and light from the fallen creature.
    Rgb operator()(Rgb c) const {
        if (!defeated) return c;
        const double grey = 0.3 * c.r + 0.55 * c.g + 0.15 * c.b;
        return Mix(Rgb{grey, grey, grey}, c, 0.5) * 0.85;
    }
};

const Rgb kInk{0.06, 0.04, 0.07};

void Outline(cairo_t* cr, double width) {
    SetColor(cr, kInk);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void FillGradient(cairo_t* cr, const Look& look, double x0, double y0, double x1, double y1, Rgb a, Rgb b) {
    const Rgb ca = look(a), cb = look(b);
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, ca.r, ca.g, ca.b);
    cairo_pattern_add_color_stop_rgb(p, 1, cb.r, cb.g, cb.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    Outline(cr, 2);
}

// One wing, drawn for the right side (mirror with a negative x scale): an
// arm bone from the shoulder and a fan of long primaries ending in points.
// spread 1 = raised wide, 0 = hanging folded.
void PaintWing(cairo_t* cr, const Look& look, double spread) {
    const double lift = -70 * spread + 40 * (1 - spread);
    const double reach = 120 * spread + 55 * (1 - spread);
    const int feathers = 7;
    cairo_move_to(cr, 0, 0);
    cairo_curve_to(cr, reach * 0.4, lift - 20, reach * 0.8, lift - 30, reach, lift);
    for (int i = 0; i <= feathers; ++i) {
        const double t = double(i) / feathers;
        const double angle = -0.5 + 1.9 * t;
        const double length = 60 + 40 * std::sin(t * M_PI) * spread + 30 * (1 - spread);
        const double bx = reach * (1 - 0.75 * t), by = lift + 90 * t * (0.6 + 0.4 * spread);
        const double tx = bx + length * std::cos(angle) * 0.6, ty = by + length * std::sin(angle + 0.35);
        cairo_line_to(cr, tx, ty);
        const double nt = double(i + 1) / feathers;
        cairo_line_to(cr, reach * (1 - 0.75 * nt) + 2, lift + 90 * nt * (0.6 + 0.4 * spread) - 6);
    }
    cairo_line_to(cr, 10, 70);
    cairo_close_path(cr);
    FillGradient(cr, look, 0, lift - 30, reach, lift + 160, Rgb{0.20, 0.18, 0.32}, Rgb{0.05, 0.04, 0.10});
    // Feather shafts.
    for (int i = 1; i < feathers; ++i) {
        const double t = double(i) / feathers;
        const double bx = reach * (1 - 0.75 * t), by = lift + 90 * t * (0.6 + 0.4 * spread);
        cairo_move_to(cr, bx * 0.3, by * 0.2 + 10);
        cairo_line_to(cr, bx, by + 20);
        const Rgb sheen = look(Rgb{0.45, 0.40, 0.65});
        SetColor(cr, sheen, 0.5);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }
}

// The iron fan: ribs spreading from a pivot, a dark iron leaf with a gold
// moon crest. open 1 = spread, smaller = half shut; broken snaps it.
void PaintFan(cairo_t* cr, const Look& look, double open, bool broken) {
    const double a0 = -M_PI / 2 - 1.0 * open, a1 = -M_PI / 2 + 1.0 * open;
    const double r = 62;
    cairo_move_to(cr, 0, 0);
    if (broken) {
        cairo_arc(cr, 0, 0, r, a0, (a0 + a1) / 2);
        cairo_line_to(cr, r * 0.6 * std::cos((a0 + a1) / 2 + 0.15), r * 0.6 * std::sin((a0 + a1) / 2 + 0.15));
        cairo_line_to(cr, r * 0.8 * std::cos((a0 + a1) / 2 + 0.3), r * 0.8 * std::sin((a0 + a1) / 2 + 0.3));
        cairo_line_to(cr, r * 0.4 * std::cos(a1), r * 0.4 * std::sin(a1));
    } else {
        cairo_arc(cr, 0, 0, r, a0, a1);
    }
    cairo_close_path(cr);
    FillGradient(cr, look, -r, -r, r, 0, Rgb{0.62, 0.64, 0.70}, Rgb{0.20, 0.21, 0.26});
    const int ribs = 9;
    for (int i = 0; i <= ribs; ++i) {
        const double a = a0 + (a1 - a0) * i / ribs;
        const double len = broken && i > ribs / 2 ? r * 0.45 : r;
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, len * std::cos(a), len * std::sin(a));
        SetColor(cr, look(Rgb{0.12, 0.12, 0.16}));
        cairo_set_line_width(cr, 1.3);
        cairo_stroke(cr);
    }
    if (!broken) {
        cairo_arc(cr, 0, -r * 0.62, 11, 0, 2 * M_PI);
        cairo_arc_negative(cr, 5, -r * 0.66, 9, 2 * M_PI, 0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        SetColor(cr, look(Rgb{0.98, 0.80, 0.35}));
        cairo_fill(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    cairo_arc(cr, 0, 0, 4, 0, 2 * M_PI);
    SetColor(cr, look(Rgb{0.95, 0.78, 0.35}));
    cairo_fill_preserve(cr);
    Outline(cr, 1.2);
}

// The head: black feathered crown, a hard curved beak, a small ascetic's
// cap, and eyes that glow red (or are shut when fallen).
void PaintHead(cairo_t* cr, const Look& look) {
    cairo_move_to(cr, -26, 6);
    cairo_curve_to(cr, -32, -30, 28, -40, 28, -4);
    cairo_curve_to(cr, 30, 14, 12, 26, 0, 26);
    cairo_curve_to(cr, -14, 26, -24, 20, -26, 6);
    cairo_close_path(cr);
    FillGradient(cr, look, -26, -34, 28, 26, Rgb{0.22, 0.20, 0.30}, Rgb{0.04, 0.04, 0.08});
    // Beak, hooked down.
    cairo_move_to(cr, 6, -2);
    cairo_curve_to(cr, 30, -6, 52, 4, 56, 20);
    cairo_curve_to(cr, 46, 14, 30, 14, 8, 14);
    cairo_close_path(cr);
    FillGradient(cr, look, 6, -6, 56, 20, Rgb{0.98, 0.78, 0.30}, Rgb{0.55, 0.30, 0.08});
    cairo_move_to(cr, 10, 7);
    cairo_curve_to(cr, 26, 8, 40, 10, 52, 17);
    Outline(cr, 1.2);
    // Cap.
    cairo_move_to(cr, -10, -26);
    cairo_line_to(cr, 4, -44);
    cairo_line_to(cr, 14, -26);
    cairo_close_path(cr);
    FillGradient(cr, look, -10, -44, 14, -26, Rgb{0.25, 0.25, 0.28}, Rgb{0.05, 0.05, 0.06});
    if (!look.defeated) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(2, -4, 0, 2, -4, 14);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.25, 0.15, 0.85);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.05, 0.05, 0.0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, 2, -4, 14, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        cairo_move_to(cr, -6, -8);
        cairo_line_to(cr, 10, -4);
        cairo_line_to(cr, -4, 0);
        cairo_close_path(cr);
        SetColor(cr, Rgb{1.0, 0.92, 0.60});
        cairo_fill_preserve(cr);
        Outline(cr, 1);
    } else {
        // Eyes crossed out.
        cairo_move_to(cr, -5, -9);
        cairo_line_to(cr, 7, 1);
        cairo_move_to(cr, 7, -9);
        cairo_line_to(cr, -5, 1);
        SetColor(cr, Rgb{0.85, 0.82, 0.78});
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    }
}

void PaintBody(cairo_t* cr, const Look& look) {
    // Robe: a bell of dark indigo with a pale sash.
    cairo_move_to(cr, -40, -10);
    cairo_curve_to(cr, -50, 40, -62, 90, -70, 120);
    cairo_line_to(cr, 70, 120);
    cairo_curve_to(cr, 62, 90, 50, 40, 40, -10);
    cairo_curve_to(cr, 20, -24, -20, -24, -40, -10);
    cairo_close_path(cr);
    FillGradient(cr, look, -70, 0, 70, 120, Rgb{0.32, 0.20, 0.38}, Rgb{0.08, 0.05, 0.12});
    // Hem pattern: a row of pale triangles.
    for (int i = 0; i < 7; ++i) {
        const double x = -60 + i * 20;
        cairo_move_to(cr, x, 120);
        cairo_line_to(cr, x + 10, 106);
        cairo_line_to(cr, x + 20, 120);
        SetColor(cr, look(Rgb{0.75, 0.70, 0.62}), 0.8);
        cairo_fill(cr);
    }
    cairo_rectangle(cr, -44, 38, 88, 12);
    FillGradient(cr, look, -44, 38, 44, 50, Rgb{0.85, 0.80, 0.70}, Rgb{0.45, 0.40, 0.35});
    // Ascetic's tassels: white pompoms down the chest.
    for (int i = 0; i < 3; ++i) {
        const double y = -2 + i * 14;
        cairo_arc(cr, -12, y, 5, 0, 2 * M_PI);
        FillGradient(cr, look, -17, y - 5, -7, y + 5, Rgb{1.0, 0.98, 0.92}, Rgb{0.62, 0.58, 0.55});
        cairo_arc(cr, 12, y, 5, 0, 2 * M_PI);
        FillGradient(cr, look, 7, y - 5, 17, y + 5, Rgb{1.0, 0.98, 0.92}, Rgb{0.62, 0.58, 0.55});
    }
    // Taloned feet below the hem.
    for (int side = -1; side <= 1; side += 2) {
        for (int toe = -1; toe <= 1; ++toe) {
            cairo_move_to(cr, side * 24 + toe * 5, 118);
            cairo_line_to(cr, side * 24 + toe * 13, 134);
            cairo_line_to(cr, side * 24 + toe * 9 + 2, 130);
            cairo_close_path(cr);
            SetColor(cr, look(Rgb{0.85, 0.70, 0.30}));
            cairo_fill_preserve(cr);
            Outline(cr, 1.2);
        }
    }
}

// An arm in a wide sleeve, from the shoulder to a clawed hand at (hx, hy).
void PaintArm(cairo_t* cr, const Look& look, double sx, double sy, double hx, double hy) {
    const double mx = (sx + hx) / 2 + (hy - sy) * 0.15, my = (sy + hy) / 2 - (hx - sx) * 0.15;
    cairo_move_to(cr, sx - 12, sy);
    cairo_curve_to(cr, mx - 18, my, hx - 12, hy + 6, hx - 4, hy + 10);
    cairo_line_to(cr, hx + 10, hy + 2);
    cairo_curve_to(cr, mx + 14, my, sx + 14, sy + 4, sx + 12, sy + 10);
    cairo_close_path(cr);
    FillGradient(cr, look, sx, sy, hx, hy, Rgb{0.36, 0.22, 0.42}, Rgb{0.10, 0.06, 0.14});
    cairo_arc(cr, hx + 2, hy + 2, 7, 0, 2 * M_PI);
    FillGradient(cr, look, hx - 5, hy - 5, hx + 9, hy + 9, Rgb{0.85, 0.66, 0.30}, Rgb{0.45, 0.30, 0.10});
}

void PaintMoon(cairo_t* cr, double mx, double my, double strength) {
    cairo_pattern_t* haze = cairo_pattern_create_radial(mx, my, 30, mx, my, 140);
    cairo_pattern_add_color_stop_rgba(haze, 0, 0.85, 0.85, 1.0, 0.35 * strength);
    cairo_pattern_add_color_stop_rgba(haze, 1, 0.55, 0.55, 0.85, 0.0);
    cairo_set_source(cr, haze);
    cairo_arc(cr, mx, my, 140, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(haze);
    cairo_arc(cr, mx, my, 46, 0, 2 * M_PI);
    cairo_pattern_t* disc = cairo_pattern_create_radial(mx - 12, my - 12, 5, mx, my, 46);
    cairo_pattern_add_color_stop_rgba(disc, 0, 1.0, 0.98, 0.90, 0.95 * strength);
    cairo_pattern_add_color_stop_rgba(disc, 1, 0.80, 0.80, 0.92, 0.8 * strength);
    cairo_set_source(cr, disc);
    cairo_fill(cr);
    cairo_pattern_destroy(disc);
    // Clouds drifting across the moon.
    Random random(77);
    for (int i = 0; i < 4; ++i) {
        const double y = my - 25 + i * 16 + random.Range(-3, 3);
        const double x0 = mx - 80 + random.Range(-20, 20);
        RoundedRect(cr, x0, y, 160 + random.Range(-30, 30), 7, 3.5);
        SetColor(cr, Rgb{0.40, 0.38, 0.55}, 0.45 * strength);
        cairo_fill(cr);
    }
}

void PaintStanding(cairo_t* cr, const Look& look) {
    PaintMoon(cr, 92, 58, 1.0);
    cairo_save(cr);
    cairo_translate(cr, 160, 150);
    for (int side = -1; side <= 1; side += 2) {
        cairo_save(cr);
        cairo_translate(cr, side * 26, -28);
        cairo_scale(cr, side, 1);
        PaintWing(cr, look, 1.0);
        cairo_restore(cr);
    }
    PaintBody(cr, look);
    PaintArm(cr, look, -32, -2, -58, 56);
    // The fan raised high in the right hand, clear of the head.
    cairo_save(cr);
    cairo_translate(cr, 92, -74);
    cairo_rotate(cr, 0.55);
    PaintFan(cr, look, 1.0, false);
    cairo_restore(cr);
    PaintArm(cr, look, 32, -2, 86, -70);
    cairo_save(cr);
    cairo_translate(cr, -6, -58);
    cairo_scale(cr, 1.3, 1.3);
    PaintHead(cr, look);
    cairo_restore(cr);
    cairo_restore(cr);
}

void PaintFallen(cairo_t* cr, const Look& look) {
    // Its shadow pooled on the floor.
    cairo_save(cr);
    cairo_translate(cr, 160, 262);
    cairo_scale(cr, 1.0, 0.2);
    cairo_pattern_t* pool = cairo_pattern_create_radial(0, 0, 30, 0, 0, 140);
    cairo_pattern_add_color_stop_rgba(pool, 0, 0.02, 0.01, 0.03, 0.7);
    cairo_pattern_add_color_stop_rgba(pool, 1, 0.02, 0.01, 0.03, 0.0);
    cairo_set_source(cr, pool);
    cairo_arc(cr, 0, 0, 140, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(pool);
    cairo_restore(cr);
    // Loose feathers on the floor around it.
    Random random(31);
    for (int i = 0; i < 16; ++i) {
        const double x = random.Range(30, 290), y = random.Range(244, 292), a = random.Range(-0.6, 0.6);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, a);
        cairo_scale(cr, 1.0, 0.35);
        cairo_arc(cr, 0, 0, random.Range(7, 12), 0, 2 * M_PI);
        cairo_restore(cr);
        SetColor(cr, look(Rgb{0.20, 0.18, 0.30}));
        cairo_fill_preserve(cr);
        Outline(cr, 1);
    }
    // Slumped on its knees where it stood: the same figure, sunk down, the
    // wings drooping to the floor, the head fallen to one side.
    cairo_save(cr);
    cairo_translate(cr, 160, 190);
    for (int side = -1; side <= 1; side += 2) {
        cairo_save(cr);
        cairo_translate(cr, side * 26, -24);
        cairo_scale(cr, side, 1);
        cairo_rotate(cr, 0.9);
        PaintWing(cr, look, 0.8);
        cairo_restore(cr);
    }
    cairo_save(cr);
    cairo_scale(cr, 1.08, 0.62);
    PaintBody(cr, look);
    cairo_restore(cr);
    PaintArm(cr, look, -32, -2, -70, 62);
    PaintArm(cr, look, 32, -2, 68, 64);
    cairo_save(cr);
    cairo_translate(cr, 8, -32);
    cairo_rotate(cr, 0.5);
    cairo_scale(cr, 1.3, 1.3);
    PaintHead(cr, look);
    cairo_restore(cr);
    cairo_restore(cr);
    // The broken fan, dropped beside it.
    cairo_save(cr);
    cairo_translate(cr, 262, 272);
    cairo_rotate(cr, 1.7);
    PaintFan(cr, look, 0.8, true);
    cairo_restore(cr);
    // Its spirit leaving as pale wisps.
    for (int i = 0; i < 3; ++i) {
        const double x = 134 + i * 26;
        cairo_move_to(cr, x, 150);
        cairo_curve_to(cr, x - 18, 120, x + 18, 90, x - 4, 50 - i * 10);
        SetColor(cr, Rgb{0.75, 0.72, 0.95}, 0.35);
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    }
}

}  // namespace

cairo_surface_t* PaintEnemy(bool defeated) {
    cairo_surface_t* s = NewPicture(320, 300, true);
    cairo_t* cr = cairo_create(s);
    const Look look{defeated};
    if (defeated) PaintFallen(cr, look);
    else PaintStanding(cr, look);
    cairo_destroy(cr);
    return s;
}

}  // namespace assetgen
